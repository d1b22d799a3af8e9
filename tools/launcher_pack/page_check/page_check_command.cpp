#include "page_check_command.h"

#include <cstdint>
#include <iostream>
#include <optional>
#include <vector>

#include "browser_check.h"
#include "wording.h"

namespace launcher_pack {

PageCheckRun RunPageCheck(const PackageListing& listing, const std::filesystem::path& folder, const std::string& shown,
                          const PageCheckOptions& options, bool browser, bool strict) {
  const std::optional<std::filesystem::path> chromium = browser ? std::optional(FindChromium()) : std::nullopt;
  PageCheckRun run{shown, CheckPages(listing, folder, options), 0};
  if (chromium) {
    std::vector<PageFinding> seen = CheckPagesInBrowser(*chromium, folder, run.report.reachable_pages);
    run.report.findings.insert(run.report.findings.end(), seen.begin(), seen.end());
    SortFindings(run.report.findings);
  }
  run.exit_code = PageCheckExitCode(run.report.findings, strict);
  return run;
}

nlohmann::json PageCheckJson(const PageCheckRun& run) {
  const PageCheckReport& report = run.report;
  return {{"package", run.shown},
          {"files", report.files},
          {"pages", report.pages},
          {"style_sheets", report.style_sheets},
          {"scripts", report.scripts},
          {"references", report.references},
          {"errors", report.errors()},
          {"warnings", report.warnings()},
          {"passes", run.exit_code == 0},
          {"findings", FindingsAsJson(report.findings)}};
}

void PrintPageCheck(const PageCheckRun& run) {
  const PageCheckReport& report = run.report;
  for (const PageFinding& finding : report.findings) std::cout << FindingLine(run.shown, finding) << "\n";
  auto count = [](std::size_t number, const char* one, const char* many) {
    return Plural(static_cast<std::int64_t>(number), one, many);
  };
  std::cout << run.shown << ": " << count(report.pages, "page", "pages") << ", "
            << count(report.style_sheets, "style sheet", "style sheets") << ", "
            << count(report.scripts, "script", "scripts") << ", " << count(report.references, "reference", "references")
            << ": " << count(report.errors(), "error", "errors") << ", " << count(report.warnings(), "warning", "warnings")
            << ".\n";
}

}  // namespace launcher_pack
