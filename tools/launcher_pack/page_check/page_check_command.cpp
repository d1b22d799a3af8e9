#include "page_check_command.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <optional>
#include <vector>

#include "browser_check.h"
#include "json_output.h"
#include "progress.h"
#include "wording.h"

namespace launcher_pack {

PageCheckRun RunPageCheck(const PackageListing& listing, const std::filesystem::path& folder, const std::string& shown,
                          const PageCheckOptions& options, bool browser, bool strict) {
  const std::optional<std::filesystem::path> chromium = browser ? std::optional(FindChromium()) : std::nullopt;
  PageCheckRun run{shown, CheckPages(listing, folder, options), 0};
  if (chromium) {
    ProgressStage opened("opening the pages in Chromium", run.report.reachable_pages.size(), "page", "pages");
    std::vector<PageFinding> seen = CheckPagesInBrowser(*chromium, folder, run.report.reachable_pages,
                                                        {.online = options.online, .page_done = [&] { opened.Advance(); }});
    run.report.findings.insert(run.report.findings.end(), seen.begin(), seen.end());
    SortFindings(run.report.findings);
  }
  run.exit_code = PageCheckExitCode(run.report.findings, strict);
  return run;
}

void WritePageCheckAsJson(JsonWriter& writer, const PageCheckRun& run) {
  const PageCheckReport& report = run.report;
  const auto count = [&writer](const char* key, std::size_t number) {
    writer.Key(key);
    writer.Number(static_cast<std::int64_t>(number));
  };
  // Its keys in the order of their names, as the report has always had them.
  writer.BeginObject();
  count("errors", report.errors());
  count("files", report.files);
  writer.Key("findings");
  WriteFindingsAsJson(writer, report.findings);
  writer.BytesMember("package", InMemory(run.shown));
  count("pages", report.pages);
  writer.Key("passes");
  writer.Bool(run.exit_code == 0);
  count("references", report.references);
  count("scripts", report.scripts);
  count("style_sheets", report.style_sheets);
  count("warnings", report.warnings());
  writer.EndObject();
}

void PrintPageCheck(const PageCheckRun& run, bool json) {
  if (json) {
    JsonWriter writer(std::cout);
    WritePageCheckAsJson(writer, run);
    writer.out().Put('\n');
    writer.Finish();
    return;
  }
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
