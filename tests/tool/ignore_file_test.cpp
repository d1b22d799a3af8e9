// The ignore file: its globs, its grammar, where check and bundle find it, and that its rules
// take out exactly the findings they name, the same for both commands.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ignore_file.h"
#include "planted_faults.h"
#include "program_image.h"
#include "tool_test_support.h"

namespace tool_test {
namespace {

using launcher_pack::Glob;

// A pattern that does not parse fails the test with the parser's reason, yet the caller still gets
// a default Glob, so the remaining rows run.
Glob GlobOf(const std::string& pattern) {
  std::string why_not;
  const std::optional<Glob> glob = Glob::Parse(pattern, why_not);
  EXPECT_TRUE(glob) << pattern << ": " << why_not;
  return glob.value_or(Glob());
}

// One star stops at '/', two cross it, and a glob has to cover the whole text. Stars may take
// nothing: in "a*ab" on "aab" the star is empty, and "*" matches the empty text. Matching goes by
// bytes, so the star in "caf*.html" takes both bytes of the accented letter, and a lone \xE9,
// which is not valid UTF-8, can still be matched. In the last row no run of 70 'x' exists, so
// neither star can make up for the missing one.
TEST(GlobTest, StarsMatchAsTheySay) {
  struct Case {
    std::string glob;
    std::string text;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"page.html", "page.html", true},
      {"page.html", "page.htm", false},
      {"page.html", "page.html5", false},
      {"page.html", "sub/page.html", false},
      {"page.html", "Page.html", false},  // bytes, not letters
      {"*.html", "page.html", true},
      {"*.html", "sub/page.html", false},
      {"*/*.html", "sub/page.html", true},
      {"**.html", "sub/deeper/page.html", true},
      {"**/page.html", "page.html", false},  // "**/" still asks for a '/'
      {"sub/**", "sub/a/b.png", true},
      {"sub/**", "sub", false},
      {"*", "", true},
      {"**", "", true},
      {"", "", true},
      {"", "x", false},
      {"*", "a/b", false},
      {"**", "a/b", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "a/bc", false},
      {"a*b**c", "axb/y/c", true},
      {"a**c", "a/b/c", true},
      {"*ab", "aab", true},
      {"a*ab", "aab", true},
      {"*a*a", "a", false},
      {"**a**a**b", "aaaab", true},
      {"**a**a**b", "aaaa", false},
      {"guide.html#*", "guide.html#setup", true},
      {"caf*.html", "caf\xC3\xA9.html", true},
      {"caf\xC3\xA9.html", "caf\xC3\x89.html", false},
      {"\xE9*", "\xE9.html", true},
      {"https://cdn.example.com/*", "https://cdn.example.com/lib.js", true},
      {"https://cdn.example.com/*", "https://cdn.example.com/js/lib.js", false},
      // Longer than one word of positions.
      {std::string(100, 'x') + "*", std::string(100, 'x') + "yz", true},
      {std::string(100, 'x') + "*", std::string(99, 'x'), false},
      {"*" + std::string(70, 'x') + "*y", "a" + std::string(70, 'x') + "by", true},
      {"*" + std::string(70, 'x') + "*y", "a" + std::string(69, 'x') + "by", false},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(GlobOf(row.glob).Matches(row.text), row.matches) << "\"" << row.glob << "\" on \"" << row.text << "\"";
  }
}

// The third pattern has four stars together, so the refusal holds for longer runs as well. The
// reason has to be filled in, since it is what a user reads about a rule in the ignore file.
TEST(GlobTest, ThreeStarsInARowAreRefused) {
  for (const std::string pattern : {"***", "a***b", "**/****.html"}) {
    std::string why_not;
    EXPECT_FALSE(Glob::Parse(pattern, why_not)) << pattern;
    EXPECT_NE(why_not.find("three stars in a row"), std::string::npos) << why_not;
  }
}

// A matcher that backtracks tries every way of sharing a text out among the stars: on a
// megabyte of 'a' these would not end. Following every way at once, each costs one pass.
TEST(GlobTest, ManyStarsOnALongTextCostOnePass) {
  const std::string text(std::size_t{1} << 20, 'a');
  std::string many;
  // Makes a pattern with 100 double stars, which is also far longer than the handwritten ones.
  for (int times = 0; times < 100; ++times) many += "a**";
  for (const std::string& pattern : {std::string("**a**a**a**a**a**a**a**a**b"), std::string("*a*a*a*a*a*a*a*a*b"), many + "b"}) {
    const Glob glob = GlobOf(pattern);
    // The text has no 'b', so the match can fail only at the very end, the worst case for
    // backtracking. With a 'b' added it succeeds, for the single stars too, because the text holds
    // no '/'.
    EXPECT_FALSE(glob.Matches(text)) << pattern;
    EXPECT_TRUE(glob.Matches(text + "b")) << pattern;
  }
}

// A finding of --json as "PAGE:LINE kind REFERENCE".
std::vector<std::string> Findings(const nlohmann::json& report) {
  std::vector<std::string> lines;
  for (const nlohmann::json& finding : report["findings"]) {
    // An empty reference leaves the line ending in a space, as in "load.js:2 local-file-read ".
    // The findings stay in the report's order, so comparing the result also checks that order.
    lines.push_back(finding["page"].get<std::string>() + ":" + std::to_string(finding["line"].get<int>()) + " " +
                    finding["kind"].get<std::string>() + " " + finding["reference"].get<std::string>());
  }
  return lines;
}

std::vector<std::int64_t> UnusedLines(const nlohmann::json& report) {
  std::vector<std::int64_t> lines;
  for (const nlohmann::json& rule : report["unused_rules"]) lines.push_back(rule["line"].get<std::int64_t>());
  return lines;
}

// Used to count warnings by a phrase that occurs once in each, so the result is the number of
// rules told as unused.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class IgnoreFileTest : public ScratchFolder {
 protected:
  // Removes the output of an earlier call first, so that bundle meets no existing folder, and so
  // that a folder found afterwards was written by this call. A test that needs something in "out"
  // beforehand must run the tool itself.
  CommandResult Bundle(const std::string& package, const std::vector<std::string>& more = {}) {
    fs::remove_all(folder_ / "out");
    // The launcher is made once for each scratch folder and used again by later calls.
    if (!fs::exists(folder_ / "bare.exe")) Put("bare.exe", ProgramImage(true));
    std::vector<std::string> arguments = {"bundle", package, "-o", PathOf("out"), "--code", "C-1", "--launcher", PathOf("bare.exe")};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunTool(arguments);
  }

