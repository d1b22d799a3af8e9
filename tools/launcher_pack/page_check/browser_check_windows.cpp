// The browser check in the Windows build: it finds the browser, but cannot run it yet. It
// fails plainly (exit 2) before the pages are read, never passing pages it has not shown;
// a Windows run of the browser replaces this file.
#include <optional>

#include "browser_check.h"
#include "browser_engines.h"
#include "files.h"
#include "run_program.h"
#include "tool_error.h"

namespace launcher_pack {
namespace {

[[noreturn]] void CannotRunYet(const fs::path& found) {
  FailIo("--browser found " + Utf8Of(found) +
         ", but this build of launcher-pack cannot run a browser yet; check the pages without --browser, or "
         "with --browser on Linux.");
}

void FailIfFound(std::initializer_list<const char*> browsers) {
  for (const char* browser : browsers) {
    if (const std::optional<fs::path> found = FindOnPath(browser)) CannotRunYet(*found);
  }
}

}  // namespace

fs::path FindChromium() {
  FailIfFound({"chrome", "msedge", "chromium"});
  FailIo("--browser needs Chromium or Edge on PATH (chrome.exe, msedge.exe or chromium.exe), and there is none.");
}

std::vector<FoundBrowser> FindBrowsers(const std::vector<BrowserEngine>& asked) {
  if (asked.empty()) {
    FailIfFound({"chrome", "msedge", "chromium", "firefox"});
    FailIo("--browser needs Chromium or Edge on PATH (chrome.exe, msedge.exe or chromium.exe), or Firefox "
           "(firefox.exe), and there is none.");
  }
  for (const BrowserEngine engine : asked) {
    if (engine == BrowserEngine::kChromium) FindChromium();
    FailIfFound({"firefox"});
    FailIo("--browser=firefox needs Firefox on PATH (firefox.exe), and there is none.");
  }
  return {};
}

std::vector<PageFinding> CheckPagesInBrowser(const fs::path&, const fs::path&, const std::vector<std::string>&,
                                             const BrowserCheckOptions&) {
  FailIo("this build of launcher-pack cannot run a browser yet.");
}

std::vector<PageFinding> CheckPagesWith(const FoundBrowser&, const fs::path&, const std::vector<std::string>&,
                                        const BrowserCheckOptions&) {
  FailIo("this build of launcher-pack cannot run a browser yet.");
}

}  // namespace launcher_pack
