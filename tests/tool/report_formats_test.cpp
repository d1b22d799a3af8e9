// check --format junit, sarif and github, read back as CI systems read them: SARIF against
// its 2.1.0 schema, JUnit through an XML parser, the annotations by GitHub's grammar (the
// reader, formats/read-report, fails on anything they would refuse), and held to the JSON
// report of the same run on every planted fault, on hostile names, and on a launcher.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "planted_faults.h"
#include "program_image.h"
#include "tool_test_support.h"

namespace tool_test {
namespace {

const std::vector<std::string> kCiFormats = {"junit", "sarif", "github"};

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return hex;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; begin = end + 1, end = text.find('\n', begin)) {
    lines.push_back(text.substr(begin, end - begin));
  }
  return lines;
}

// The lines of the reader's account that start with `what `, without it, sorted.
std::vector<std::string> Told(const std::vector<std::string>& lines, const std::string& what) {
  std::vector<std::string> told;
  for (const std::string& line : lines) {
    if (line.rfind(what + " ", 0) == 0) told.push_back(line.substr(what.size() + 1));
  }
  std::sort(told.begin(), told.end());
  return told;
}

// The page findings of a JSON report, as the reader tells them: "PAGE_HEX:LINE severity kind".
std::vector<std::string> JsonFindings(const nlohmann::json& pages) {
  std::vector<std::string> findings;
  for (const nlohmann::json& finding : pages["findings"]) {
    findings.push_back(Hex(JsonBytes(finding, "page")) + ":" + std::to_string(finding["line"].get<int>()) + " " +
                       finding["severity"].get<std::string>() + " " + finding["kind"].get<std::string>());
  }
  std::sort(findings.begin(), findings.end());
  return findings;
}

std::string ToolVersion() {
  const std::string said = RunTool({"--version"}).out;
  return said.substr(said.find(' ') + 1, said.find('\n') - said.find(' ') - 1);
}

class ReportFormatsTest : public ScratchFolder {
 protected:
  // The report in `format` read back; fails the test when the reader refuses it.
  std::vector<std::string> ReadBack(const std::string& format, const std::string& report,
                                    const std::string& shown_package) const {
    const std::string file = Put("report." + format, report);
    const CommandResult read = RunCommand(
        {"/usr/bin/python3", LAUNCHER_SOURCE_DIR "/tests/tool/formats/read-report", format, file, shown_package, version_});
    EXPECT_EQ(read.exit_code, 0) << read.Describe() << "\n" << report;
    return Lines(read.out);
  }

  // check FILE with `arguments` in JSON and in each CI format: the same exit code, and each
  // format read back tells the JSON report's findings. Returns the reader's accounts.
  std::vector<std::vector<std::string>> CheckInEachFormat(const std::vector<std::string>& arguments,
                                                          const std::string& shown_package) const {
    std::vector<std::string> json_arguments = arguments;
    json_arguments.push_back("--json");
    const CommandResult json = RunTool(json_arguments);
    const nlohmann::json document = nlohmann::json::parse(json.out);
    const nlohmann::json& pages = document.contains("page_check") ? document["page_check"] : document;
    std::vector<std::vector<std::string>> accounts;
    for (const std::string& format : kCiFormats) {
      SCOPED_TRACE(format);
      std::vector<std::string> in_format = arguments;
      in_format.insert(in_format.end(), {"--format", format});
      const CommandResult checked = RunTool(in_format);
      EXPECT_EQ(checked.exit_code, json.exit_code) << checked.Describe();
      accounts.push_back(ReadBack(format, checked.out, shown_package));
      if (!pages.is_null()) {
        EXPECT_EQ(Told(accounts.back(), "finding"), JsonFindings(pages)) << checked.out;
      }
    }
    return accounts;
  }

  std::string version_ = ToolVersion();
};

TEST_F(ReportFormatsTest, EachFormatTellsEveryPlantedFaultAsTheJsonReportDoes) {
  for (const PlantedFault& row : PlantedFaults()) {
    SCOPED_TRACE(row.name);
    fs::remove_all(PathOf("pages"));
    const std::string folder = Package(row.files);
    std::vector<std::string> arguments = {"check", folder};
    if (row.unused) arguments.push_back("--unused");
    const std::vector<std::vector<std::string>> accounts = CheckInEachFormat(arguments, folder);
    // JUnit has a case for every page of the package, and for each other file with a finding.
    std::set<std::string> expected_cases;
    Files files = kCleanPackage;
    for (const auto& [file, bytes] : row.files) files[file] = bytes;
    for (const auto& [file, bytes] : files) {
      if (file.ends_with(".html")) expected_cases.insert(Hex(file));
    }
    for (const std::string& finding : Told(accounts[0], "finding")) {
      expected_cases.insert(finding.substr(0, finding.find(':')));
    }
    const std::vector<std::string> cases = Told(accounts[0], "case");
    EXPECT_EQ(std::set<std::string>(cases.begin(), cases.end()), expected_cases);
    EXPECT_EQ(cases.size(), expected_cases.size()) << "a file with two cases";
  }
}

