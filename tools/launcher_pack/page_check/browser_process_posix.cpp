#include "browser_process.h"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "browser_check.h"
#include "files.h"
#include "run_program.h"
#include "tool_error.h"

extern char** environ;

namespace launcher_pack {
namespace {

using Clock = std::chrono::steady_clock;

struct User {
  uid_t id = 0;
  gid_t group = 0;
  std::string name;
};

// The unprivileged user the browser runs as when the tool runs as root: `nobody`, read
// from /etc/passwd itself (the static tool has no name service), else its usual number.
User Unprivileged() {
  User user{65534, 65534, "nobody"};
  std::ifstream passwd("/etc/passwd");
  std::string line;
  while (std::getline(passwd, line)) {
    if (!line.starts_with("nobody:")) continue;
    // nobody:x:UID:GID:...
    const std::size_t uid_at = line.find(':', line.find(':') + 1) + 1;
    const std::size_t gid_at = line.find(':', uid_at) + 1;
    if (uid_at == 0 || gid_at == 0) break;
    user.id = static_cast<uid_t>(std::strtoul(line.c_str() + uid_at, nullptr, 10));
    user.group = static_cast<gid_t>(std::strtoul(line.c_str() + gid_at, nullptr, 10));
    break;
  }
  return user;
}

// Descriptors at 10 and above, closed on exec: the child's dup2 onto 0 to 4 never meets one.
int HighDescriptor(int descriptor) {
  if (descriptor < 0) return descriptor;
  const int high = fcntl(descriptor, F_DUPFD_CLOEXEC, 10);
  close(descriptor);
  return high;
}

struct Pipe {
  FileHandle read_end;
  FileHandle write_end;
};

Pipe MakePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) FailIo("cannot make a pipe for the browser: " + LastSystemError() + ".");
  return {FileHandle(HighDescriptor(ends[0])), FileHandle(HighDescriptor(ends[1]))};
}

// SIGINT, SIGTERM and SIGHUP, while a browser runs, only note themselves on a pipe that the
// wait for each browser watches: the run then unwinds, ends every browser, removes their
// profiles, and the signal is raised again. One watch serves all the browsers of a run.
int signal_pipe_write = -1;
volatile sig_atomic_t signal_seen = 0;

void NoteSignal(int signal) {
  signal_seen = signal;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(signal_pipe_write, &byte, 1);
}

constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP};

// Held while a watch is made or ends: a run's watch has put the handlers back before the
// next run's watch takes them.
std::mutex signal_watch_lock;

class SignalWatch {
 public:
  SignalWatch() : pipe_(MakePipe()) {
    fcntl(pipe_.write_end.get(), F_SETFL, O_NONBLOCK);
    signal_pipe_write = pipe_.write_end.get();
    signal_seen = 0;
    struct sigaction noting {};
    noting.sa_handler = NoteSignal;
    sigemptyset(&noting.sa_mask);
    for (std::size_t at = 0; at < std::size(kWatched); ++at) sigaction(kWatched[at], &noting, &before_[at]);
    // A browser that ended while the tool writes to it is told by EPIPE, not by a signal.
    struct sigaction ignoring {};
    ignoring.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignoring, &pipe_before_);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  ~SignalWatch() {
    const std::lock_guard<std::mutex> hold(signal_watch_lock);
    for (std::size_t at = 0; at < std::size(kWatched); ++at) sigaction(kWatched[at], &before_[at], nullptr);
    sigaction(SIGPIPE, &pipe_before_, nullptr);
    signal_pipe_write = -1;
  }
  int descriptor() const { return pipe_.read_end.get(); }

 private:
  Pipe pipe_;
  struct sigaction before_[std::size(kWatched)] {};
  struct sigaction pipe_before_ {};
};

