/*
 * Writes the findings of the page check and the launcher check in the forms that CI systems read:
 * JUnit XML, SARIF and GitHub annotations. LauncherFindings and PageFindings first bring both
 * sources into one list type, CiFinding, and each writer renders those lists; a source whose
 * pointer is null is left out. The lists and the test cases built on them point into the reports
 * and into each other, so the reports must outlive the writing. A run that failed as a whole goes
 * through WriteCiFailure instead, with one sentence and an exit code.
 */
#include "report_formats.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "files.h"
#include "json_output.h"
#include "page_url.h"
#include "shown_name.h"
#include "utf8.h"

namespace launcher_pack {
namespace {

namespace fs = std::filesystem;

// The path's separator is a wchar_t on Windows; '\\' and '/' both fit a char.
constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);

// Every kind a finding can have, described in a few words, for SARIF's rules.
struct KindDescription {
  std::string_view kind;
  std::string_view description;
};
// The order here does not reach the report, since WriteSarif numbers its rules as it meets them. A
// kind is matched byte for byte.
constexpr KindDescription kKindDescriptions[] = {
    {"missing-target", "A reference leads to a file that is not in the package."},
    {"missing-fragment", "A fragment names no id or <a name> of its page."},
    {"leaves-package", "A reference leads out of the package folder."},
    {"absolute-path", "A reference is a path on the author's own machine or network."},
    {"root-relative", "A reference starts with '/', the root of the drive on a disc."},
    {"module-script", "A module script, which Chromium-based browsers block from a disc."},
    {"svg-use-other-file", "An SVG <use> of another file, which browsers refuse from a disc."},
    {"folder-link", "A link to a folder, which a browser shows as a listing of its files."},
    {"worker", "A worker, which Chromium-based browsers refuse from a disc."},
    {"service-worker", "A service worker, which browsers refuse from a disc."},
    {"dynamic-import", "import(), which Chromium-based browsers block from a disc."},
    {"import-map", "An import map, which Chromium-based browsers block from a disc."},
    {"no-start-page", "The package has no start.html, the page the launcher opens."},
    {"bad-name", "A name that Windows cannot open or the disc cannot hold."},
    {"same-name", "Two names that differ only in letter case."},
    {"bad-link", "A link that cannot go on a disc as the file it leads to."},
    {"not-a-file", "Neither a file nor a folder, so it cannot go on a disc."},
    {"letter-case", "A reference whose letter case differs from the name on the disc."},
    {"missing-related-page", "A related page of a <link rel> that is not in the package."},
    {"backslash", "A reference with backslashes, which not every browser reads as '/'."},
    {"network-resource", "Something the page loads from the network."},
    {"local-file-read", "A script's read of a local file, which Chromium-based browsers block from a disc."},
    {"no-encoding", "A page with bytes beyond ASCII that declares no encoding."},
    {"long-path", "A path longer than some Windows programs can open from a drive's root."},
    {"unreachable-page", "A page that no link from start.html reaches."},
    {"unused-file", "A file that nothing in the package refers to."},
    {"browser-script", "An uncaught exception in Chromium."},
    {"browser-console", "A console error in Chromium."},
    {"browser-load", "A load that fails or that Chromium blocks from a disc."},
    {"browser-navigation", "A navigation to a page that does not load."},
    {"browser-timeout", "A page that does not finish loading in Chromium."},
    {"browser-crash", "A page that crashes Chromium's renderer."},
    {"launcher-program", "The file is not a 32-bit x86 Windows GUI program, so it cannot be the launcher."},
    {"launcher-table", "The launcher carries no package table that it can read."},
    {"launcher-entries", "The launcher's table has no entries, or damaged ones."},
    {"launcher-start-page", "There is no package\\start.html beside the launcher."},
};

// Empty for a kind that the table lacks; WriteSarif then describes the rule by the kind itself.
std::string_view KindDescriptionOf(std::string_view kind) {
  for (const KindDescription& known : kKindDescriptions) {
    if (known.kind == kind) return known.description;
  }
  return {};
}

// One finding of any source, as the CI forms tell it.
struct CiFinding {
  std::string kind;
  bool error = true;      // else a warning
  bool fails = true;      // whether it fails the check (a warning does under --strict)
  std::string message;    // the sentence, with its full stop
  std::string shown;      // the file as the messages show it
  // Points into the PageCheckRun. Null marks a launcher finding, which therefore gets no line
  // number and no SARIF properties.
  const PageFinding* page = nullptr;  // the page check's finding, when it is one
};

// Takes UTF-8, and serves for the launcher's file as well as for the package folder.
std::string ShownFolder(const std::string& shown) { return ShownPath(PathFromUtf8(shown)); }

// "manual" and "a.html" are joined with the platform's separator; a folder that already ends in
// one, or in '/', gets no second, and an empty folder gives the name alone.
std::string Below(std::string folder, const std::string& name) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != kSeparator) folder += kSeparator;
  return folder + name;
}

