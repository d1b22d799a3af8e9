#include "page_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "disc_names.h"
#include "files.h"
#include "in_threads.h"
#include "json_output.h"
#include "page_reader.h"
#include "page_url.h"
#include "progress.h"
#include "script_scan.h"
#include "shown_name.h"
#include "style_sheet.h"
#include "tool_error.h"
#include "utf8.h"

namespace launcher_pack {
namespace page_check {
namespace {

// An .svg file is read as a page is, for the references of its elements.
enum class FileType { kPage, kStyleSheet, kScript, kSvg, kOther };

// Where the package lies on a disc at its shortest: "X:\package\".
constexpr std::size_t kDiscPrefixLength = 11;
constexpr std::size_t kLongestPath = 240;

// For extensions and fragments, which browsers compare in ASCII alone; names are compared
// as the disc compares them (CaseKey).
std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// A path below the package as Windows and the disc compare it; none for one that is not
// valid UTF-8, which no other spelling reaches.
std::optional<std::u16string> CaseKey(std::string_view path) {
  if (!IsValidUtf8(path)) return std::nullopt;
  return DiscNameKey(path);
}

FileType TypeOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return FileType::kOther;
  const std::string extension = AsciiLower(std::string_view(name).substr(dot + 1));
  if (extension == "html" || extension == "htm" || extension == "xhtml") return FileType::kPage;
  if (extension == "css") return FileType::kStyleSheet;
  if (extension == "js" || extension == "mjs") return FileType::kScript;
  if (extension == "svg") return FileType::kSvg;
  return FileType::kOther;
}

// The package's files and folders as the check looks them up, from its listing.
struct PackageIndex {
  std::vector<std::string> files;  // '/'-separated, in the listing's order
  std::vector<FileType> types;
  std::vector<std::uintmax_t> sizes;  // of the pages, style sheets and scripts; 0 for the rest
  std::unordered_map<std::string, std::size_t> by_name;
  std::unordered_set<std::string> folders;
  std::vector<std::string> folder_list;  // the same, in the listing's order

  // Names as the disc compares them, made when a reference first misses: most packages
  // never need them.
  struct Keys {
    std::unordered_map<std::u16string, std::size_t> files;
    std::unordered_map<std::u16string, std::string> folders;
  };
  const Keys& keys() const {
    std::call_once(keyed_, [this] {
      for (std::size_t file = 0; file < files.size(); ++file) {
        if (const std::optional<std::u16string> key = CaseKey(files[file])) keys_.files.emplace(*key, file);
      }
      for (const std::string& folder : folder_list) {
        if (const std::optional<std::u16string> key = CaseKey(folder)) keys_.folders.emplace(*key, folder);
      }
    });
    return keys_;
  }

 private:
  mutable std::once_flag keyed_;
  mutable Keys keys_;
};

// Fills `index`, which is made where it stays: its keys are made once, by whichever thread
// needs them first.
void IndexPackage(const PackageListing& listing, const fs::path& folder, PackageIndex& index) {
  for (const PackageEntry& entry : listing.entries) {
    if (entry.is_folder) {
      index.folders.insert(entry.name);
      index.folder_list.push_back(entry.name);
      continue;
    }
    const std::size_t file = index.files.size();
    index.files.push_back(entry.name);
    index.types.push_back(TypeOf(entry.name));
    // Sizes order the reading, so only what is read needs one: a stat saved a file.
    std::error_code unsized;
    const std::uintmax_t size =
        index.types.back() == FileType::kOther ? 0 : FileSizeOf(SourceOf(folder, entry), unsized);
    index.sizes.push_back(unsized ? 0 : size);
    index.by_name.emplace(entry.name, file);
  }
}

enum class Lookup { kFile, kFolder, kFileInOtherCase, kFolderInOtherCase, kFileAsFolder, kMissing };

struct Target {
  Lookup lookup = Lookup::kMissing;
  std::size_t file = 0;
  std::string actual;  // the name on the disc, for another letter case
};

Target FindTarget(const PackageIndex& index, const ResolvedUrl& url) {
  if (url.path.empty() || index.folders.contains(url.path)) return {Lookup::kFolder, 0, {}};
  if (const auto found = index.by_name.find(url.path); found != index.by_name.end()) {
    return {url.names_folder ? Lookup::kFileAsFolder : Lookup::kFile, found->second, {}};
  }
  const std::optional<std::u16string> key = CaseKey(url.path);
  if (!key) return {};
  const PackageIndex::Keys& keys = index.keys();
  if (!url.names_folder) {
    if (const auto found = keys.files.find(*key); found != keys.files.end()) {
      return {Lookup::kFileInOtherCase, found->second, index.files[found->second]};
    }
  }
  if (const auto found = keys.folders.find(*key); found != keys.folders.end()) {
    return {Lookup::kFolderInOtherCase, 0, found->second};
  }
  return {};
}

// A fragment to look up once every page's ids are known; the fragment itself is taken
// from the reference again then, so that the table holds each reference's text once.
struct FragmentCheck {
  std::uint32_t target = 0;
  std::uint32_t line = 0;
  std::string reference;
};


struct FileResult {
  std::vector<PageFinding> findings;
  std::vector<std::size_t> targets;  // every file of the package it references
  std::vector<std::size_t> linked_pages;  // pages it links to or frames: the way from start.html
  std::vector<FragmentCheck> fragments;
  std::vector<std::string> ids;
  std::vector<std::string> quirks_names;
  std::vector<std::size_t> named;  // files its scripts name in string literals
  std::size_t references = 0;
};

// A name or reference in a finding's reason, as the terminal may show it.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted += ShownName(text);
  quoted += '"';
  return quoted;
}

class FileCheck {
 public:
  FileCheck(const PackageIndex& index, std::size_t file, FileResult& result)
      : index_(index), page_(index.files[file]), result_(result) {}

