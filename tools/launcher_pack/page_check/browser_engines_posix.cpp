// The browsers of the check on Linux: Chromium through its protocol on a pipe, Firefox
// through WebDriver BiDi on a loopback port.
#include <optional>

#include "browser_engines.h"
#include "firefox_check.h"
#include "run_program.h"
#include "tool_error.h"

namespace launcher_pack {

std::vector<FoundBrowser> FindBrowsers(const std::vector<BrowserEngine>& asked) {
  std::vector<FoundBrowser> found;
  if (asked.empty()) {
    // A missing engine is no failure here: with Firefox alone installed, the list holds one entry,
    // and CheckPagesInBrowsers then returns its findings without comparing engines.
    if (std::optional<fs::path> chromium = FindChromiumIfInstalled()) found.push_back({BrowserEngine::kChromium, *chromium});
    if (std::optional<fs::path> firefox = FindFirefox()) found.push_back({BrowserEngine::kFirefox, *firefox});
    if (found.empty()) {
      FailIo("--browser needs Chromium or Firefox, and there is no chromium-headless-shell, chromium, firefox-esr or "
             "firefox on PATH; install one (Debian: apt-get install chromium-headless-shell, or firefox-esr).");
    }
    return found;
  }
  // All or nothing: for "chromium,firefox" without Firefox, the Chromium already found is dropped
  // with the throw, so a run never quietly covers fewer engines than were named.
  for (const BrowserEngine engine : asked) {
    if (engine == BrowserEngine::kChromium) {
      // Needs no test of its own, since FindChromium throws when there is none; FindFirefox
      // returns an empty optional instead, so its message is given below.
      found.push_back({engine, FindChromium()});
    } else if (std::optional<fs::path> firefox = FindFirefox()) {
      found.push_back({engine, *firefox});
    } else {
      FailIo("--browser=firefox needs Firefox, and there is no firefox-esr or firefox on PATH; install it (Debian: "
             "apt-get install firefox-esr).");
    }
  }
  return found;
}

std::vector<PageFinding> CheckPagesWith(const FoundBrowser& browser, const fs::path& package_folder,
                                        const std::vector<std::string>& pages, const BrowserCheckOptions& options) {
  // Whatever is not kFirefox runs as Chromium, so a further engine needs its own branch here.
  if (browser.engine == BrowserEngine::kFirefox) return CheckPagesInFirefox(browser.program, package_folder, pages, options);
  return CheckPagesInBrowser(browser.program, package_folder, pages, options);
}

}  // namespace launcher_pack