// The verdict must be present, for it is dereferenced unchecked, and `failed` must name a check
// for each entry of `problems`. The result keeps their order, one finding to a problem, and
// WriteJunit relies on that to match findings to checks by index.
std::vector<CiFinding> LauncherFindings(const LauncherReport& launcher) {
  std::vector<CiFinding> findings;
  const CheckVerdict& verdict = *launcher.verdict;
  for (std::size_t index = 0; index < verdict.problems.size(); ++index) {
    findings.push_back({LauncherCheckName(verdict.failed[index]), true, true, verdict.problems[index] + ".",
                        ShownFolder(launcher.shown), nullptr});
  }
  return findings;
}

std::vector<CiFinding> PageFindings(const PageCheckRun& run) {
  std::vector<CiFinding> findings;
  const std::string folder = ShownFolder(run.shown);
  for (const PageFinding& finding : run.report.findings) {
    // An error fails the check in any case, a warning only in a strict run.
    const bool error = finding.severity == PageSeverity::kError;
    findings.push_back(
        {finding.kind, error, error || run.strict, finding.reason + ".", Below(folder, ShownName(finding.page)), &finding});
  }
  return findings;
}

// --- XML, for JUnit.

// Whether XML 1.0 holds the character, as itself or as a reference.
bool InXml(const Utf8Character& character) {
  const char32_t code_point = character.code_point;
  // Below 0x20 only tab, line feed and carriage return pass. U+007F passes too, which agrees with
  // the plain ASCII branch of PutXml.
  return character.valid && (code_point >= 0x20 || code_point == '\t' || code_point == '\n' || code_point == '\r') &&
         code_point != 0xFFFE && code_point != 0xFFFF;
}

// `text` as XML 1.0 holds it in an attribute's value or an element's text: the markup
// characters as references, tab and line breaks as references too (in an attribute a
// reader would turn them into spaces), and what XML cannot hold at all (the other control
// characters, U+FFFE, U+FFFF, bytes that are not UTF-8) as U+FFFD. Messages never hold
// those, their names being shown; the exact bytes go in a property.
void PutXml(Output& out, std::string_view text) {
  std::size_t index = 0;
  while (index < text.size()) {
    const char c = text[index];
    // The `continue` in these cases goes on with the while loop; only `default` leaves the switch
    // and reaches the code below it.
    switch (c) {
      case '&': out.Put("&amp;"); ++index; continue;
      case '<': out.Put("&lt;"); ++index; continue;
      case '>': out.Put("&gt;"); ++index; continue;
      case '"': out.Put("&quot;"); ++index; continue;
      case '\t': out.Put("&#9;"); ++index; continue;
      case '\n': out.Put("&#10;"); ++index; continue;
      case '\r': out.Put("&#13;"); ++index; continue;
      default: break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x80) {
      out.Put(c);
      ++index;
      continue;
    }
    // An undecodable or forbidden sequence becomes one U+FFFD, whose UTF-8 is EF BF BD. The loop
    // moves on by the decoded length, so DecodeUtf8 has to report at least 1 for bad bytes as
    // well.
    const Utf8Character character = DecodeUtf8(text.substr(index));
    out.Put(InXml(character) ? text.substr(index, character.length) : std::string_view("\xEF\xBF\xBD"));
    index += character.length;
  }
}