// Names that the formats must escape, each in its own way, and the bytes they must not lose:
// in the package folder's name too, which the annotations and JUnit carry.
TEST_F(ReportFormatsTest, HostileNamesReachEachFormatWhole) {
  const Files hostile = {
      {"comma,colon:percent%.html", "<p>"},   {"%0A%2C%3A.html", "<p>"},
      {"line\nbreak\r.html", "<p>"},          {"tab\t.html", "<p>"},
      {"\xFF\xFE.html", "<p>"},                {"markup&<>\"'.html", "<p>"},
      {"\xEF\xBF\xBE noncharacter.html", "<p>"}, {"esc\x1B[31m.html", "<p>"},
      {"caf\xC3\xA9.html", "<p>"},
      {"start.html", "<!doctype html>\n<meta charset=\"utf-8\">\n<a href=\"comma,colon:percent%25.html\">x</a>\n"
                     "<a href=\"%FF%FE.html\">x</a>\n<img src=\"gone,1:2%25.png\">\n"},
  };
  const std::string folder = Package(hostile, "pack,1:50%");
  const std::vector<std::vector<std::string>> accounts = CheckInEachFormat({"check", folder}, folder);
  const std::vector<std::string> cases = Told(accounts[0], "case");
  for (const auto& [file, bytes] : hostile) {
    EXPECT_NE(std::find(cases.begin(), cases.end(), Hex(file)), cases.end()) << Unescape(file);
  }
}

// Under --strict a warning fails the check, and so its JUnit case; without, it is told in
// the case's output alone.
TEST_F(ReportFormatsTest, AWarningFailsItsCaseOnlyUnderStrict) {
  const std::string folder = Package({{"page.html", "<!doctype html>\n<img src=\"images/logo.png\">\n"}});
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "--strict" : "without --strict");
    std::vector<std::string> arguments = {"check", folder, "--format", "junit"};
    if (strict) arguments.push_back("--strict");
    const CommandResult checked = RunTool(arguments);
    EXPECT_EQ(checked.exit_code, strict ? 1 : 0) << checked.Describe();
    EXPECT_EQ(Told(ReadBack("junit", checked.out, folder), "finding"),
              std::vector<std::string>{Hex("page.html") + ":2 warning letter-case"});
    const std::size_t failure = checked.out.find("<failure type=\"letter-case\"");
    EXPECT_EQ(failure != std::string::npos, strict) << checked.out;
    EXPECT_NE(checked.out.find("failures=\"" + std::string(strict ? "1" : "0") + "\""), std::string::npos);
  }
}

// The launcher's own checks: a case each in JUnit, passed or failed, and each failure a
// result or an annotation of the launcher's file.
TEST_F(ReportFormatsTest, TheLaunchersChecksAreToldBesideThePages) {
  const std::string bare = Put("bare.exe", ProgramImage(true));
  Package({}, "disc/package");
  struct Row {
    const char* name;
    std::string launcher;  // what disc/launcher.exe is made of
    bool package = true;
    std::vector<std::string> failed;
  };
  const std::vector<Row> rows = {
      {"a packed launcher beside its pages", "packed", true, {}},
      {"a launcher without a table", "bare", true, {"launcher-table"}},
      {"a packed launcher without its package folder", "packed", false, {"launcher-start-page"}},
      {"a file that is no program", "text", true, {"launcher-program", "launcher-table"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string launcher = PathOf("disc/launcher.exe");
    fs::remove(launcher);
    if (row.launcher == "packed") {
      ASSERT_EQ(RunTool({"pack", bare, "-o", launcher, "--code", "PKG-1"}).exit_code, 0);
    }
    if (row.launcher == "bare") fs::copy_file(bare, launcher);
    if (row.launcher == "text") Put("disc/launcher.exe", "not a program");
    if (!row.package) fs::rename(PathOf("disc/package"), PathOf("elsewhere"));
    const std::vector<std::vector<std::string>> accounts = CheckInEachFormat({"check", launcher}, PathOf("disc/package"));
    if (!row.package) fs::rename(PathOf("elsewhere"), PathOf("disc/package"));
    std::vector<std::string> failed = row.failed;
    std::sort(failed.begin(), failed.end());
    for (std::size_t format = 0; format < kCiFormats.size(); ++format) {
      SCOPED_TRACE(kCiFormats[format]);
      EXPECT_EQ(Told(accounts[format], "launcher"), failed);
    }
    std::vector<std::string> cases;
    for (const char* check : {"launcher-program", "launcher-table", "launcher-entries", "launcher-start-page"}) {
      const bool fails = std::find(failed.begin(), failed.end(), check) != failed.end();
      cases.push_back(std::string(check) + (fails ? " failed" : " passed"));
    }
    std::sort(cases.begin(), cases.end());
    EXPECT_EQ(Told(accounts[0], "launcher-case"), cases);
  }
}

// A run that fails is told in the format asked for too, so that CI reads why, as --json does.
TEST_F(ReportFormatsTest, AFailedRunIsToldInEachFormat) {
  const std::string folder = Package({});
  fs::permissions(PathOf("pages/guide.html"), fs::perms::none);
  CommandOptions obey;
  obey.obey_permissions = true;
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    CommandOptions options;
  };
  const std::vector<Row> rows = {
      {"a launcher that is not there", {"check", PathOf("none/launcher.exe")}, {}},
      {"a page that cannot be read", {"check", folder}, obey},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::string& format : kCiFormats) {
      SCOPED_TRACE(format);
      std::vector<std::string> arguments = row.arguments;
      arguments.insert(arguments.end(), {"--format", format});
      const CommandResult failed = RunTool(arguments, row.options);
      EXPECT_EQ(failed.exit_code, 2) << failed.Describe();
      EXPECT_NE(failed.err, "");
      const std::vector<std::string> told = ReadBack(format, failed.out, folder);
      EXPECT_EQ(told, std::vector<std::string>{format == "github" ? "failure" : "failure 2"}) << failed.out;
    }
  }
}