  // check --json of `path`, its report parsed; fails the test on anything but one document.
  nlohmann::json CheckJson(const std::string& path, const std::vector<std::string>& more, CommandResult& result) {
    std::vector<std::string> arguments = {"check", path, "--json"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    result = RunTool(arguments);
    // Exit codes 0 and 1 both come with a report, for a check passed and a check failed by
    // findings. With 2 the command was refused and there is no report to read.
    EXPECT_LT(result.exit_code, 2) << result.Describe();
    // The last argument turns exceptions off: output that is not one JSON document gives a
    // discarded value here and not a throw.
    return nlohmann::json::parse(result.out, nullptr, false);
  }
};

// A package with findings of several kinds on several pages, each by a letter.
const Files kSeveralFindings = {
    {"page.html", "<!doctype html>\n<meta charset=\"utf-8\">\n<img src=\"images/none.png\">\n<a href=\"gone.html\">x</a>\n"
                  "<img src=\"images/logo.png\">\n<script src=\"https://cdn.example.com/lib.js\"></script>\n"},
    {"sub/page.html", "<!doctype html>\n<meta charset=\"utf-8\">\n<img src=\"../images/none.png\">\n"
                      "<a href=\"../guide.html#nowhere\">x</a>\n"},
    {"fonts.css", "@font-face {\n  src: url(https://fonts.example.com/a.woff2);\n}\n"},
    {"load.js", "// reads the data\nconst request = new XMLHttpRequest();\n"},
};

// Listed in the order of the report, by page and then by line, because the test compares whole
// lists; the letters only name the findings. H has an empty reference, hence the space at its end.
// The logo of C and the guide.html of F are not among the files above, so they have to come from
// Package itself.
const std::vector<std::pair<char, std::string>> kLettered = {
    {'G', "fonts.css:2 network-resource https://fonts.example.com/a.woff2"},
    {'H', "load.js:2 local-file-read "},
    {'A', "page.html:3 missing-target images/none.png"},
    {'B', "page.html:4 missing-target gone.html"},
    {'C', "page.html:5 letter-case images/logo.png"},
    {'D', "page.html:6 network-resource https://cdn.example.com/lib.js"},
    {'E', "sub/page.html:3 missing-target ../images/none.png"},
    {'F', "sub/page.html:4 missing-fragment ../guide.html#nowhere"},
};

// A rule is a kind, a glob for the page and, if wanted, a glob for the reference as the page
// writes it. So "** images/none.png" takes A but not E, whose reference begins with "../", while
// "** **images/none.png" takes both. Without a reference glob any reference will do, an empty one
// included. "*#nowhere" misses F because one star cannot cross the '/' in "../guide.html".
TEST_F(IgnoreFileTest, RulesSilenceExactlyTheFindingsTheyName) {
  struct Case {
    const char* rules;
    const char* silenced;  // the letters of the findings taken out
    std::vector<std::int64_t> unused;  // the lines of the rules that silenced nothing
  };
  const std::vector<Case> cases = {
      {"", "", {}},
      {"missing-target page.html\n", "AB", {}},
      {"missing-target *.html\n", "AB", {}},
      {"missing-target **.html\n", "ABE", {}},
      {"missing-target ** images/none.png\n", "A", {}},
      {"missing-target ** **images/none.png\n", "AE", {}},
      {"missing-target page.html gone.html\n", "B", {}},
      {"missing-target page.html Gone.html\n", "", {1}},
      {"missing-target Page.html\n", "", {1}},
      {"missing-target sub\n", "", {1}},
      {"letter-case page.html images/logo.png\n", "C", {}},
      {"missing-target page.html images/logo.png\n", "", {1}},
      {"network-resource ** https://cdn.example.com/*\n", "D", {}},
      {"network-resource **\n", "DG", {}},
      {"local-file-read load.js\n", "H", {}},
      {"local-file-read load.js *\n", "H", {}},
      {"local-file-read load.js XMLHttpRequest*\n", "", {1}},
      {"missing-fragment sub/page.html ../guide.html#nowhere\n", "F", {}},
      {"missing-fragment sub/page.html *#nowhere\n", "", {1}},
      {"missing-fragment sub/page.html **#nowhere\n", "F", {}},
      {"# accepted for now\n\n \t \n  # the logo comes later\nmissing-target page.html images/none.png\t \n", "A", {}},
      {"missing-target page.html gone.html\r\nletter-case **\r\n", "BC", {}},
      {"\xEF\xBB\xBFmissing-target page.html gone.html\n", "B", {}},
      {"missing-target **\nnetwork-resource **\nmissing-target page.html\nworker **\n", "ABDEG", {4}},
      {"missing-target **\nmissing-target page.html gone.html", "ABE", {}},
  };
  // The package is written once, and only the file beside it changes from row to row.
  const std::string package = Package(kSeveralFindings);
  CommandResult checked;
  std::vector<std::string> all;
  for (const auto& [letter, finding] : kLettered) all.push_back(finding);
  // Without an ignore file all eight findings must be there. Each row expects this list less its
  // letters, so a wrong baseline would make the rows meaningless, and the test stops here.
  ASSERT_EQ(Findings(CheckJson(package, {}, checked)), all) << checked.out;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.rules);
    Put("pages.ignore", row.rules);
    std::vector<std::string> kept;
    for (const auto& [letter, finding] : kLettered) {
      // For "AB" this keeps G, H, C, D, E and F, in the order of the list.
      if (std::string(row.silenced).find(letter) == std::string::npos) kept.push_back(finding);
    }
    const nlohmann::json report = CheckJson(package, {}, checked);
    EXPECT_EQ(Findings(report), kept) << checked.out;
    EXPECT_EQ(report["silenced"], std::string(row.silenced).size());
    // Holds for the row with no rules too: an empty file counts as found and is named in the
    // report.
    EXPECT_EQ(report["ignore_file"], PathOf("pages.ignore"));
    EXPECT_EQ(UnusedLines(report), row.unused);
    EXPECT_EQ(Count(checked.err, " silenced nothing;"), row.unused.size()) << checked.err;
  }
}

