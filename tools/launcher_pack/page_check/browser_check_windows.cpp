// The browser check in the Windows build: it finds the browser, but cannot run it yet. It
// fails plainly (exit 2) before the pages are read, never passing pages it has not shown;
// a Windows run of the browser replaces this file.
#include <optional>

#include "browser_check.h"
#include "files.h"
#include "run_program.h"
#include "tool_error.h"

namespace launcher_pack {

fs::path FindChromium() {
  for (const char* browser : {"chrome", "msedge", "chromium"}) {
    if (const std::optional<fs::path> found = FindOnPath(browser)) {
      FailIo("--browser found " + Utf8Of(*found) +
             ", but this build of launcher-pack cannot run a browser yet; check the pages without --browser, or "
             "with --browser on Linux.");
    }
  }
  FailIo("--browser needs Chromium or Edge on PATH (chrome.exe, msedge.exe or chromium.exe), and there is none.");
}

std::vector<PageFinding> CheckPagesInBrowser(const fs::path&, const fs::path&, const std::vector<std::string>&,
                                             const BrowserCheckOptions&) {
  FailIo("this build of launcher-pack cannot run a browser yet.");
}

}  // namespace launcher_pack