  void Add(std::int64_t line, std::string reference, PageSeverity severity, const char* kind, std::string reason) {
    result_.findings.push_back({page_, line, std::move(reference), severity, kind, std::move(reason), {}});
  }

  // Checks one reference against the index; records its target for the later checks.
  void Reference(const PageReference& reference, const BaseUrl& base) {
    ++result_.references;
    const ResolvedUrl url = ResolveUrl(reference.url, base);
    const std::string& text = reference.url;
    switch (url.kind) {
      case UrlKind::kIgnored:
        return;
      case UrlKind::kNetwork:
        if (reference.use != ReferenceUse::kLink && reference.use != ReferenceUse::kRelation) {
          Add(reference.line, text, PageSeverity::kWarning, "network-resource",
              Quoted(text) + " is loaded from the network, so the page needs the internet to show it whole; copy "
                             "the file into the package and refer to it there");
        }
        return;
      case UrlKind::kAbsoluteLocal:
        if (reference.use == ReferenceUse::kRelation) return;
        Add(reference.line, text, PageSeverity::kError, "absolute-path",
            Quoted(text) + " is a path on the author's own machine or network, which the user's does not have; copy "
                           "the file into the package and refer to it relative to this page");
        return;
      case UrlKind::kRootRelative:
        if (reference.use == ReferenceUse::kRelation) return;
        Add(reference.line, text, PageSeverity::kError, "root-relative",
            Quoted(text) + " starts with '/', which on a disc means the root of the drive, not of the package; "
                           "write it relative to this page");
        return;
      case UrlKind::kLocal:
        break;
    }
    if (reference.use == ReferenceUse::kRelation && (url.kind != UrlKind::kLocal || url.leaves_package)) return;
    if (url.has_backslash) {
      Add(reference.line, text, PageSeverity::kWarning, "backslash",
          Quoted(text) + " has backslashes, which not every browser reads as '/'; write '/' instead");
    }
    if (reference.use == ReferenceUse::kModuleScript) {
      Add(reference.line, text, PageSeverity::kError, "module-script",
          Quoted(text) + " is a module script, which Chromium-based browsers block on pages opened from a disc; "
                         "load it as a classic script, without type=\"module\"");
    }
    if (reference.use == ReferenceUse::kSvgUse && url.path != page_) {
      Add(reference.line, text, PageSeverity::kError, "svg-use-other-file",
          Quoted(text) + " is a <use> of another file, which browsers refuse on pages opened from a disc, so "
                         "nothing is drawn; copy the symbol into this file and refer to it by its fragment alone");
    }
    if (url.leaves_package) {
      Add(reference.line, text, PageSeverity::kError, "leaves-package",
          Quoted(text) + " leads out of the package folder, which the disc does not hold; copy the file into the "
                         "package and refer to it there");
      return;
    }
    const Target target = FindTarget(index_, url);
    if (reference.use == ReferenceUse::kRelation &&
        (target.lookup == Lookup::kMissing || target.lookup == Lookup::kFileAsFolder)) {
      Add(reference.line, text, PageSeverity::kWarning, "missing-related-page",
          Quoted(text) + " of a <link rel> leads to " + ShownName(url.path) + ", which is not in the package; no "
                         "browser loads it with the page, but a reader or a tool that offers the related page "
                         "finds nothing; copy it in, or correct or remove the <link>");
      return;
    }
    switch (target.lookup) {
      case Lookup::kMissing:
        Add(reference.line, text, PageSeverity::kError, "missing-target",
            Quoted(text) + " leads to " + ShownName(url.path) + ", which is not in the package; copy it in, or correct the reference");
        return;
      case Lookup::kFileAsFolder:
        // From file: a browser asks for a folder of that name, which is not there.
        Add(reference.line, text, PageSeverity::kError, "missing-target",
            Quoted(text) + " ends with '/', so the browser asks for a folder " + ShownName(url.path) + ", although " +
                ShownName(url.path) +
                " is a file of the package; remove the '/' after the name");
        return;
      case Lookup::kFolder:
        if (reference.use == ReferenceUse::kLink || reference.use == ReferenceUse::kFrame) FolderLink(reference, url);
        return;
      case Lookup::kFileInOtherCase:
      case Lookup::kFolderInOtherCase:
        Add(reference.line, text, PageSeverity::kWarning, "letter-case",
            Quoted(text) + " leads to " + ShownName(url.path) + ", which is named " + ShownName(target.actual) +
                " on the disc: that works on Windows, not where the disc is read with Rock Ridge names; write "
                "the name as it is on the disc");
        if (target.lookup == Lookup::kFolderInOtherCase) return;
        break;
      case Lookup::kFile:
        break;
    }
    result_.targets.push_back(target.file);
    const bool navigates = reference.use == ReferenceUse::kLink || reference.use == ReferenceUse::kFrame ||
                           reference.use == ReferenceUse::kRelation;
    if (navigates && index_.types[target.file] == FileType::kPage) {
      result_.linked_pages.push_back(target.file);
      if (reference.use != ReferenceUse::kRelation && url.has_fragment && !url.fragment.empty() && AsciiLower(url.fragment) != "top") {
        result_.fragments.push_back(
            {static_cast<std::uint32_t>(target.file), static_cast<std::uint32_t>(reference.line), text});
      }
    }
  }