// Whether PutXml writes every character of `text` as itself.
bool XmlHoldsWhole(std::string_view text) {
  for (std::size_t index = 0; index < text.size();) {
    const Utf8Character character = DecodeUtf8(text.substr(index));
    if (!InXml(character)) return false;
    index += character.length;
  }
  return true;
}

// The leading space lets calls follow an element's name or one another directly. Only the value is
// escaped, so `name` must already be a valid XML name.
void PutAttribute(Output& out, std::string_view name, std::string_view value) {
  out.Put(' ');
  out.Put(name);
  out.Put("=\"");
  PutXml(out, value);
  out.Put('"');
}

// Digits need no escaping, so the number goes straight out.
void PutCount(Output& out, std::string_view name, std::size_t count) {
  out.Put(' ');
  out.Put(name);
  out.Put("=\"");
  out.Number(static_cast<std::int64_t>(count));
  out.Put('"');
}

// Two upper-case digits to a byte, the high half first: the byte 0xE9 gives "E9". The cast matters
// where char is signed, as a byte from 0x80 up would otherwise shift to a negative index.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return hex;
}

// One test case of JUnit: a file, or one of the launcher's checks, and its findings.
struct TestCase {
  std::string name;
  std::string file;  // the file as the messages show it; empty for the launcher's checks
  std::string page;  // the page's own bytes, for its `page_hex` property
  // Borrowed from the list of findings in WriteJunit, which must not grow or go away while the
  // cases are in use.
  std::vector<const CiFinding*> findings;
  // A case whose findings are all warnings passes, unless the run is strict.
  bool failed() const {
    for (const CiFinding* finding : findings) {
      if (finding->fails) return true;
    }
    return false;
  }
};

void WriteTestSuite(Output& out, const std::string& name, const std::vector<TestCase>& cases) {
  std::size_t failures = 0;
  // Counts cases, not findings: a page with two errors adds 1 here, though it gets two <failure>
  // elements below.
  for (const TestCase& test : cases) failures += test.failed();
  out.Put("  <testsuite");
  PutAttribute(out, "name", name);
  PutCount(out, "tests", cases.size());
  PutCount(out, "failures", failures);
  out.Put(" errors=\"0\" skipped=\"0\">\n");
  for (const TestCase& test : cases) {
    out.Put("    <testcase");
    PutAttribute(out, "classname", name);
    PutAttribute(out, "name", test.name);
    if (!test.file.empty()) PutAttribute(out, "file", test.file);
    // The page's bytes, where its name is not UTF-8 (as in the JSON report) or holds a
    // character that XML cannot.
    const bool hex = !IsValidUtf8(test.page) || !XmlHoldsWhole(test.name);
    // Nothing to put inside, so the element closes itself and the case reads as passed.
    if (test.findings.empty() && !hex) {
      out.Put("/>\n");
      continue;
    }
    out.Put(">\n");
    if (hex) {
      out.Put("      <properties>\n        <property name=\"page_hex\"");
      PutAttribute(out, "value", Hex(test.page));
      out.Put("/>\n      </properties>\n");
    }
    // A failure for each finding that fails the check; every finding, as check's text report
    // words it and with its kind, in the case's output, which readers show beside the
    // failures, and which is where a warning that fails nothing is seen.
    std::string lines;
    for (const CiFinding* finding : test.findings) {
      std::string line = finding->shown;
      // A line of 0 stands for a finding without a place in the file.
      if (finding->page != nullptr && finding->page->line > 0) {
        line += ':';
        line += std::to_string(finding->page->line);
      }
      line += finding->error ? ": error: " : ": warning: ";
      // A whole line reads like "manual/a.html:12: error: The sentence. [missing-target]".
      line += finding->message + " [" + finding->kind + "]";
      lines += line + "\n";
      // Only after the line has joined `lines`, or a warning that fails nothing would be missing
      // from the output.
      if (!finding->fails) continue;
      out.Put("      <failure");
      PutAttribute(out, "type", finding->kind);
      PutAttribute(out, "message", finding->message);
      out.Put('>');
      // The text carries the file and line, which the message attribute leaves out.
      PutXml(out, line);
      out.Put("</failure>\n");
    }
    // Empty when the case was opened for its page_hex property alone.
    if (!lines.empty()) {
      out.Put("      <system-out>");
      PutXml(out, lines);
      out.Put("</system-out>\n");
    }
    out.Put("    </testcase>\n");
  }
  out.Put("  </testsuite>\n");
}

