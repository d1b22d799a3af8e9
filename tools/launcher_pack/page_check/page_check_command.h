// The page check as `check` runs it: the static check, headless Chromium on request, and
// the report as lines of text or as JSON.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ignore_file.h"
#include "page_check.h"

namespace launcher_pack {

class JsonWriter;

struct PageCheckRun {
  std::string shown;  // the package folder as the user named it
  PageCheckReport report;  // without what the ignore file silenced
  int exit_code = 0;
  std::filesystem::path folder;  // the package folder itself
  bool strict = false;           // whether a warning fails the check too
  std::optional<IgnoreOutcome> ignored;  // when there is an ignore file
};

// With `browser` (--browser's value, empty for plain --browser), each page that start.html
// reaches is opened in those headless browsers too; throws a ToolError (exit 2) before
// anything else when one asked for is not installed. `listing` is the listing of `folder`.
// The ignore file of `options` takes its findings out here, before any report is made of
// them, and each of its rules that silenced nothing is told on stderr.
PageCheckRun RunPageCheck(const PackageListing& listing, const std::filesystem::path& folder, const std::string& shown,
                          const PageCheckOptions& options, const std::optional<std::string>& browser, bool strict);

// The report as a JSON object, where `writer` is: the package folder as the user named it,
// the counts, and the findings.
void WritePageCheckAsJson(JsonWriter& writer, const PageCheckRun& run);

// The line that ends the text report: the counts of pages, style sheets, scripts and
// references, then of errors and warnings.
std::string PageCheckSummary(const PageCheckRun& run);

// Each finding, one a line, then the counts, on stdout; or, with `json`, the report as one
// JSON document.
void PrintPageCheck(const PageCheckRun& run, bool json = false);

}  // namespace launcher_pack