// For every planted fault: its own rule takes out its finding, and rules that miss it by one
// field (another kind, another page, another reference) take out nothing. check and bundle
// then agree: bundle takes the folder exactly when check passes it, and says what it silenced.
TEST_F(IgnoreFileTest, EachPlantedFaultIsSilencedByItsOwnRuleAloneInCheckAndBundle) {
  // Rules of these kinds are refused when the ignore file is parsed, so a fault of such a kind
  // cannot be tried here.
  const std::set<std::string> listing_kinds = {"bad-name", "same-name", "bad-link", "not-a-file", "no-start-page"};
  // A field as a rule writes it: '*' for a space, which separates fields.
  const auto field = [](std::string text) {
    // One star matches a space, so "two words.html" is written as "two*words.html" and still finds
    // its page. Left as it is, the space would split the name into two fields and the rule would
    // not parse.
    std::replace(text.begin(), text.end(), ' ', '*');
    return text;
  };
  for (const PlantedFault& row : PlantedFaults()) {
    SCOPED_TRACE(row.name);
    // A row that expects no finding has nothing to silence.
    if (row.finding.empty()) continue;
    // The scratch folder is shared by all rows, so the rules of the row before would otherwise
    // apply to this one's first check.
    fs::remove(folder_ / "pages.ignore");
    const std::string package = Package(row.files);
    const std::vector<std::string> options = row.unused ? std::vector<std::string>{"--unused"} : std::vector<std::string>{};
    CommandResult checked;
    const nlohmann::json before = CheckJson(package, options, checked);
    // The code below takes finding 0 as the fault's own, which holds only if there is exactly one.
    ASSERT_EQ(before["findings"].size(), 1u) << checked.out;
    const nlohmann::json& finding = before["findings"][0];
    const std::string kind = finding["kind"];
    if (listing_kinds.contains(kind)) continue;  // refused as a rule: see the parse errors
    const std::string page = field(finding["page"]);
    const std::string reference = field(finding["reference"]);
    // Near misses of the rule that will silence the finding. For a missing-target of
    // images/none.png on page.html they are "letter-case page.html", "missing-target page.htmlx"
    // and "missing-target page.html images/none.pngx".
    std::string misses = (kind == "missing-target" ? "letter-case " : "missing-target ") + page + "\n" + kind + " " +
                         page + "x\n";
    if (!reference.empty()) misses += kind + " " + page + " " + reference + "x\n";
    // The number of rules in misses, which are all expected to silence nothing. The third is
    // written only where there is a reference to get wrong.
    const std::size_t missing = reference.empty() ? 2 : 3;

    Put("pages.ignore", misses);
    const nlohmann::json missed = CheckJson(package, options, checked);
    EXPECT_EQ(missed["findings"], before["findings"]) << checked.out;
    EXPECT_EQ(missed["silenced"], 0);
    EXPECT_EQ(missed["unused_rules"].size(), missing);
    // Without --strict only an error fails the check; a warning is reported with exit code 0.
    const int failing = finding["severity"] == "error" ? 1 : 0;
    EXPECT_EQ(checked.exit_code, failing);
    // Bundle is run without --unused, so faults that need that option are tried with check alone.
    if (!row.unused) {
      const CommandResult bundled = Bundle(package);
      EXPECT_EQ(bundled.exit_code, failing) << bundled.Describe();
      EXPECT_EQ(Count(bundled.err, " silenced nothing;"), missing) << bundled.err;
    }

    // The right rule goes after the near misses, which stay in the file. One finding is silenced
    // and the count of unused rules stays the same, which shows that the new rule did it alone.
    Put("pages.ignore", misses + kind + " " + page + (reference.empty() ? "" : " " + reference) + "\n");
    const nlohmann::json silenced = CheckJson(package, options, checked);
    EXPECT_EQ(silenced["findings"].size(), 0u) << checked.out;
    EXPECT_EQ(silenced["silenced"], 1);
    EXPECT_EQ(silenced["unused_rules"].size(), missing);
    EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
    if (!row.unused) {
      const CommandResult bundled = Bundle(package);
      EXPECT_EQ(bundled.exit_code, 0) << bundled.Describe();
      // Bundle removed the old output first, so this page was written by the run with the rules in
      // force.
      EXPECT_TRUE(fs::exists(folder_ / "out/package/start.html"));
      EXPECT_NE(bundled.out.find(": 0 errors, 0 warnings; 1 finding silenced by " + PathOf("pages.ignore") + ".\n"),
                std::string::npos)
          << bundled.out;
      EXPECT_EQ(Count(bundled.err, " silenced nothing;"), missing) << bundled.err;
    }
  }
}