void WriteJunit(Output& out, const PageCheckRun* pages, const LauncherReport* launcher) {
  // Declared outside the block because the cases hold pointers into this list until the suites are
  // written at the end.
  std::vector<CiFinding> launcher_findings;
  std::vector<TestCase> launcher_cases;
  if (launcher != nullptr) {
    launcher_findings = LauncherFindings(*launcher);
    // Each check becomes a case, also one that found nothing, so that a reader sees it as passed.
    for (const LauncherCheck check : kLauncherChecks) {
      TestCase test{LauncherCheckName(check), {}, {}, {}};
      for (std::size_t index = 0; index < launcher_findings.size(); ++index) {
        // Finding `index` came from failed[index]. The list is complete by now, so its elements'
        // addresses stay good.
        if (launcher->verdict->failed[index] == check) test.findings.push_back(&launcher_findings[index]);
      }
      launcher_cases.push_back(std::move(test));
    }
  }
  std::vector<CiFinding> page_findings;
  std::vector<TestCase> page_cases;
  if (pages != nullptr) {
    page_findings = PageFindings(*pages);
    // Every page, and every other file that has a finding, by name as the findings are.
    std::map<std::string, TestCase> by_page;
    // The map is keyed by the page's own bytes, not by its shown name, so two names that happen to
    // be shown alike remain two cases. It also puts the cases in byte order of their names.
    const std::string folder = ShownFolder(pages->shown);
    const auto test_of = [&](const std::string& page) -> TestCase& {
      TestCase& test = by_page[page];
      // An empty name marks an entry that the map has just made; a later call finds it filled and
      // leaves its findings alone.
      if (test.name.empty()) test = {ShownName(page), Below(folder, ShownName(page)), page, {}};
      return test;
    };
    // All pages come first, so that those without findings appear as passed; the next loop adds
    // other files only where a finding names them.
    for (const std::string& page : pages->report.page_names) test_of(page);
    for (const CiFinding& finding : page_findings) test_of(finding.page->page).findings.push_back(&finding);
    // Moving a case keeps its pointers good, since they lead into page_findings and not into the
    // map.
    for (auto& [page, test] : by_page) page_cases.push_back(std::move(test));
  }
  // The totals are attributes of the root element, so they must be known before either suite is
  // written.
  std::size_t tests = launcher_cases.size() + page_cases.size();
  std::size_t failures = 0;
  for (const TestCase& test : launcher_cases) failures += test.failed();
  for (const TestCase& test : page_cases) failures += test.failed();
  out.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"launcher-pack check\"");
  PutCount(out, "tests", tests);
  PutCount(out, "failures", failures);
  out.Put(" errors=\"0\">\n");
  if (launcher != nullptr) WriteTestSuite(out, ShownFolder(launcher->shown), launcher_cases);
  if (pages != nullptr) WriteTestSuite(out, ShownFolder(pages->shown), page_cases);
  out.Put("</testsuites>\n");
}

// --- SARIF.

// The folder as an absolute file: URI that ends in '/', as a base of relative ones.
std::string FolderUri(const fs::path& folder) {
  std::string uri = page_check::FileUrl(fs::absolute(folder).lexically_normal());
  if (uri.back() != '/') uri += '/';
  return uri;
}