  // A page, or an .svg file read as one.
  void Page(std::string_view bytes, bool svg = false) {
    PageFacts facts = ReadPage(bytes);
    BaseUrl base{page_, false};
    if (facts.base) base = BaseOf(*facts.base);
    for (const PageReference& reference : facts.references) Reference(reference, base);
    for (const std::int64_t line : facts.import_maps) {
      Add(line, {}, PageSeverity::kError, "import-map",
          "an import map, which Chromium-based browsers block on pages opened from a disc, with the module scripts "
          "it maps; load the scripts as classic scripts instead");
    }
    LocalReads(facts.local_reads);
    Named(facts.script_names, base);
    // An .svg file is XML, whose encoding is UTF-8 unless it says otherwise.
    if (!svg && facts.first_non_ascii_line != 0 && !facts.declares_encoding) {
      Add(facts.first_non_ascii_line, {}, PageSeverity::kWarning, "no-encoding",
          "the page has bytes beyond ASCII but declares no encoding, so a browser may guess another and show "
          "garbled text; add <meta charset=\"utf-8\"> (or the page's own encoding) at the top of <head>");
    }
    result_.ids = std::move(facts.ids);
    result_.quirks_names = std::move(facts.quirks_names);
  }

  void StyleSheet(std::string_view bytes) {
    const BaseUrl base{page_, false};
    for (const StyleReference& reference : StyleSheetReferences(bytes)) {
      Reference({reference.url, reference.line, ReferenceUse::kResource}, base);
    }
  }

  void Script(std::string_view bytes) {
    const ScriptFacts facts = ScanScript(bytes);
    LocalReads(facts.reads);
    Named(facts.names, BaseUrl{page_, false});
  }

