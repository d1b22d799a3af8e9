// How far a long piece of work has come (bundle's copy of 100,000 files, the reading of a
// manual's pages, the browser's run), on one line of stderr that is drawn over in place
// while the work runs and erased when it ends, so that what the tool says next starts on
// a fresh line. The work's threads only count, with an atomic; a thread of the line's own
// draws it a few times a second. Only a terminal gets it: redirected, or with --quiet,
// nothing at all is written.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace launcher_pack {

// Where the line goes: what writes its text, and what tells how many characters a line of
// it holds (0 when that is not known).
struct ProgressSink {
  std::function<void(std::string_view)> write;
  std::function<std::size_t()> columns;
};

// Every stage begun from now on draws through `sink`; one without `write` draws nowhere.
void ShowProgressThrough(ProgressSink sink);

// The commands' one choice: stderr when `wanted` (no --quiet) and it is a terminal, else
// nowhere.
void ShowProgressOnStderr(bool wanted);

// "launcher-pack: copying the package, 5321 of 100000 files, 1.4 s": `done` of `total`
// things called `one` or `many`; without a total, how many are done; without names, the
// time alone.
std::string ProgressText(std::string_view what, std::size_t done, std::size_t total, const char* one,
                         const char* many, std::chrono::milliseconds taken);

// What shows `text` in place of a line of `shown` characters: back to the line's start,
// the text, spaces over what is left of a longer line before, and back to the text's end.
// Plain characters that every terminal and console moves by.
std::string ProgressRedrawn(std::string_view text, std::size_t shown);

// What erases a line of `shown` characters, leaving the cursor at its start.
std::string ProgressErased(std::size_t shown);

// One piece of work on the line, from its construction to its end. A stage begun while
// another is on the line counts but is not shown.
class ProgressStage {
 public:
  explicit ProgressStage(std::string what, std::size_t total = 0, const char* one = nullptr,
                         const char* many = nullptr);
  ~ProgressStage();
  ProgressStage(const ProgressStage&) = delete;
  ProgressStage& operator=(const ProgressStage&) = delete;

  // One more thing done; from any thread, at the cost of an atomic addition.
  void Advance() noexcept { done_.fetch_add(1, std::memory_order_relaxed); }

 private:
  void DrawUntil(const std::stop_token& stop);

  const std::string what_;
  const std::size_t total_;
  const char* const one_;
  const char* const many_;
  const std::chrono::steady_clock::time_point started_;
  std::atomic<std::size_t> done_{0};
  ProgressSink sink_;
  std::size_t shown_ = 0;  // characters on the line; written by the drawing thread alone
  std::jthread drawer_;
};

}  // namespace launcher_pack