TEST_F(IgnoreFileTest, ALineThatDoesNotParseIsAUsageErrorNamingFileAndLine) {
  struct Case {
    const char* rules;
    int line;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"missng-target page.html\n", 1, "\"missng-target\" is no kind of finding"},
      {"Missing-target page.html\n", 1, "\"Missing-target\" is no kind of finding"},
      {"# the kinds\n\nmissing-target page.html\nmissing-target\n", 4, "names no page"},
      {"missing-target page.html images/none.png extra\n", 1, "the rule has 4 fields"},
      {"missing-target page.html images/none.png # a note\n", 1, "a comment is a line of its own"},
      {"missing-target two words.html images/none.png\n", 1, "the rule has 4 fields"},
      {"missing-target ***.html\n", 1, "three stars in a row"},
      {"missing-target page.html images/***\n", 1, "three stars in a row"},
      {"missing-target /page.html\n", 1, "starts with '/'"},
      {"missing-target sub\\page.html\n", 1, "holds a backslash"},
      {"bad-name notes?.txt\n", 1, "bad-name cannot be ignored"},
      {"no-start-page start.html\n", 1, "no-start-page cannot be ignored"},
      {"letter-case **\r\nsame-name guide.html\r\n", 2, "same-name cannot be ignored"},
  };
  const std::string package = Package({{"page.html", "<!doctype html>\n<img src=\"images/none.png\">\n"}});
  for (const Case& row : cases) {
    SCOPED_TRACE(row.rules);
    Put("pages.ignore", row.rules);
    const std::string where = "launcher-pack: " + PathOf("pages.ignore") + ":" + std::to_string(row.line) + ": ";
    const CommandResult checked = RunTool({"check", package});
    EXPECT_EQ(checked.exit_code, 2) << checked.Describe();
    EXPECT_EQ(checked.out, "");
    // Position 0 means that stderr opens with the file and line, with nothing printed before them.
    EXPECT_EQ(checked.err.find(where), 0u) << checked.err;
    EXPECT_NE(checked.err.find(row.why), std::string::npos) << checked.err;
    const CommandResult bundled = Bundle(package);
    EXPECT_EQ(bundled.exit_code, 2) << bundled.Describe();
    // Both commands have to give the same message, to the byte.
    EXPECT_EQ(bundled.err, checked.err);
    // Bundle cleared the folder before the run, so its absence shows that the tool stopped before
    // writing anything.
    EXPECT_FALSE(fs::exists(folder_ / "out"));
  }
}

