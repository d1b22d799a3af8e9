/*
 * Runs the page check and reports it. RunPageCheck finds the browsers and loads the ignore file,
 * runs the static check, adds what the browsers saw, takes out the ignored findings and then works
 * out the exit code. The resulting PageCheckRun carries everything the report needs, so the
 * writers below just read it. Findings go to stdout as text or JSON, while rules that silenced
 * nothing are told on stderr, which leaves the JSON document unmixed.
 */
#include "page_check_command.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <optional>
#include <vector>

#include "browser_engines.h"
#include "json_output.h"
#include "progress.h"
#include "shown_name.h"
#include "wording.h"

namespace launcher_pack {

PageCheckRun RunPageCheck(const PackageListing& listing, const std::filesystem::path& folder, const std::string& shown,
                          const PageCheckOptions& options, const std::optional<std::string>& browser, bool strict) {
  // Looked up before any page is read, so that a browser that is not installed ends the run at
  // once. The list stays empty without a browser value, and the later steps test that.
  const std::vector<FoundBrowser> browsers =
      browser ? FindBrowsers(ParseBrowserValue(*browser)) : std::vector<FoundBrowser>{};
  const std::optional<IgnoreFile> ignore = LoadIgnoreFile(options.ignore_file, options.ignore_beside);
  PageCheckRun run{shown, CheckPages(listing, folder, options), 0, folder, strict, std::nullopt};
  if (!browsers.empty()) {
    // The stage's total is pages times browsers: 12 reachable pages in two browsers make 24 steps.
    ProgressStage opened(browsers.size() == 1 ? std::string("opening the pages in ") +
                                                    (browsers[0].engine == BrowserEngine::kFirefox ? "Firefox" : "Chromium")
                                              : std::string("opening the pages in Chromium and Firefox"),
                         run.report.reachable_pages.size() * browsers.size(), "page", "pages");
    std::vector<PageFinding> seen =
        CheckPagesInBrowsers(browsers, folder, run.report.reachable_pages,
                             {.online = options.online, .page_done = [&] { opened.Advance(); }});
    run.report.findings.insert(run.report.findings.end(), seen.begin(), seen.end());
    // The browsers' findings were appended after the static ones, so the order by page and line
    // has to be made again.
    SortFindings(run.report.findings);
  }
  if (ignore) {
    // Runs after the browser findings are merged, so that a rule can silence those too. The two
    // flags say which optional kinds of finding this run looked for.
    run.ignored = SilenceFindings(*ignore, run.report.findings, options.unused, !browsers.empty());
    for (const UnusedRule& rule : run.ignored->unused) {
      std::cerr << "launcher-pack: " << run.ignored->file << ":" << rule.line << ": warning: the rule \"" << ShownName(rule.text)
                << "\" silenced nothing; correct it to name a finding, or remove it.\n";
    }
  }
  // Has to follow the silencing: an error that the ignore file took out must not fail the check.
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
  writer.Key("ignore_file");
  if (run.ignored) {
    writer.Text(run.ignored->file);
  } else {
    writer.Null();
  }
  writer.BytesMember("package", InMemory(run.shown));
  count("pages", report.pages);
  writer.Key("passes");
  // Follows the exit code and not the error count: a strict run with 0 errors and 2 warnings has
  // exit code 1 and writes false here.
  writer.Bool(run.exit_code == 0);
  count("references", report.references);
  count("scripts", report.scripts);
  count("silenced", run.ignored ? run.ignored->silenced : 0);
  count("style_sheets", report.style_sheets);
  writer.Key("unused_rules");
  writer.BeginArray();
  if (run.ignored) {
    for (const UnusedRule& rule : run.ignored->unused) {
      writer.Next();
      writer.BeginObject();
      writer.Key("line");
      writer.Number(rule.line);
      writer.BytesMember("rule", InMemory(rule.text));
      writer.EndObject();
    }
  }
  writer.EndArray();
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
  for (const PageFinding& finding : run.report.findings) std::cout << FindingLine(run.shown, finding) << "\n";
  std::cout << PageCheckSummary(run) << "\n";
}

// The counts are of what is left after silencing, with the silenced ones told apart at the end, as
// in "site: 12 pages, 1 style sheet, 3 scripts, 240 references: 0 errors, 2 warnings; 4 findings
// silenced by site.ignore."
std::string PageCheckSummary(const PageCheckRun& run) {
  const PageCheckReport& report = run.report;
  auto count = [](std::size_t number, const char* one, const char* many) {
    return Plural(static_cast<std::int64_t>(number), one, many);
  };
  std::string summary = run.shown + ": " + count(report.pages, "page", "pages") + ", " +
                        count(report.style_sheets, "style sheet", "style sheets") + ", " +
                        count(report.scripts, "script", "scripts") + ", " +
                        count(report.references, "reference", "references") + ": " +
                        count(report.errors(), "error", "errors") + ", " + count(report.warnings(), "warning", "warnings");
  if (run.ignored) summary += "; " + count(run.ignored->silenced, "finding", "findings") + " silenced by " + run.ignored->file;
  return summary + ".";
}

}  // namespace launcher_pack