 private:
  // The base a <base href> gives; a base that leaves the package is reported, and the page
  // itself stays the base, so that its faults are not repeated for every reference.
  BaseUrl BaseOf(const PageReference& base) {
    const BaseUrl page{page_, false};
    const ResolvedUrl url = ResolveUrl(base.url, page);
    switch (url.kind) {
      case UrlKind::kNetwork:
        return {{}, true};
      case UrlKind::kLocal:
        if (!url.leaves_package) return {url.path + (url.names_folder && !url.path.empty() ? "/" : ""), false};
        break;
      default:
        break;
    }
    PageReference checked = base;
    checked.use = ReferenceUse::kLink;
    Reference(checked, page);
    return page;
  }

  // A link to a folder opens, from a disc, a listing of its files rather than its index.
  void FolderLink(const PageReference& reference, const ResolvedUrl& url) {
    const std::string folder = url.path.empty() ? std::string("the package's folder") : "the folder " + ShownName(url.path);
    const std::string index = url.path.empty() ? std::string("index.html") : url.path + "/index.html";
    std::string reason = Quoted(reference.url) + " leads to " + folder + ", which a browser opens from a disc as a " +
                         "listing of its files, not as its index page; ";
    reason += index_.by_name.contains(index) ? "link " + ShownName(index) + " instead"
                                             : "link the page that it should open instead";
    Add(reference.line, reference.url, PageSeverity::kError, "folder-link", std::move(reason));
  }

  // The files that string literals of a script name, such as a navigation tree's pages:
  // reached, for --unused, when the script is.
  void Named(const std::vector<std::string>& names, const BaseUrl& base) {
    for (const std::string& name : names) {
      const ResolvedUrl url = ResolveUrl(name, base);
      if (url.kind != UrlKind::kLocal || url.leaves_package) continue;
      if (const auto found = index_.by_name.find(url.path); found != index_.by_name.end()) {
        result_.named.push_back(found->second);
      }
    }
  }

  void LocalReads(const std::vector<LocalRead>& reads) {
    for (const LocalRead& read : reads) {
      if (BlockedLoad(read)) continue;
      Add(read.line, {}, PageSeverity::kWarning, "local-file-read",
          read.call + (read.call == "fetch" ? "()" : "") +
              " of a local file, which Chromium-based browsers block on pages opened from a disc; put the data in "
              "a classic script that the page loads with <script src>");
    }
  }

  // A worker, a service worker or a module that the script starts; false for a read of a file.
  bool BlockedLoad(const LocalRead& read) {
    if (read.call == "Worker" || read.call == "SharedWorker") {
      Add(read.line, {}, PageSeverity::kError, "worker",
          "new " + read.call + "() starts a worker, which Chromium-based browsers refuse on pages opened from a "
          "disc; run its code in the page's own scripts instead");
    } else if (read.call == "serviceWorker.register") {
      Add(read.line, {}, PageSeverity::kError, "service-worker",
          "navigator.serviceWorker.register() registers a service worker, which browsers refuse on pages opened "
          "from a disc, where the pages need none; leave it out of the package's scripts");
    } else if (read.call == "import") {
      Add(read.line, {}, PageSeverity::kError, "dynamic-import",
          "import() loads a module script, which Chromium-based browsers block on pages opened from a disc; load "
          "the script as a classic script with <script src> instead");
    } else {
      return false;
    }
    return true;
  }

