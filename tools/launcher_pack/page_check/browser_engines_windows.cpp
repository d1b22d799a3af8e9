// The browsers of the check in the Windows build: Chromium or Edge through its protocol's
// pipe. Firefox's protocol needs a loopback connection that this build's browser layer does
// not make yet, so --browser=firefox fails plainly (exit 2) before any page is read, never
// passing pages it has not shown, and plain --browser means Chromium or Edge.
#include "browser_engines.h"
#include "tool_error.h"

namespace launcher_pack {

std::vector<FoundBrowser> FindBrowsers(const std::vector<BrowserEngine>& asked) {
  if (asked.empty()) return {{BrowserEngine::kChromium, FindChromium()}};
  std::vector<FoundBrowser> found;
  for (const BrowserEngine engine : asked) {
    if (engine == BrowserEngine::kFirefox) {
      FailIo("--browser=firefox: this build of launcher-pack cannot run Firefox yet; check the pages with "
             "--browser=chromium here, or with --browser=firefox on Linux.");
    }
    found.push_back({engine, FindChromium()});
  }
  return found;
}

std::vector<PageFinding> CheckPagesWith(const FoundBrowser& browser, const std::filesystem::path& package_folder,
                                        const std::vector<std::string>& pages, const BrowserCheckOptions& options) {
  return CheckPagesInBrowser(browser.program, package_folder, pages, options);
}

}  // namespace launcher_pack