// `rule` must be the index of the finding's kind in the rules already written, and `base` one of
// the keys under originalUriBaseIds. `file` is relative to that base and not yet percent-encoded.
void WriteSarifResult(JsonWriter& writer, const CiFinding& finding, std::size_t rule, std::string_view base,
                      std::string_view file) {
  writer.Next();
  writer.BeginObject();
  writer.Key("ruleId");
  writer.Text(finding.kind);
  writer.Key("ruleIndex");
  writer.Number(static_cast<std::int64_t>(rule));
  writer.Key("level");
  writer.Text(finding.error ? "error" : "warning");
  writer.Key("message");
  writer.BeginObject();
  writer.Key("text");
  writer.Text(finding.message);
  writer.EndObject();
  writer.Key("locations");
  writer.BeginArray();
  writer.Next();
  writer.BeginObject();
  writer.Key("physicalLocation");
  writer.BeginObject();
  writer.Key("artifactLocation");
  writer.BeginObject();
  writer.Key("uri");
  writer.Text(page_check::PercentEncoded(file));
  writer.Key("uriBaseId");
  writer.Text(base);
  writer.EndObject();
  // The region is left out without a line, so the result then points at the file as a whole.
  if (finding.page != nullptr && finding.page->line > 0) {
    writer.Key("region");
    writer.BeginObject();
    writer.Key("startLine");
    writer.Number(finding.page->line);
    writer.EndObject();
  }
  writer.EndObject();
  writer.EndObject();
  writer.EndArray();
  if (finding.page != nullptr) {
    // The page and the reference as the JSON report gives them, `_hex` where not UTF-8.
    writer.Key("properties");
    writer.BeginObject();
    writer.BytesMember("page", InMemory(finding.page->page));
    if (!finding.page->reference.empty()) writer.BytesMember("reference", InMemory(finding.page->reference));
    writer.EndObject();
  }
  writer.EndObject();
}

// The log up to the run's tool driver, whose name and version it writes.
void BeginSarifRun(JsonWriter& writer) {
  // Five levels stay open on return: the log, the runs array, the run, the tool and its driver. A
  // caller may add to the driver, then has to close driver and tool before it writes the run's
  // other members, and close the rest at the end.
  writer.BeginObject();
  writer.Key("$schema");
  writer.Text("https://json.schemastore.org/sarif-2.1.0.json");
  writer.Key("version");
  writer.Text("2.1.0");
  writer.Key("runs");
  writer.BeginArray();
  writer.Next();
  writer.BeginObject();
  writer.Key("tool");
  writer.BeginObject();
  writer.Key("driver");
  writer.BeginObject();
  writer.Key("name");
  writer.Text("launcher-pack");
  writer.Key("version");
  writer.Text(LAUNCHER_PACK_VERSION);
}

void WriteSarif(std::ostream& stream, const PageCheckRun* pages, const LauncherReport* launcher) {
  const std::vector<CiFinding> launcher_findings = launcher != nullptr ? LauncherFindings(*launcher) : std::vector<CiFinding>{};
  const std::vector<CiFinding> page_findings = pages != nullptr ? PageFindings(*pages) : std::vector<CiFinding>{};
  // A rule for each kind found, in the order first found.
  std::vector<std::string> rules;
  // Gives the kind's index and adds the kind if it is new: backslash, no-encoding, backslash give
  // 0, 1, 0.
  const auto rule_of = [&rules](const std::string& kind) {
    for (std::size_t index = 0; index < rules.size(); ++index) {
      if (rules[index] == kind) return index;
    }
    rules.push_back(kind);
    return rules.size() - 1;
  };
  // Every kind is registered before anything is written, because the rules precede the results in
  // the log. The later calls of rule_of then only look up; one that added a kind there would give
  // an index that the written array does not have.
  for (const CiFinding& finding : launcher_findings) rule_of(finding.kind);
  for (const CiFinding& finding : page_findings) rule_of(finding.kind);

  JsonWriter writer(stream);
  BeginSarifRun(writer);
  writer.Key("rules");
  writer.BeginArray();
  for (const std::string& kind : rules) {
    writer.Next();
    writer.BeginObject();
    writer.Key("id");
    writer.Text(kind);
    writer.Key("shortDescription");
    writer.BeginObject();
    writer.Key("text");
    const std::string_view description = KindDescriptionOf(kind);
    // Both sides are taken as a view, and `kind` lives in `rules`, so the view holds.
    writer.Text(description.empty() ? kind : description);
    writer.EndObject();
    writer.EndObject();
  }
  writer.EndArray();
  // Closes the driver, then the tool; the run stays open for its bases and results.
  writer.EndObject();
  writer.EndObject();
  // Each file relative to the folder it lies in: the package folder, and the launcher's.
  writer.Key("originalUriBaseIds");
  writer.BeginObject();
  if (pages != nullptr) {
    writer.Key("PACKAGE");
    writer.BeginObject();
    writer.Key("uri");
    writer.Text(FolderUri(pages->folder));
    writer.EndObject();
  }
  if (launcher != nullptr) {
    writer.Key("LAUNCHER_FOLDER");
    writer.BeginObject();
    writer.Key("uri");
    // A launcher given as a bare file name has an empty parent path, and "." makes FolderUri start
    // from the current folder.
    writer.Text(FolderUri(launcher->file.parent_path().empty() ? fs::path(".") : launcher->file.parent_path()));
    writer.EndObject();
  }
  writer.EndObject();
  writer.Key("results");
  writer.BeginArray();
  if (launcher != nullptr) {
    // The name alone, since the launcher's base is the folder it lies in.
    const std::string name = Utf8Of(launcher->file.filename());
    for (const CiFinding& finding : launcher_findings) {
      WriteSarifResult(writer, finding, rule_of(finding.kind), "LAUNCHER_FOLDER", name);
    }
  }
  // The page's own name goes in rather than the shown one, because it becomes a URI.
  for (const CiFinding& finding : page_findings) {
    WriteSarifResult(writer, finding, rule_of(finding.kind), "PACKAGE", finding.page->page);
  }
  writer.EndArray();
  // Closes the run, the runs array and the log, in that order.
  writer.EndObject();
  writer.EndArray();
  writer.EndObject();
  writer.out().Put('\n');
  writer.Finish();
}