TEST_F(ReportFormatsTest, FormatAndJsonMustAgree) {
  const std::string folder = Package({{"page.html", "<!doctype html>\n<img src=\"images/none.png\">\n"}});
  const CommandResult json = RunTool({"check", folder, "--json"});
  const CommandResult both = RunTool({"check", folder, "--json", "--format", "json"});
  EXPECT_EQ(both.exit_code, 1) << both.Describe();
  EXPECT_EQ(both.out, json.out);
  EXPECT_EQ(RunTool({"check", folder, "--format", "json"}).out, json.out);
  const std::vector<std::vector<std::string>> usage_errors = {
      {"check", folder, "--json", "--format", "sarif"},
      {"check", folder, "--format", "text", "--json"},
      {"check", folder, "--format", "xml"},
      {"check", folder, "--format", ""},
      {"bundle", folder, "-o", PathOf("out"), "--code", "C", "--format", "junit-xml"},
  };
  for (const std::vector<std::string>& arguments : usage_errors) {
    SCOPED_TRACE(arguments[3] + " " + arguments.back());
    const CommandResult refused = RunTool(arguments);
    EXPECT_EQ(refused.exit_code, 2) << refused.Describe();
    EXPECT_NE(refused.err.find("--format"), std::string::npos) << refused.err;
  }
  EXPECT_FALSE(fs::exists(PathOf("out")));
}

// bundle shows the check's findings in the format asked for, as one whole report on stdout
// (also when it finds nothing, and when an error refuses the bundle), its own lines on stderr.
TEST_F(ReportFormatsTest, BundleWritesThePageCheckInTheFormatAskedFor) {
  const std::string bare = Put("bare.exe", ProgramImage(true));
  struct Row {
    const char* name;
    Files extra;
    int exit_code;
    std::vector<std::string> findings;
  };
  const std::vector<Row> rows = {
      {"clean", {}, 0, {}},
      {"a warning", {{"page.html", "<!doctype html>\n<img src=\"images/logo.png\">\n"}}, 0,
       {Hex("page.html") + ":2 warning letter-case"}},
      {"an error", {{"page.html", "<!doctype html>\n<img src=\"images/none.png\">\n"}}, 1,
       {Hex("page.html") + ":2 error missing-target"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(PathOf("pages"));
    const std::string folder = Package(row.extra);
    for (const std::string& format : kCiFormats) {
      SCOPED_TRACE(format);
      fs::remove_all(PathOf("out"));
      const CommandResult bundled =
          RunTool({"bundle", folder, "-o", PathOf("out"), "--code", "C", "--launcher", bare, "--format", format});
      EXPECT_EQ(bundled.exit_code, row.exit_code) << bundled.Describe();
      EXPECT_EQ(Told(ReadBack(format, bundled.out, folder), "finding"), row.findings);
      EXPECT_EQ(fs::exists(PathOf("out/launcher.exe")), row.exit_code == 0);
      if (row.exit_code == 0) {
        EXPECT_NE(bundled.err.find("launcher.exe with 1 entry"), std::string::npos) << bundled.err;
      }
    }
    fs::remove_all(PathOf("out"));
    const CommandResult json =
        RunTool({"bundle", folder, "-o", PathOf("out"), "--code", "C", "--launcher", bare, "--format", "json"});
    EXPECT_EQ(json.exit_code, row.exit_code) << json.Describe();
    EXPECT_EQ(JsonFindings(nlohmann::json::parse(json.out)), row.findings) << json.out;
  }
}

}  // namespace
}  // namespace tool_test