  const PackageIndex& index_;
  const std::string& page_;
  FileResult& result_;
};

bool ReadBytes(const fs::path& path, std::string& bytes) {
  try {
    InputFile in(path);
    // A file larger than memory can hold (2 GiB in the 32-bit Windows build) is not read in part.
    if (static_cast<std::uint64_t>(in.Size()) > bytes.max_size()) return false;
    bytes = in.ReadAt(0, in.Size());
    in.ThrowIfReadFailed();
    return true;
  } catch (const ToolError&) {
    return false;
  }
}

// A path longer than some Windows programs open, whether or not anything references it.
void LongPathFinding(const std::string& name, std::vector<PageFinding>& findings) {
  const std::size_t length = kDiscPrefixLength + Utf16Length(name);
  if (length > kLongestPath) {
    findings.push_back({name, 0, {}, PageSeverity::kWarning, "long-path",
                        "its path is " + std::to_string(length) + " characters long when the package lies at a "
                        "drive's root (X:\\package\\...), past the " + std::to_string(kLongestPath) +
                        " that some Windows programs can open; shorten its folder or file names", {}});
  }
}

// Pages reached from start.html through links and frames, start.html first; and through the
// pages that the string literals of their scripts name, which a navigation tree opens.
std::vector<std::size_t> ReachablePages(const PackageIndex& index, const std::vector<FileResult>& results) {
  std::vector<std::size_t> order;
  const auto start = index.by_name.find("start.html");
  if (start == index.by_name.end()) return order;
  std::vector<bool> seen(index.files.size(), false);
  std::deque<std::size_t> pending{start->second};
  seen[start->second] = true;
  while (!pending.empty()) {
    const std::size_t file = pending.front();
    pending.pop_front();
    const auto follow = [&](std::size_t next) {
      if (!seen[next]) {
        seen[next] = true;
        pending.push_back(next);
      }
    };
    if (index.types[file] == FileType::kPage) order.push_back(file);
    for (const std::size_t next : results[file].linked_pages) follow(next);
    for (const std::size_t next : results[file].targets) {
      if (index.types[next] == FileType::kScript) follow(next);
    }
    for (const std::size_t next : results[file].named) {
      if (index.types[next] == FileType::kPage || index.types[next] == FileType::kScript) follow(next);
    }
  }
  return order;
}

void UnusedFindings(const PackageIndex& index, const std::vector<FileResult>& results,
                    const std::vector<std::size_t>& reachable, std::vector<PageFinding>& findings) {
  if (!index.by_name.contains("start.html")) return;
  std::vector<bool> reached(index.files.size(), false);
  for (const std::size_t page : reachable) reached[page] = true;
  std::vector<bool> referenced(index.files.size(), false);
  for (std::size_t file = 0; file < results.size(); ++file) {
    for (const std::size_t target : results[file].targets) {
      if (target != file) referenced[target] = true;
    }
    for (const std::size_t target : results[file].named) {
      if (target != file) referenced[target] = true;
    }
  }
  for (std::size_t file = 0; file < index.files.size(); ++file) {
    if (index.types[file] == FileType::kPage && !reached[file]) {
      findings.push_back({index.files[file], 0, {}, PageSeverity::kWarning, "unreachable-page",
                          "no link leads to this page from start.html; link it from a page that is reached, or "
                          "leave it out of the package", {}});
    } else if (index.types[file] != FileType::kPage && !referenced[file]) {
      findings.push_back({index.files[file], 0, {}, PageSeverity::kWarning, "unused-file",
                          "nothing in the package refers to this file; refer to it, or leave it out of the package", {}});
    }
  }
}

}  // namespace
}  // namespace page_check

using namespace page_check;

std::size_t PageCheckReport::errors() const {
  return static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(), [](const PageFinding& finding) {
    return finding.severity == PageSeverity::kError;
  }));
}

std::size_t PageCheckReport::warnings() const { return findings.size() - errors(); }