// The package folder is called "pages", so its file is "pages.ignore" in the folder above. The
// three files put inside the package hold a rule that would silence the finding, so exit code 1
// shows that none of them was read.
TEST_F(IgnoreFileTest, TheDefaultFileLiesBesideThePackageFolderNeverInsideIt) {
  const std::string rule = "missing-target page.html images/none.png\n";
  const std::string package = Package({{"page.html", "<!doctype html>\n<img src=\"images/none.png\">\n"},
                                       {"pages.ignore", rule},
                                       {".ignore", rule},
                                       {"package.ignore", rule}});
  CommandResult checked;
  nlohmann::json report = CheckJson(package, {}, checked);
  EXPECT_EQ(checked.exit_code, 1) << checked.Describe();
  EXPECT_EQ(report["ignore_file"], nullptr);
  EXPECT_EQ(report["silenced"], 0);
  EXPECT_EQ(Bundle(package).exit_code, 1);

  // Beside it, however the folder is named.
  Put("pages.ignore", rule);
  // The file's name comes from the folder meant and not from the text of the path. Taking the last
  // part of "pages/" or "pages/." as it stands would look for a file of another name or in another
  // place.
  for (const std::string& named : {package, package + "/", PathOf("pages/../pages"), PathOf("pages/.")}) {
    SCOPED_TRACE(named);
    report = CheckJson(named, {}, checked);
    EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
    EXPECT_EQ(report["silenced"], 1);
  }
  const CommandResult text = RunTool({"check", package});
  EXPECT_NE(text.out.find(": 0 errors, 0 warnings; 1 finding silenced by " + PathOf("pages.ignore") + ".\n"),
            std::string::npos)
      << text.out;
  CommandResult bundled = Bundle(package);
  EXPECT_EQ(bundled.exit_code, 0) << bundled.Describe();

  // Named, it is the only one read: the broken file beside is not.
  Put("pages.ignore", "broken\n");
  Put("elsewhere/accepted.ignore", rule);
  report = CheckJson(package, {"--ignore-file", PathOf("elsewhere/accepted.ignore")}, checked);
  EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
  EXPECT_EQ(report["ignore_file"], PathOf("elsewhere/accepted.ignore"));
  bundled = Bundle(package, {"--ignore-file", PathOf("elsewhere/accepted.ignore")});
  EXPECT_EQ(bundled.exit_code, 0) << bundled.Describe();

  // A named file that is not there fails both, as a missing file does; a default one is nothing.
  for (const std::string command : {"check", "bundle"}) {
    // The path is named but nothing was put there. Falling back to no rules would hide a mistyped
    // option.
    const CommandResult missing = command == "check" ? RunTool({"check", package, "--ignore-file", PathOf("none.ignore")})
                                                     : Bundle(package, {"--ignore-file", PathOf("none.ignore")});
    EXPECT_EQ(missing.exit_code, 2) << missing.Describe();
    // The broken pages.ignore still lies beside the package and would also end in exit code 2, so
    // the name in the message is what shows which file the tool went for.
    EXPECT_NE(missing.err.find(PathOf("none.ignore")), std::string::npos) << missing.err;
  }
}