// The watch of the browsers running now, made by the first and ended with the last: the
// handlers before the run come back once, whatever order the browsers end in. A signal's
// byte stays in the pipe, so every browser's wait sees it.
std::shared_ptr<SignalWatch> SharedSignalWatch() {
  static std::weak_ptr<SignalWatch> running;
  const std::lock_guard<std::mutex> hold(signal_watch_lock);
  std::shared_ptr<SignalWatch> watch = running.lock();
  if (!watch) {
    watch = std::make_shared<SignalWatch>();
    running = watch;
  }
  return watch;
}

// Child's failure before exec, sent to the parent on a pipe closed by a successful exec.
struct ChildFailure {
  int step = 0;  // which of kSteps
  int error = 0;
  int path = -1;  // the index in must_read, for kCannotRead
};
enum Step : int { kGroup = 1, kUser, kCannotRead, kExec };

[[noreturn]] void ChildFails(int report, int step, int error, int path = -1) {
  const ChildFailure failure{step, error, path};
  [[maybe_unused]] const ssize_t ignored = write(report, &failure, sizeof failure);
  _exit(127);
}

// Chromium ends at once, with only an error line, where it can start no sandbox: the check
// keeps the sandbox, so the remedy is one to install, never running without it.
bool SaysNoSandbox(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("No usable sandbox!") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

struct BrowserProcess::State {
  std::string name;
  std::optional<User> user;
  fs::path profile;
  fs::path log;
  std::shared_ptr<SignalWatch> signals = SharedSignalWatch();
  Pipe commands = MakePipe();  // the browser reads them on 3
  Pipe events = MakePipe();    // and writes these on 4
  FileHandle socket;           // the protocol's connection, once Connect has made it
  pid_t id = 0;
  bool reaped = false;
  int status = 0;

  ~State() {
    socket.reset();
    if (id > 0) {
      kill(-id, SIGKILL);
      if (!reaped) {
        while (waitpid(id, &status, 0) < 0 && errno == EINTR) {
        }
      }
      // The helpers of the group were killed with it; the profile goes once none is left
      // to write in it, which takes a moment at most.
      const Clock::time_point until = Clock::now() + std::chrono::seconds(2);
      while (kill(-id, 0) == 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::error_code ignored;
    if (!profile.empty()) fs::remove_all(profile, ignored);
  }

  std::string WhyEnded() const {
    if (SaysNoSandbox(log)) {
      return "it found no sandbox it can use here: its own needs user namespaces, which a container or a chroot "
             "refuses, and its setuid one is not installed; on Debian, apt-get install chromium-sandbox";
    }
    std::string why = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                        : "signal " + std::to_string(WTERMSIG(status));
    const std::string fatal = FatalLine(log);
    if (!fatal.empty()) why += ": " + fatal;
    return why;
  }
};

BrowserProcess::BrowserProcess(const BrowserStart& start, const BrowserLaunch& launch) : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.name = start.name;
  if (geteuid() == 0) state.user = Unprivileged();

  std::string pattern = Utf8Of(fs::temp_directory_path() / "launcher-pack-browser-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) FailIo("cannot make a folder for the browser's profile: " + LastSystemError() + ".");
  state.profile = pattern;
  const fs::path profile = state.profile;
  // The browser keeps its caches, crash reports, temporary files and socket wherever its
  // environment says, whatever --user-data-dir says: all of them in the profile, so that
  // they go with it and no two runs (nor a run and the user's own browser) share them.
  for (const char* folder : {"data", "home", "tmp"}) fs::create_directory(profile / folder);
  if (state.user) {
    for (const char* folder : {"", "data", "home", "tmp"}) {
      if (chown((profile / folder).c_str(), state.user->id, state.user->group) != 0) {
        FailIo("cannot give the browser's profile to the user " + state.user->name + ": " + LastSystemError() + ".");
      }
    }
  }
  for (const auto& [name, contents] : launch.profile_files) {
    std::ofstream file(profile / "data" / name, std::ios::binary);
    file << contents;
    file.close();
    if (!file) FailIo("cannot write " + name + " into the browser's profile: " + LastSystemError() + ".");
  }
  state.log = profile / "browser.log";
  const FileHandle log(HighDescriptor(open(state.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)));
  const FileHandle nothing(HighDescriptor(open("/dev/null", O_RDONLY | O_CLOEXEC)));
  if (log.get() < 0 || nothing.get() < 0) FailIo("cannot open the browser's log: " + LastSystemError() + ".");

  Pipe report = MakePipe();

  // Everything the child needs is made before fork: between fork and exec it may only make
  // system calls, since another thread may have held the allocator's lock.
  std::vector<std::string> words{start.program.string()};
  words.insert(words.end(), start.arguments.begin(), start.arguments.end());
  if (launch.profile_option.ends_with('=')) {
    words.push_back(launch.profile_option + Utf8Of(profile / "data"));
  } else {
    words.push_back(launch.profile_option);
    words.push_back(Utf8Of(profile / "data"));
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> settings{"HOME=" + Utf8Of(profile / "home"), "TMPDIR=" + Utf8Of(profile / "tmp"),
                                    "XDG_CONFIG_HOME=" + Utf8Of(profile / "home/.config"),
                                    "XDG_CACHE_HOME=" + Utf8Of(profile / "home/.cache")};
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text(*variable);
    const std::string_view name = text.substr(0, text.find('=') + 1);
    bool replaced = false;
    for (const std::string& setting : settings) replaced = replaced || setting.starts_with(name);
    if (!replaced) environment.push_back(*variable);
  }
  for (std::string& setting : settings) environment.push_back(setting.data());
  environment.push_back(nullptr);
  std::vector<std::string> must_read;
  std::vector<int> modes;
  for (const fs::path& path : start.must_read) {
    must_read.push_back(path.string());
    std::error_code ignored;
    modes.push_back(fs::is_directory(path, ignored) ? R_OK | X_OK : R_OK);
  }
  const bool protocol_pipe = launch.protocol_pipe;
  const pid_t parent = getpid();
  const std::optional<User> user = state.user;

  const pid_t child = fork();
  if (child < 0) FailIo("cannot start " + start.name + ": " + LastSystemError() + ".");
  if (child == 0) {
    const int told = report.write_end.get();
    if (setpgid(0, 0) != 0) ChildFails(told, kGroup, errno);
    if (dup2(nothing.get(), 0) < 0 || dup2(log.get(), 1) < 0 || dup2(log.get(), 2) < 0) ChildFails(told, kExec, errno);
    if (protocol_pipe && (dup2(state.commands.read_end.get(), 3) < 0 || dup2(state.events.write_end.get(), 4) < 0)) {
      ChildFails(told, kExec, errno);
    }
    if (user) {
      if (setgroups(1, &user->group) != 0 || setgid(user->group) != 0 || setuid(user->id) != 0) {
        ChildFails(told, kUser, errno);
      }
      for (std::size_t at = 0; at < must_read.size(); ++at) {
        if (access(must_read[at].c_str(), modes[at]) != 0) ChildFails(told, kCannotRead, errno, static_cast<int>(at));
      }
    }
    // A change of user clears it, so it comes last: the browser dies with the tool, even
    // when the tool is killed outright.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), environment.data());
    ChildFails(told, kExec, errno);
  }
  // The group is made on both sides of the fork: a signal that ends the run before the child
  // has made it would otherwise kill no group, and leave the browser to start on its own.
  // Once the child has run the browser, it is its own group already and this call fails.
  setpgid(child, child);
  state.id = child;
  report.write_end.reset();
  state.commands.read_end.reset();
  state.events.write_end.reset();

  ChildFailure failure;
  ssize_t got = 0;
  do {
    got = read(report.read_end.get(), &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof failure)) return;  // exec succeeded
  while (waitpid(child, &state.status, 0) < 0 && errno == EINTR) {
  }
  state.reaped = true;
  errno = failure.error;
  const std::string error = LastSystemError();
  if (failure.step == kCannotRead) {
    const std::string path = must_read[static_cast<std::size_t>(failure.path)];
    FailIo("as root, " + start.name + " runs as the user " + user->name + " to keep its sandbox, and " + user->name +
           " cannot read " + path + " (" + error + "): make the pages readable to all (chmod -R a+rX on the "
           "folder, and a+x on each folder above it), or run check as an ordinary user.");
  }
  if (failure.step == kUser) FailIo("cannot run " + start.name + " as the user " + user->name + ": " + error + ".");
  FailIo("cannot start " + Utf8Of(start.program) + ": " + error + ".");
}

BrowserProcess::~BrowserProcess() = default;

std::optional<fs::path> FindChromiumIfInstalled() { return FindOnPath({"chromium-headless-shell", "chromium"}); }

fs::path FindChromium() {
  if (std::optional<fs::path> found = FindChromiumIfInstalled()) return *found;
  FailIo("--browser needs Chromium, and there is no chromium-headless-shell or chromium on PATH; install one (Debian: "
         "apt-get install chromium-headless-shell, or chromium).");
}

void RaiseAgain(int signal) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(signal, &default_action, nullptr);
  raise(signal);
  _exit(128 + signal);
}

std::string BrowserProcess::AsUser() const {
  return state_->user ? " (as the user " + state_->user->name + ")" : "";
}

fs::path BrowserProcess::Profile() const { return state_->profile / "data"; }

void BrowserProcess::Pause(std::chrono::milliseconds wait) {
  State& state = *state_;
  pollfd watched{state.signals->descriptor(), POLLIN, 0};
  poll(&watched, 1, static_cast<int>(wait.count()));
  if (signal_seen != 0) throw BrowserRunInterrupted(signal_seen);
  if (!state.reaped && waitpid(state.id, &state.status, WNOHANG) == state.id) {
    state.reaped = true;
    FailIo(state.name + " ended before the check could begin (" + state.WhyEnded() + ").");
  }
}

void BrowserProcess::Connect(std::uint16_t port) {
  State& state = *state_;
  FileHandle connection(HighDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  if (connection.get() < 0) FailIo("cannot make a socket for " + state.name + "'s protocol: " + LastSystemError() + ".");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int connected = 0;
  do {
    connected = connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) {
    FailIo("cannot reach " + state.name + "'s protocol on 127.0.0.1:" + std::to_string(port) + ": " + LastSystemError() + ".");
  }
  // Each command is one small write that waits on its answer.
  const int on = 1;
  setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  state.socket = std::move(connection);
}

void BrowserProcess::Send(std::string_view bytes) {
  State& state = *state_;
  const int out = state.socket.get() >= 0 ? state.socket.get() : state.commands.write_end.get();
  while (!bytes.empty()) {
    const ssize_t put = state.socket.get() >= 0 ? ::send(out, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                                : write(out, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    // It ended: the read that follows says how.
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

std::string BrowserProcess::Receive(std::chrono::milliseconds wait) {
  State& state = *state_;
  const int in = state.socket.get() >= 0 ? state.socket.get() : state.events.read_end.get();
  pollfd watched[2] = {{in, POLLIN, 0}, {state.signals->descriptor(), POLLIN, 0}};
  const int ready = poll(watched, 2, static_cast<int>(wait.count()));
  if (signal_seen != 0) throw BrowserRunInterrupted(signal_seen);
  if (ready <= 0) return {};
  char buffer[65536];
  ssize_t got = 0;
  do {
    got = read(in, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got > 0) return std::string(buffer, static_cast<std::size_t>(got));
  if (state.socket.get() >= 0) {
    // The connection closed: the browser ended, or closed it while it runs on.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(2);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(state.id, &status, WNOHANG)) == 0 && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended != state.id) FailIo(state.name + " closed the connection of its protocol in the middle of the check.");
    state.status = status;
    state.reaped = true;
    FailIo(state.name + " ended in the middle of the check (" + state.WhyEnded() + ").");
  }
  while (waitpid(state.id, &state.status, 0) < 0 && errno == EINTR) {
  }
  state.reaped = true;
  FailIo(state.name + " ended in the middle of the check (" + state.WhyEnded() + ").");
}

}  // namespace launcher_pack
