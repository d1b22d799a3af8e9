#include "progress.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <system_error>
#include <utility>

#include "terminal.h"

namespace launcher_pack {
namespace {

// A few times a second: a person sees it move, and it costs the work nothing. A run shorter
// than this shows nothing at all. LAUNCHER_PACK_PROGRESS_INTERVAL (milliseconds, 1 to
// 60000) sets another, so that a test sees a stage drawn however fast the machine does it.
std::chrono::milliseconds Interval() {
  static const std::chrono::milliseconds interval = [] {
    const char* given = std::getenv("LAUNCHER_PACK_PROGRESS_INTERVAL");
    long milliseconds = 0;
    if (given != nullptr && *given != '\0') {
      char* end = nullptr;
      milliseconds = std::strtol(given, &end, 10);
      if (*end != '\0') milliseconds = 0;
    }
    return std::chrono::milliseconds(milliseconds >= 1 && milliseconds <= 60000 ? milliseconds : 250);
  }();
  return interval;
}

// There is one stderr, so there is one line: where it goes, and whether a stage is on it.
struct Display {
  std::mutex lock;
  ProgressSink sink;
  bool in_use = false;
};

Display& TheDisplay() {
  static Display display;
  return display;
}

void Release() {
  Display& display = TheDisplay();
  const std::lock_guard<std::mutex> hold(display.lock);
  display.in_use = false;
}

std::string Duration(std::chrono::milliseconds taken) {
  const long long tenths = taken.count() / 100;
  if (tenths < 600) return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
  const long long seconds = tenths / 10;
  char text[48];
  std::snprintf(text, sizeof text, "%lld min %02lld s", seconds / 60, seconds % 60);
  return text;
}

}  // namespace

void ShowProgressThrough(ProgressSink sink) {
  Display& display = TheDisplay();
  const std::lock_guard<std::mutex> hold(display.lock);
  display.sink = std::move(sink);
}

void ShowProgressOnStderr(bool wanted) {
  if (wanted && terminal::StderrIsTerminal()) {
    ShowProgressThrough({terminal::WriteToStderr, terminal::StderrColumns});
  } else {
    ShowProgressThrough({});
  }
}

std::string ProgressText(std::string_view what, std::size_t done, std::size_t total, const char* one,
                         const char* many, std::chrono::milliseconds taken) {
  std::string text = "launcher-pack: ";
  text += what;
  if (one != nullptr && many != nullptr) {
    text += ", " + std::to_string(done);
    if (total > 0) text += " of " + std::to_string(total);
    text += " ";
    text += (total > 0 ? total : done) == 1 ? one : many;
  }
  return text + ", " + Duration(taken);
}

std::string ProgressRedrawn(std::string_view text, std::size_t shown) {
  std::string drawn = "\r";
  drawn += text;
  if (shown > text.size()) {
    drawn.append(shown - text.size(), ' ');
    drawn.append(shown - text.size(), '\b');
  }
  return drawn;
}

std::string ProgressErased(std::size_t shown) {
  std::string erased = "\r";
  erased.append(shown, ' ');
  return erased + "\r";
}

ProgressStage::ProgressStage(std::string what, std::size_t total, const char* one, const char* many)
    : what_(std::move(what)), total_(total), one_(one), many_(many), started_(std::chrono::steady_clock::now()) {
  {
    Display& display = TheDisplay();
    const std::lock_guard<std::mutex> hold(display.lock);
    if (!display.sink.write || display.in_use) return;
    display.in_use = true;
    sink_ = display.sink;
  }
  // What the tool said before the work is out before the line is drawn under it.
  std::cout.flush();
  try {
    drawer_ = std::jthread([this](std::stop_token stop) { DrawUntil(stop); });
  } catch (const std::system_error&) {
    Release();  // no line, and the work goes on
  }
}

ProgressStage::~ProgressStage() {
  if (!drawer_.joinable()) return;
  drawer_.request_stop();
  drawer_.join();
  if (shown_ > 0) sink_.write(ProgressErased(shown_));
  Release();
}

void ProgressStage::DrawUntil(const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock<std::mutex> hold(mutex);
  std::string last;
  try {
    while (!wake.wait_for(hold, stop, Interval(), [&stop] { return stop.stop_requested(); })) {
      const auto taken =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
      std::string text = ProgressText(what_, done_.load(std::memory_order_relaxed), total_, one_, many_, taken);
      // A line longer than the terminal's would wrap, and the carriage return would go back
      // to its last part only.
      const std::size_t columns = sink_.columns ? sink_.columns() : 0;
      if (columns > 1 && text.size() >= columns) text.resize(columns - 1);
      if (text == last) continue;
      sink_.write(ProgressRedrawn(text, shown_));
      shown_ = text.size();
      last = std::move(text);
    }
  } catch (...) {
    // The line is a courtesy: without memory for its text, it stops, and the work goes on.
  }
}

}  // namespace launcher_pack
