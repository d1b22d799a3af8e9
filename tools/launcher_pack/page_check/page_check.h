// Will the pages work from the disc? Reads every page, style sheet and script of a package
// folder, on all cores, and checks each reference as a browser resolves it from `file:`
// on Windows against one index of the package's files and ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "package_folder.h"

namespace launcher_pack {

class JsonWriter;

enum class PageSeverity { kWarning, kError };

struct PageFinding {
  std::string page;       // the page or file, '/'-separated, relative to the package folder
  std::int64_t line = 0;  // from 1; 0 for the file as a whole
  std::string reference;  // as written; empty when the finding is about the file itself
  PageSeverity severity = PageSeverity::kError;
  std::string kind;    // a short fixed name, such as "missing-target"
  std::string reason;  // what is wrong, and what to do; every name in it as ShownName shows it
  // The browser that saw it, "chromium" or "firefox"; empty for what the check finds in
  // the files themselves.
  std::string engine;
};

// When a kind of finding can be given at all: by every check, only with --unused or
// --browser, or for what a disc cannot hold, which bundle refuses whatever is asked.
enum class FindingWhen { kAlways, kUnused, kBrowser, kListing };

struct FindingKind {
  const char* name;
  FindingWhen when;
};

// Every kind a finding of the page check may have, the browser check's and the listing's
// problems among them.
inline constexpr FindingKind kFindingKinds[] = {
    {"missing-target", FindingWhen::kAlways},       {"missing-fragment", FindingWhen::kAlways},
    {"leaves-package", FindingWhen::kAlways},       {"absolute-path", FindingWhen::kAlways},
    {"root-relative", FindingWhen::kAlways},        {"module-script", FindingWhen::kAlways},
    {"svg-use-other-file", FindingWhen::kAlways},   {"folder-link", FindingWhen::kAlways},
    {"worker", FindingWhen::kAlways},               {"service-worker", FindingWhen::kAlways},
    {"dynamic-import", FindingWhen::kAlways},       {"import-map", FindingWhen::kAlways},
    {"letter-case", FindingWhen::kAlways},          {"missing-related-page", FindingWhen::kAlways},
    {"backslash", FindingWhen::kAlways},            {"network-resource", FindingWhen::kAlways},
    {"local-file-read", FindingWhen::kAlways},      {"no-encoding", FindingWhen::kAlways},
    {"long-path", FindingWhen::kAlways},            {"unreachable-page", FindingWhen::kUnused},
    {"unused-file", FindingWhen::kUnused},          {"browser-script", FindingWhen::kBrowser},
    {"browser-console", FindingWhen::kBrowser},     {"browser-load", FindingWhen::kBrowser},
    {"browser-navigation", FindingWhen::kBrowser},  {"browser-timeout", FindingWhen::kBrowser},
    {"browser-crash", FindingWhen::kBrowser},       {"no-start-page", FindingWhen::kListing},
    {"bad-name", FindingWhen::kListing},            {"same-name", FindingWhen::kListing},
    {"bad-link", FindingWhen::kListing},            {"not-a-file", FindingWhen::kListing},
};

struct PageCheckOptions {
  bool unused = false;  // also pages that start.html does not reach, and files nothing references
  bool online = false;  // the browser check lets the pages load from the network
  // The listing's problems as errors, each in its own kind; bundle refuses them itself.
  bool listing_problems = true;
  // The ignore file named with --ignore-file; without one, NAME.ignore beside the folder
  // `ignore_beside` (as the user named it) when it exists. Read by RunPageCheck.
  std::optional<std::string> ignore_file;
  std::string ignore_beside;
};

struct PageCheckReport {
  std::size_t files = 0;
  std::size_t pages = 0;
  std::size_t style_sheets = 0;
  std::size_t scripts = 0;
  std::size_t references = 0;
  std::vector<std::string> page_names;       // every page, in the listing's order
  std::vector<std::string> reachable_pages;  // start.html first, then as the links lead
  std::vector<PageFinding> findings;         // by page, then by line

  std::size_t errors() const;
  std::size_t warnings() const;
};

// The whole static check of the pages of `listing`, the listing of `package_folder`; what
// bundle runs before it writes anything. Throws a ToolError when one of its files cannot be
// read.
PageCheckReport CheckPages(const PackageListing& listing, const std::filesystem::path& package_folder,
                           const PageCheckOptions& options = {});

// "FOLDER/PAGE:LINE: severity: reason", with `shown_folder` as the user gave it and the page
// as ShownName shows it.
std::string FindingLine(const std::string& shown_folder, const PageFinding& finding);

// By page, then by line; findings of one line keep their order.
void SortFindings(std::vector<PageFinding>& findings);

// The findings as a JSON array, each page and reference with its `_hex` sibling where it is
// not valid UTF-8.
void WriteFindingsAsJson(JsonWriter& writer, const std::vector<PageFinding>& findings);

// 0 with warnings only, 1 with any error (or, when strict, any warning).
int PageCheckExitCode(const std::vector<PageFinding>& findings, bool strict);

}  // namespace launcher_pack
