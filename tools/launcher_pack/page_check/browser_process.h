// A browser of the check's own, started with a pipe of its protocol: the one place that
// finds, starts, watches and ends it, so that the protocol code above it is the same on every
// system (browser_process_posix.cpp, browser_process_windows.cpp). However the run ends (its
// end, an error, SIGINT or SIGTERM; on Windows Ctrl+C, Ctrl+Break or the console's closing),
// every process of the browser is ended and its profile removed.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace launcher_pack {

// The signal that ended the run early (on Windows the console's event, as SIGINT for Ctrl+C,
// SIGBREAK for Ctrl+Break, SIGTERM for a close, a log-off or a shut-down); caught where the
// browser check began, after every browser is gone, and raised again there.
class BrowserRunInterrupted : public std::runtime_error {
 public:
  explicit BrowserRunInterrupted(int signal) : std::runtime_error("interrupted"), signal_(signal) {}
  int signal() const { return signal_; }

 private:
  int signal_;
};

// Ends the tool by `signal` as if nothing had caught it.
[[noreturn]] void RaiseAgain(int signal);

// The last fatal line of the browser's log (stdout and stderr), "" when it wrote none.
std::string FatalLine(const std::filesystem::path& log);

struct BrowserStart {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // --user-data-dir is added, naming the profile
  std::string name;                    // as messages call it: "Chromium"
  // Folders (read and searched) and files (read) the browser needs: when it runs as another
  // user than the tool, each is tried as that user before the browser starts.
  std::vector<std::filesystem::path> must_read;
};

class BrowserProcess {
 public:
  // Starts it with a fresh profile that nothing else shares, in a process group of its own
  // (on Windows a job object) that ends with the run, on POSIX as an unprivileged user when
  // the tool runs as root (the browser keeps its sandbox). Throws a ToolError when it cannot
  // start or that user cannot read the pages.
  explicit BrowserProcess(const BrowserStart& start);
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;
  ~BrowserProcess();

  // Writes all of `bytes` to the browser's end of the protocol.
  void Send(std::string_view bytes);
  // What the browser has written within `wait`: empty when it wrote nothing. Throws a
  // ToolError saying why when the browser has ended, and BrowserRunInterrupted on SIGINT,
  // SIGTERM or SIGHUP (on Windows the console's events above).
  std::string Receive(std::chrono::milliseconds wait);

  // "" when the browser runs as the tool's own user, else " (as the user NAME)".
  std::string AsUser() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace launcher_pack