// The ignore file is an input like the others: bundle neither writes over it nor, with
// --force, replaces the folder that holds it.
TEST_F(IgnoreFileTest, BundleNeverReplacesItsIgnoreFile) {
  const std::string package = Package({});
  Put("bare.exe", ProgramImage(true));
  Put("out/accepted.ignore", "letter-case **\n");
  // Run directly because the Bundle helper would first delete "out", and the ignore file in it
  // with that.
  const std::vector<std::string> bundle = {"bundle", package, "-o", PathOf("out"), "--code", "C-1", "--launcher", PathOf("bare.exe"),
                                           "--force", "--ignore-file", PathOf("out/accepted.ignore")};
  const CommandResult refused = RunTool(bundle);
  EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
  EXPECT_NE(refused.err.find(PathOf("out/accepted.ignore") + ", the ignore file, lies inside " + PathOf("out") +
                             ", which --force would replace"),
            std::string::npos)
      << refused.err;
  // The refusal has to come before anything is removed: the file is still there with its old
  // content.
  EXPECT_EQ(ReadFile(PathOf("out/accepted.ignore")), "letter-case **\n");
  Put("accepted.ignore", "letter-case **\n");
  std::vector<std::string> over = bundle;
  // The path is the last argument, so back() replaces the value of --ignore-file. With the file
  // now outside "out", the folder no longer stands in the way, and the clash left is the one with
  // --iso.
  over.back() = PathOf("accepted.ignore");
  over.insert(over.end(), {"--iso", PathOf("accepted.ignore")});
  const CommandResult written_over = RunTool(over);
  EXPECT_EQ(written_over.exit_code, 1) << written_over.Describe();
  EXPECT_NE(written_over.err.find(PathOf("accepted.ignore") + ", the image given with --iso, is the ignore file"),
            std::string::npos)
      << written_over.err;
  EXPECT_EQ(ReadFile(PathOf("accepted.ignore")), "letter-case **\n");
}

