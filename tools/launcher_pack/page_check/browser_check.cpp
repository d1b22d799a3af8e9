#include "browser_check.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "files.h"
#include "in_threads.h"
#include "run_program.h"
#include "shown_name.h"
#include "tool_error.h"

namespace launcher_pack {
namespace {

using Clock = std::chrono::steady_clock;

// A fresh profile for each run, removed afterwards: no run sees another's cache or state.
class ScratchProfile {
 public:
  ScratchProfile() {
    std::string pattern = Utf8Of(fs::temp_directory_path() / "launcher-pack-chromium-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) FailIo("cannot make a folder for Chromium's profile: " + LastSystemError() + ".");
    path_ = pattern;
  }
  ScratchProfile(const ScratchProfile&) = delete;
  ScratchProfile& operator=(const ScratchProfile&) = delete;
  ~ScratchProfile() {
    std::error_code ignored;
    // Chromium keeps the socket that makes it the profile's one browser in a folder of the
    // temporary folder, linked from the profile, and removes that folder only when it ends by
    // itself: a run ended on time-out would leave it behind.
    const fs::path socket = fs::read_symlink(fs::path(path_) / "SingletonSocket", ignored);
    const fs::path folder = socket.parent_path();
    if (!ignored && folder.filename().string().starts_with("org.chromium.Chromium.") &&
        fs::equivalent(folder.parent_path(), fs::temp_directory_path(ignored), ignored)) {
      fs::remove_all(folder, ignored);
    }
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct BrowserRun {
  bool finished = false;
  int status = 0;   // as waitpid gives it, once finished
  std::string log;  // its standard error
};

// Runs Chromium in a process group of its own, so that on time-out the whole of it (the
// browser and its helper processes) is ended, and the run never waits past `limit`.
BrowserRun RunWithin(const fs::path& program, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& settings, std::chrono::milliseconds limit) {
  const StartedProgram started = StartProgram(program, arguments, Captured::kErrorOnly, true, settings);
  const pid_t child = started.id;
  const int read_end = started.output.get();

  BrowserRun run;
  const Clock::time_point deadline = Clock::now() + limit;
  bool exited = false;
  for (;;) {
    if (!exited) exited = waitpid(child, &run.status, WNOHANG) == child;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd wait{read_end, POLLIN, 0};
    // Once the browser has ended, only what is already written is read: a helper that
    // lingers with the pipe open must not hold the run.
    const int ready = poll(&wait, 1, exited ? 0 : static_cast<int>(std::min<long long>(left, 100)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (exited) break;
      continue;
    }
    char buffer[4096];
    const ssize_t got = read(read_end, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (exited) break;
      // The pipe closed: every process of the run has ended.
      while (waitpid(child, &run.status, 0) < 0 && errno == EINTR) {
      }
      exited = true;
      break;
    }
    run.log.append(buffer, static_cast<std::size_t>(got));
  }
  run.finished = exited;
  kill(-child, SIGKILL);
  if (!exited) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return run;
}

// Why Chromium ended on its own without showing the page (it will not start, or it
// crashed): its exit, and the fatal line of its log when it wrote one.
std::string WhyChromiumFailed(const BrowserRun& run) {
  std::string why = WIFEXITED(run.status) ? "exit status " + std::to_string(WEXITSTATUS(run.status))
                                          : "signal " + std::to_string(WTERMSIG(run.status));
  const std::size_t fatal = run.log.find(":FATAL:");
  const std::size_t text = run.log.find("] ", fatal);
  if (fatal != std::string::npos && text != std::string::npos) {
    std::string_view said(run.log);
    said = said.substr(text + 2, said.find('\n', text) - text - 2);
    while (said.ends_with('.') || said.ends_with('\r')) said.remove_suffix(1);
    why += ": ";
    why += said;
  }
  return why;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

// Console messages that mean the page broke; console.log and the like are the author's own.
bool IsConsoleError(std::string_view text) {
  return text.starts_with("Uncaught") || text.find("blocked") != std::string_view::npos ||
         text.starts_with("Failed to load") || text.starts_with("Not allowed to load") || text.starts_with("Refused to");
}

}  // namespace

fs::path FindChromium() {
  if (std::optional<fs::path> found = FindOnPath("chromium")) return *found;
  FailIo("--browser needs Chromium, and there is no chromium on PATH; install it (Debian: apt-get install chromium).");
}

std::string FileUrl(const fs::path& absolute) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : Utf8Of(absolute)) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreserved(byte)) {
      url += c;
    } else {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 15];
    }
  }
  return url;
}

std::vector<PageFinding> ConsoleErrors(const std::string& log, const std::string& page, const std::string& page_url) {
  std::vector<PageFinding> findings;
  std::set<std::pair<std::int64_t, std::string>> seen;
  std::size_t begin = 0;
  while (begin < log.size()) {
    std::size_t end = log.find('\n', begin);
    if (end == std::string::npos) end = log.size();
    const std::string_view line(log.data() + begin, end - begin);
    begin = end + 1;
    // [pid:tid:time:INFO:CONSOLE:LINE] "text", source: URL (LINE)
    const std::size_t console = line.find(":CONSOLE");
    if (console == std::string_view::npos) continue;
    const std::size_t open = line.find("] \"", console);
    const std::size_t source = line.rfind("\", source: ");
    if (open == std::string_view::npos || source == std::string_view::npos || source < open + 3) continue;
    const std::string text(line.substr(open + 3, source - open - 3));
    if (!IsConsoleError(text)) continue;
    std::string_view origin = line.substr(source + 11);
    std::int64_t number = 0;
    if (const std::size_t paren = origin.rfind(" ("); paren != std::string_view::npos && origin.ends_with(")")) {
      number = std::atoll(std::string(origin.substr(paren + 2)).c_str());
      origin = origin.substr(0, paren);
    }
    const bool in_page = origin == page_url;
    const std::int64_t at = in_page ? number : 0;
    if (!seen.insert({at, text}).second) continue;
    // What a page's script made Chromium say, and where: from the page, so shown as a name is.
    std::string reason = "in Chromium, \"" + ShownName(text) + "\"";
    if (!in_page && !origin.empty()) {
      reason += " (in " + ShownName(origin) + (number > 0 ? " line " + std::to_string(number) : "") + ")";
    }
    reason += "; the page breaks there for the user too: mend the script or the load it names";
    findings.push_back({page, at, {}, PageSeverity::kError, "browser-console", std::move(reason)});
  }
  return findings;
}

std::vector<PageFinding> CheckPagesInBrowser(const fs::path& chromium, const fs::path& package_folder,
                                             const std::vector<std::string>& pages, std::chrono::milliseconds limit) {
  std::vector<std::vector<PageFinding>> results(pages.size());
  const fs::path folder = fs::absolute(package_folder);
  // Each page's Chromium is a few processes of its own.
  const std::size_t parallel = std::min<std::size_t>(std::max<std::size_t>(Cores() / 2, 1), 8);
  InThreads(pages.size(), parallel, [&](std::size_t index) {
    const ScratchProfile profile;
    const std::string url = FileUrl(folder / PathFromUtf8(pages[index]));
    std::vector<std::string> arguments{"--headless"};
    // Chromium will not start as root with its sandbox; it is only dropped then.
    if (geteuid() == 0) arguments.emplace_back("--no-sandbox");
    arguments.insert(arguments.end(), {"--disable-gpu", "--disable-quic", "--no-first-run",
                                       "--disable-background-networking", "--disable-component-update",
                                       "--disable-sync", "--user-data-dir=" + profile.path(),
                                       "--enable-logging=stderr", "--v=0", "--virtual-time-budget=3000",
                                       "--dump-dom", url});
    // Chromium keeps its crash reports and caches in the user's own folders whatever
    // --user-data-dir says: in the profile, they go with it, and no two runs (nor a
    // run and the user's own browser) ever share them.
    const std::vector<std::string> settings{"XDG_CONFIG_HOME=" + profile.path() + "/config",
                                            "XDG_CACHE_HOME=" + profile.path() + "/cache"};
    const BrowserRun run = RunWithin(chromium, arguments, settings, limit);
    // A Chromium that ended without showing the page has checked nothing: passing the
    // page would report that failure as success.
    if (run.finished && !(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)) {
      FailIo("headless Chromium ended without showing " + pages[index] + " (" + WhyChromiumFailed(run) + ").");
    }
    results[index] = ConsoleErrors(run.log, pages[index], url);
    if (!run.finished) {
      results[index].push_back(
          {pages[index], 0, {}, PageSeverity::kError, "browser-timeout",
           "the page had not finished loading in headless Chromium after " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
               " s; a script may loop forever or wait on what never comes: open it in a browser and see"});
    }
  });
  std::vector<PageFinding> findings;
  for (std::vector<PageFinding>& page : results) {
    for (PageFinding& finding : page) findings.push_back(std::move(finding));
  }
  return findings;
}

}  // namespace launcher_pack