// --- GitHub's workflow annotations.

void WriteGithub(Output& out, const PageCheckRun* pages, const LauncherReport* launcher) {
  // One finding to a line, such as "::error file=manual/a.html,line=12,title=missing-target::The
  // sentence." The file comes first in each, which is why the later properties bring their own
  // comma.
  const auto annotate = [&out](const CiFinding& finding) {
    out.Put(finding.error ? "::error file=" : "::warning file=");
    out.Put(GithubProperty(finding.shown));
    if (finding.page != nullptr && finding.page->line > 0) {
      out.Put(",line=");
      out.Number(finding.page->line);
    }
    out.Put(",title=");
    out.Put(GithubProperty(finding.kind));
    out.Put("::");
    out.Put(GithubMessage(finding.message));
    out.Put('\n');
  };
  if (launcher != nullptr) {
    for (const CiFinding& finding : LauncherFindings(*launcher)) annotate(finding);
  }
  if (pages != nullptr) {
    for (const CiFinding& finding : PageFindings(*pages)) annotate(finding);
    // A plain line, which the log shows as it is.
    out.Put(GithubMessage(PageCheckSummary(*pages)));
    out.Put('\n');
  }
}

// GitHub's escapes for workflow commands. A line break would end the command, and within a
// property ':' and ',' would end the value, so they are escaped only there: "a,b: 5%" becomes
// "a%2Cb%3A 5%25" as a property and "a,b: 5%25" as a message. The text is gone through once, so
// the '%' of an escape is not escaped again.
std::string GithubEscaped(std::string_view text, bool property) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '%': escaped += "%25"; break;
      case '\r': escaped += "%0D"; break;
      case '\n': escaped += "%0A"; break;
      case ':': escaped += property ? "%3A" : ":"; break;
      case ',': escaped += property ? "%2C" : ","; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// A complete log with one run whose invocation says that it did not succeed, with the exit code
// and the sentence as an error notification.
void WriteSarifFailure(std::ostream& stream, const std::string& sentence, int exit_code) {
  JsonWriter writer(stream);
  BeginSarifRun(writer);
  // Driver and tool are closed at once: with no findings there are no rules to list.
  writer.EndObject();
  writer.EndObject();
  writer.Key("invocations");
  writer.BeginArray();
  writer.Next();
  writer.BeginObject();
  writer.Key("executionSuccessful");
  writer.Bool(false);
  writer.Key("exitCode");
  writer.Number(exit_code);
  writer.Key("toolExecutionNotifications");
  writer.BeginArray();
  writer.Next();
  writer.BeginObject();
  writer.Key("level");
  writer.Text("error");
  writer.Key("message");
  writer.BeginObject();
  writer.Key("text");
  writer.Text(sentence);
  writer.EndObject();
  writer.EndObject();
  writer.EndArray();
  writer.EndObject();
  writer.EndArray();
  // An empty array, so the failure is told by the invocation and not by a result.
  writer.Key("results");
  writer.BeginArray();
  writer.EndArray();
  writer.EndObject();
  writer.EndArray();
  writer.EndObject();
  writer.out().Put('\n');
  writer.Finish();
}