// A bundle's folder and its launcher are checked with the file beside the bundle's folder,
// not with one in it, which a disc of the folder would hold.
TEST_F(IgnoreFileTest, ABundlesFolderHasItsFileBesideIt) {
  const std::string rule = "missing-target page.html images/none.png\n";
  const std::string package = Package({{"page.html", "<!doctype html>\n<img src=\"images/none.png\">\n"}});
  Put("pages.ignore", rule);
  // The rule beside the source package is what lets this bundle be made, so the missing image goes
  // into it unmended and a later check can find it again.
  ASSERT_EQ(Bundle(package).exit_code, 0);
  // This lies beside "out/package", where a lookup by the inner folder would find it. It does not
  // parse, so reading it would give exit code 2 and not the 1 expected below.
  Put("out/package.ignore", "broken\n");
  CommandResult checked;
  for (const std::string& path : {PathOf("out"), PathOf("out/launcher.exe")}) {
    SCOPED_TRACE(path);
    nlohmann::json report = CheckJson(path, {}, checked);
    EXPECT_EQ(checked.exit_code, 1) << checked.Describe();
    // The report on a bundle holds the page check as a part of its own. The pages.ignore still
    // beside the source package has no effect here.
    EXPECT_EQ(report["page_check"]["ignore_file"], nullptr);
    Put("out.ignore", rule);
    report = CheckJson(path, {}, checked);
    EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
    EXPECT_EQ(report["page_check"]["ignore_file"], PathOf("out.ignore"));
    EXPECT_EQ(report["page_check"]["silenced"], 1);
    // Removed so that the second path also starts without a file.
    fs::remove(folder_ / "out.ignore");
  }
}

// Every form of the report, check's and bundle's, is made from the findings left.
TEST_F(IgnoreFileTest, EveryFormatShowsTheFindingsLeftAlone) {
  // The page has two faults and the rule takes one. The finding left must appear and keep the exit
  // code at 1, so a format that dropped everything would fail as well.
  const std::string package =
      Package({{"page.html", "<!doctype html>\n<img src=\"images/none.png\">\n<a href=\"gone.html\">x</a>\n"}});
  Put("pages.ignore", "missing-target page.html images/none.png\n");
  const std::string kept = "leads to gone.html, which is not in the package";
  const std::string silenced = "leads to images/none.png, which is not in the package";
  for (const std::string format : {"text", "json", "junit", "sarif", "github"}) {
    SCOPED_TRACE(format);
    // Each format is asked of both commands, which have to leave out the silenced finding in the
    // same way.
    for (const CommandResult& result : {RunTool({"check", package, "--format", format}), Bundle(package, {"--format", format})}) {
      EXPECT_EQ(result.exit_code, 1) << result.Describe();
      EXPECT_NE(result.out.find(kept), std::string::npos) << result.out;
      EXPECT_EQ(result.out.find(silenced), std::string::npos) << result.out;
    }
  }
}

// A rule that silenced nothing is told on stderr and fails nothing, --strict neither; one of
// a kind that the check did not look for is not told.
TEST_F(IgnoreFileTest, ARuleThatSilencedNothingIsToldAndFailsNoCheck) {
  // The letter-case finding on page.html and the unreachable orphan.html are what the first and
  // third rules silence. The start page links to other files, so that "unused-file **" has nothing
  // to find when it is looked for.
  const std::string package =
      Package({{"start.html", "<!doctype html>\n<link rel=\"stylesheet\" href=\"style.css\">\n<a href=\"guide.html\">g</a>\n"
                              "<a href=\"page.html\">p</a>\n<img src=\"images/two%20words.png\"><script src=\"app.js\"></script>\n"},
               {"page.html", "<!doctype html>\n<img src=\"images/logo.png\">\n"},
               {"orphan.html", "<!doctype html>\n"}});
  Put("pages.ignore",
      "letter-case page.html\nmissing-target gone.html\nunreachable-page orphan.html\nunused-file **\nbrowser-script **\n");
  CommandResult checked = RunTool({"check", package, "--strict"});
  EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
  EXPECT_EQ(checked.err, "launcher-pack: " + PathOf("pages.ignore") +
                             ":2: warning: the rule \"missing-target gone.html\" silenced nothing; correct it to name a "
                             "finding, or remove it.\n");
  nlohmann::json report = CheckJson(package, {"--strict", "--unused"}, checked);
  EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
  EXPECT_EQ(report["silenced"], 2);
  EXPECT_EQ(UnusedLines(report), (std::vector<std::int64_t>{2, 4}));
  EXPECT_EQ(report["unused_rules"][1]["rule"], "unused-file **");
  EXPECT_EQ(Count(checked.err, " silenced nothing;"), 2u) << checked.err;
}

}  // namespace
}  // namespace tool_test
