#include "browser_engines.h"

#include <algorithm>
#include <set>

#include "shown_name.h"
#include "tool_error.h"

namespace launcher_pack {
namespace {

const char* EngineTitle(const std::string& engine) { return engine == "firefox" ? "Firefox" : "Chromium"; }

// Chromium's load of a file that is not there: a page or frame that goes to one is a
// navigation, which Firefox sees too.
bool IsLoadOfMissingFile(const PageFinding& finding) {
  return finding.kind == "browser-load" && finding.reason.find("net::ERR_FILE_NOT_FOUND") != std::string::npos;
}

// Chromium is kept to the package folder by the check; Firefox cannot be, and loads what the
// checking machine has there, which a user's does not.
bool IsLoadOutsideThePackage(const PageFinding& finding) { return finding.kind == "leaves-package"; }

}  // namespace

const char* EngineName(BrowserEngine engine) { return engine == BrowserEngine::kFirefox ? "firefox" : "chromium"; }

std::vector<BrowserEngine> ParseBrowserValue(std::string_view value) {
  std::vector<BrowserEngine> engines;
  if (value.empty() || value == "true") return engines;
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view word = value.substr(0, comma);
    BrowserEngine engine = BrowserEngine::kChromium;
    if (word == "firefox") {
      engine = BrowserEngine::kFirefox;
    } else if (word != "chromium") {
      FailUsage("--browser takes chromium, firefox or chromium,firefox, not " + ShownName(std::string(word)) + ".");
    }
    if (std::find(engines.begin(), engines.end(), engine) == engines.end()) engines.push_back(engine);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return engines;
}

void MarkOneEngineOnly(std::vector<PageFinding>& findings) {
  // The pages that break in each engine. Firefox's protocol tells nothing of loads from
  // file:, so a file that is not there, which fails alike in both, is no difference (and the
  // check of the files names it); nor is a page the other engine could not show at all.
  std::set<std::pair<std::string, std::string>> broken;  // engine, page
  std::set<std::pair<std::string, std::string>> timed_out;
  for (const PageFinding& finding : findings) {
    if (finding.engine.empty() || finding.severity != PageSeverity::kError) continue;
    if (finding.kind == "browser-timeout") timed_out.insert({finding.engine, finding.page});
    if (IsLoadOfMissingFile(finding) || IsLoadOutsideThePackage(finding)) continue;
    broken.insert({finding.engine, finding.page});
  }
  for (PageFinding& finding : findings) {
    if (finding.engine.empty() || finding.severity != PageSeverity::kError || finding.kind == "browser-timeout") continue;
    if (IsLoadOfMissingFile(finding) || IsLoadOutsideThePackage(finding)) continue;
    const std::string other = finding.engine == "firefox" ? "chromium" : "firefox";
    if (broken.contains({other, finding.page}) || timed_out.contains({other, finding.page})) continue;
    finding.reason += std::string("; only in ") + EngineTitle(finding.engine) + ": " + EngineTitle(other) +
                      " shows this page without a fault";
  }
}

std::vector<PageFinding> CheckPagesInBrowsers(const std::vector<FoundBrowser>& found,
                                              const std::filesystem::path& package_folder,
                                              const std::vector<std::string>& pages,
                                              const BrowserCheckOptions& options) {
  std::vector<PageFinding> findings;
  for (const FoundBrowser& browser : found) {
    std::vector<PageFinding> seen = CheckPagesWith(browser, package_folder, pages, options);
    findings.insert(findings.end(), std::make_move_iterator(seen.begin()), std::make_move_iterator(seen.end()));
  }
  if (found.size() < 2) return findings;
  MarkOneEngineOnly(findings);
  return findings;
}

}  // namespace launcher_pack