// The failed run as one test case in error, which CI readers tell from a failed check.
void WriteJunitFailure(Output& out, const std::string& file, const std::string& sentence, int exit_code) {
  // Stands as both the suite's name and the case's class. The counts below are literals because
  // the report holds exactly this one case.
  const std::string shown = ShownFolder(file);
  out.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"launcher-pack check\" tests=\"1\" "
          "failures=\"0\" errors=\"1\">\n  <testsuite");
  PutAttribute(out, "name", shown);
  out.Put(" tests=\"1\" failures=\"0\" errors=\"1\" skipped=\"0\">\n    <testcase");
  PutAttribute(out, "classname", shown);
  out.Put(" name=\"launcher-pack\">\n      <error");
  // Exit code 2, for instance, gives the type "exit-code-2".
  PutAttribute(out, "type", "exit-code-" + std::to_string(exit_code));
  PutAttribute(out, "message", sentence);
  out.Put("/>\n    </testcase>\n  </testsuite>\n</testsuites>\n");
}

}  // namespace

// Only the JUnit form uses `file`. The text and JSON formats write nothing here, so a caller has
// to report the failure itself for those.
void WriteCiFailure(std::ostream& stream, ReportFormat format, const std::string& file, const std::string& sentence,
                    int exit_code) {
  // Returns before an Output is made, as the JSON writer brings its own for the same stream.
  if (format == ReportFormat::kSarif) {
    WriteSarifFailure(stream, sentence, exit_code);
    return;
  }
  Output out(stream);
  if (format == ReportFormat::kJunit) WriteJunitFailure(out, file, sentence, exit_code);
  if (format == ReportFormat::kGithub) {
    // No file property: the failure belongs to the run and not to one file.
    out.Put("::error title=launcher-pack::");
    out.Put(GithubMessage(sentence));
    out.Put('\n');
  }
  out.Flush();
}

std::string GithubProperty(std::string_view value) { return GithubEscaped(value, true); }
std::string GithubMessage(std::string_view message) { return GithubEscaped(message, false); }

// The names that ReportFormatNamed accepts. The switch has no default, so a compiler that checks
// enum switches can point out a format added without a name; the empty string is left for a value
// outside the enum.
std::string_view ReportFormatName(ReportFormat format) {
  switch (format) {
    case ReportFormat::kText: return "text";
    case ReportFormat::kJson: return "json";
    case ReportFormat::kJunit: return "junit";
    case ReportFormat::kSarif: return "sarif";
    case ReportFormat::kGithub: return "github";
  }
  return "";
}

// The reverse of ReportFormatName, by trying each format; the match is exact, so "JUnit" gives
// nullopt. A new format has to be added to this list too, or its name is not recognised.
std::optional<ReportFormat> ReportFormatNamed(std::string_view name) {
  for (const ReportFormat format :
       {ReportFormat::kText, ReportFormat::kJson, ReportFormat::kJunit, ReportFormat::kSarif, ReportFormat::kGithub}) {
    if (ReportFormatName(format) == name) return format;
  }
  return std::nullopt;
}

// Either pointer may be null, and that part is then left out. For the text and JSON formats
// nothing is written, only the stream's output flushed.
void WriteCiReport(std::ostream& stream, ReportFormat format, const PageCheckRun* pages, const LauncherReport* launcher) {
  if (format == ReportFormat::kSarif) {
    WriteSarif(stream, pages, launcher);
    return;
  }
  Output out(stream);
  if (format == ReportFormat::kJunit) WriteJunit(out, pages, launcher);
  if (format == ReportFormat::kGithub) WriteGithub(out, pages, launcher);
  out.Flush();
}

}  // namespace launcher_pack