PageCheckReport CheckPages(const PackageListing& listing, const fs::path& package_folder,
                           const PageCheckOptions& options) {
  PackageIndex index;
  IndexPackage(listing, package_folder, index);
  std::vector<FileResult> results(index.files.size());

  // Each thread takes the next file, reads it, checks it and lets its bytes go: memory holds
  // one file per core beside what the check keeps of each.
  // Only what is read (pages, style sheets, scripts), the largest first, so that no core is
  // left with a large page at the end.
  std::vector<std::size_t> order;
  for (std::size_t file = 0; file < index.files.size(); ++file) {
    if (index.types[file] != FileType::kOther) order.push_back(file);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return index.sizes[a] > index.sizes[b]; });
  ProgressStage read("reading the pages", order.size(), "file", "files");
  InThreads(order.size(), Cores(), [&](std::size_t taken) {
    const std::size_t file = order[taken];
    const fs::path path = package_folder / PathFromUtf8(index.files[file]);
    std::string bytes;
    if (!ReadBytes(path, bytes)) FailIo("cannot read " + ShownPath(path) + ".");
    FileCheck check(index, file, results[file]);
    const FileType type = index.types[file];
    if (type == FileType::kPage) check.Page(bytes);
    if (type == FileType::kSvg) check.Page(bytes, true);
    if (type == FileType::kStyleSheet) check.StyleSheet(bytes);
    if (type == FileType::kScript) check.Script(bytes);
    read.Advance();
  });

  PageCheckReport report;
  report.files = index.files.size();
  if (options.listing_problems) {
    for (const PackageProblem& problem : listing.problems) {
      report.findings.push_back({problem.path, 0, {}, PageSeverity::kError, problem.kind, problem.sentence, {}});
    }
  }
  // Each file's findings, its fragments looked up among the ids of every page, in threads
  // too: on a large package this was a long tail on one core. Joined in the listing's order.
  std::vector<std::vector<PageFinding>> file_findings(index.files.size());
  InThreads(index.files.size(), Cores(), [&](std::size_t file) {
    FileResult& result = results[file];
    std::vector<PageFinding>& findings = file_findings[file];
    LongPathFinding(index.files[file], findings);
    for (PageFinding& finding : result.findings) findings.push_back(std::move(finding));
    for (const FragmentCheck& check : result.fragments) {
      const std::vector<std::string>& ids = results[check.target].ids;
      const std::string fragment = UrlFragment(check.reference);
      const std::vector<std::string>& quirks_names = results[check.target].quirks_names;
      if (!std::binary_search(ids.begin(), ids.end(), fragment) &&
          !std::binary_search(quirks_names.begin(), quirks_names.end(), AsciiLower(fragment))) {
        findings.push_back(
            {index.files[file], check.line, check.reference, PageSeverity::kError, "missing-fragment",
             Quoted(check.reference) + ": " + ShownName(index.files[check.target]) + " has no id or <a name> " + Quoted(fragment) +
                 ", so the browser shows the top of the page; add the id, or correct the fragment", {}});
      }
    }
  });
  for (std::size_t file = 0; file < index.files.size(); ++file) {
    if (index.types[file] == FileType::kPage) report.page_names.push_back(index.files[file]);
    report.style_sheets += index.types[file] == FileType::kStyleSheet;
    report.scripts += index.types[file] == FileType::kScript;
    report.references += results[file].references;
    for (PageFinding& finding : file_findings[file]) report.findings.push_back(std::move(finding));
  }
  report.pages = report.page_names.size();
  const std::vector<std::size_t> reachable = ReachablePages(index, results);
  for (const std::size_t page : reachable) report.reachable_pages.push_back(index.files[page]);
  if (options.unused) UnusedFindings(index, results, reachable, report.findings);
  SortFindings(report.findings);
  return report;
}

void SortFindings(std::vector<PageFinding>& findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const PageFinding& a, const PageFinding& b) {
    return a.page != b.page ? a.page < b.page : a.line < b.line;
  });
}

std::string FindingLine(const std::string& shown_folder, const PageFinding& finding) {
  std::string line = shown_folder;
  if (!line.empty() && line.back() != '/' && line.back() != static_cast<char>(fs::path::preferred_separator)) {
    line += static_cast<char>(fs::path::preferred_separator);
  }
  line += ShownName(finding.page);
  if (finding.line > 0) {
    line += ':';
    line += std::to_string(finding.line);
  }
  line += finding.severity == PageSeverity::kError ? ": error: " : ": warning: ";
  line += finding.reason;
  line += ".";
  return line;
}

void WriteFindingsAsJson(JsonWriter& writer, const std::vector<PageFinding>& findings) {
  writer.BeginArray();
  for (const PageFinding& finding : findings) {
    writer.Next();
    // Its keys in the order of their names, as the report has always had them; a `_hex`
    // sibling follows its string.
    writer.BeginObject();
    if (!finding.engine.empty()) {
      writer.Key("engine");
      writer.Text(finding.engine);
    }
    writer.Key("kind");
    writer.Text(finding.kind);
    writer.Key("line");
    writer.Number(finding.line);
    writer.BytesMember("page", InMemory(finding.page));
    writer.Key("reason");
    writer.Text(finding.reason);
    writer.BytesMember("reference", InMemory(finding.reference));
    writer.Key("severity");
    writer.Text(finding.severity == PageSeverity::kError ? "error" : "warning");
    writer.EndObject();
  }
  writer.EndArray();
}

int PageCheckExitCode(const std::vector<PageFinding>& findings, bool strict) {
  for (const PageFinding& finding : findings) {
    if (finding.severity == PageSeverity::kError || strict) return kExitRefused;
  }
  return kExitOk;
}

}  // namespace launcher_pack
