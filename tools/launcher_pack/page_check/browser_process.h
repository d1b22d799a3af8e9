// A browser of the check's own, started with a pipe of its protocol (or, on POSIX, speaking
// it on a loopback port): the one place that finds, starts, watches and ends it, so that the
// protocol code above it is the same on every system (browser_process_posix.cpp,
// browser_process_windows.cpp). However the run ends (its
// end, an error, SIGINT or SIGTERM; on Windows Ctrl+C, Ctrl+Break or the console's closing),
// every process of the browser is ended and its profile removed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

// What `run` returns. A signal that ends it early has ended every browser it started, and
// removed their profiles, by the time `run` has unwound: it is raised again then.
template <typename Run>
auto RaisingItsSignal(Run&& run) -> decltype(run()) {
  int interrupted = 0;
  decltype(run()) result{};
  try {
    result = run();
  } catch (const BrowserRunInterrupted& signal) {
    interrupted = signal.signal();
  }
  if (interrupted != 0) RaiseAgain(interrupted);
  return result;
}

// The last fatal line of the browser's log (stdout and stderr), "" when it wrote none.
std::string FatalLine(const std::filesystem::path& log);

struct BrowserStart {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // the profile's option is added, naming its folder
  std::string name;                    // as messages call it: "Chromium"
  // Folders (read and searched) and files (read) the browser needs: when it runs as another
  // user than the tool, each is tried as that user before the browser starts.
  std::vector<std::filesystem::path> must_read;
};

// How a browser takes its profile and speaks its protocol: Chromium's way unless told. The
// Windows build runs Chromium alone, and takes Chromium's way only.
struct BrowserLaunch {
  // Added to the arguments with the profile's folder: joined when it ends with '=', else
  // as a word of its own before it.
  std::string profile_option = "--user-data-dir=";
  // The protocol on a pipe, the browser reading commands on 3 and writing on 4; without it
  // the browser offers it on a loopback port, and Connect reaches it there.
  bool protocol_pipe = true;
  // Files written into the profile's folder before the browser starts: name, contents.
  std::vector<std::pair<std::string, std::string>> profile_files;
};

class BrowserProcess {
 public:
  // Starts it with a fresh profile that nothing else shares, in a process group of its own
  // (on Windows a job object) that ends with the run, on POSIX as an unprivileged user when
  // the tool runs as root (the browser keeps its sandbox). Throws a ToolError when it cannot
  // start or that user cannot read the pages.
  explicit BrowserProcess(const BrowserStart& start, const BrowserLaunch& launch = {});
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;
  ~BrowserProcess();

  // Writes all of `bytes` to the browser's end of the protocol.
  void Send(std::string_view bytes);
  // What the browser has written within `wait`: empty when it wrote nothing. Throws a
  // ToolError saying why when the browser has ended, and BrowserRunInterrupted on SIGINT,
  // SIGTERM or SIGHUP (on Windows the console's events above).
  std::string Receive(std::chrono::milliseconds wait);

  // POSIX's so far, for a browser with its protocol on a loopback port. The folder the
  // browser keeps its profile in, which nothing else shares.
  std::filesystem::path Profile() const;
  // Waits `wait`, or less when the browser ends or a signal comes: throws then as Receive.
  void Pause(std::chrono::milliseconds wait);
  // From now on, Send and Receive go over a TCP connection to 127.0.0.1:`port`, where the
  // browser offers its protocol. Throws a ToolError when nothing answers there.
  void Connect(std::uint16_t port);

  // "" when the browser runs as the tool's own user, else " (as the user NAME)".
  std::string AsUser() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace launcher_pack
