// launcher-pack check on a folder of pages: every kind of finding planted once, in a
// package that is otherwise clean, gives exactly that finding on its page and line.
#include <algorithm>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "planted_faults.h"
#include "program_image.h"
#include "tool_test_support.h"

namespace tool_test {
namespace {

bool OneLine(const std::string& text) { return !text.empty() && std::count(text.begin(), text.end(), '\n') == 1; }

class PageCheckTest : public ScratchFolder {
 protected:
  std::string Package(const Files& extra, const std::string& name = "pages") const {
    Files files = kCleanPackage;
    for (const auto& [file, bytes] : extra) files[file] = bytes;
    for (const auto& [file, bytes] : files) Put(name + "/" + file, bytes);
    return PathOf(name);
  }
};

// Each finding as "PAGE:LINE severity kind", from --json.
std::vector<std::string> Findings(const CommandResult& result) {
  std::vector<std::string> lines;
  const nlohmann::json report = nlohmann::json::parse(result.out);
  for (const nlohmann::json& finding : report["findings"]) {
    lines.push_back(finding["page"].get<std::string>() + ":" + std::to_string(finding["line"].get<int>()) + " " +
                    finding["severity"].get<std::string>() + " " + finding["kind"].get<std::string>());
  }
  return lines;
}

TEST_F(PageCheckTest, TheCleanPackageAndTheExampleGiveNoFinding) {
  for (const std::string& folder : {Package({}), std::string(LAUNCHER_SOURCE_DIR "/example/package")}) {
    SCOPED_TRACE(folder);
    const CommandResult checked = RunTool({"check", folder, "--strict"});
    EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
    EXPECT_TRUE(OneLine(checked.out)) << checked.out;
    EXPECT_NE(checked.out.find("0 errors, 0 warnings."), std::string::npos) << checked.out;
    EXPECT_EQ(checked.err, "");
  }
  const CommandResult unused = RunTool({"check", LAUNCHER_SOURCE_DIR "/example/package", "--unused", "--strict"});
  EXPECT_EQ(unused.exit_code, 0) << unused.Describe();
}

TEST_F(PageCheckTest, EachPlantedFaultGivesExactlyItsFinding) {
  for (const PlantedFault& row : PlantedFaults()) {
    SCOPED_TRACE(row.name);
    fs::remove_all(PathOf("pages"));
    const std::string folder = Package(row.files);
    std::vector<std::string> arguments = {"check", folder, "--json"};
    if (row.unused) arguments.push_back("--unused");
    const CommandResult checked = RunTool(arguments);
    EXPECT_EQ(checked.exit_code, row.finding.find(" error ") != std::string::npos ? 1 : 0) << checked.Describe();
    const std::vector<std::string> expected =
        row.finding.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.finding};
    EXPECT_EQ(Findings(checked), expected) << checked.out;
  }
}

TEST_F(PageCheckTest, EveryKindOfReferenceIsFollowed) {
  const std::vector<std::string> references = {
      "<a href=\"m1.html\">",          "<area href=\"m2.html\">",    "<img src=\"m3.png\">",
      "<img srcset=\"images/back.png 1x, m4.png 2x\">",             "<script src=\"m5.js\"></script>",
      "<link rel=\"icon\" href=\"m6.ico\">",                        "<link rel=\"preload\" href=\"m7.woff\">",
      "<iframe src=\"m8.html\"></iframe>", "<embed src=\"m9.swf\">",  "<object data=\"m10.svg\"></object>",
      "<video src=\"m11.mp4\" poster=\"images/back.png\"></video>", "<video poster=\"m12.png\"></video>",
      "<audio src=\"m13.mp3\"></audio>", "<picture><source srcset=\"m14.webp\"></picture>",
      "<video><source src=\"m15.webm\"><track src=\"m16.vtt\"></video>",
      "<style>p { background: url(m17.png) }</style>",              "<p style=\"background: url(m18.png)\">",
      "<meta http-equiv=\"refresh\" content=\"5;URL='m19.html'\">",
      "<img srcset=\"m20.png, images/back.png 2x\">",
  };
  std::string page = "<!doctype html>\n";
  std::vector<std::string> expected;
  for (std::size_t index = 0; index < references.size(); ++index) {
    page += references[index] + "\n";
    const std::size_t count = references[index].find("m15") != std::string::npos ? 2 : 1;
    for (std::size_t times = 0; times < count; ++times) {
      expected.push_back("page.html:" + std::to_string(index + 2) + " error missing-target");
    }
  }
  const CommandResult checked = RunTool({"check", Package({{"page.html", page}}), "--json"});
  EXPECT_EQ(checked.exit_code, 1) << checked.Describe();
  EXPECT_EQ(Findings(checked), expected) << checked.out;
}

TEST_F(PageCheckTest, ReferencesThatWorkFromADiscGiveNothing) {
  const std::string page =
      "<!doctype html>\n<meta charset=\"utf-8\">\n<p>caf\xC3\xA9\n"
      "<a href=\"guide.html#named\">name</a> <a href=\"./guide.html?tab=2#setup\">query</a>\n"
      "<a href=\" guide.html#se\ttup\n\">spaces and a tab, which a browser drops</a>\n"
      "<a href=\"sub/../guide.html\">dots</a> <a href=\"#top\">top</a> <a href=\"#\">empty</a> <a href=\"\">self</a>\n"
      "<a href=\"guide.html#TOP\">top in capitals</a> <a href=\"#Top\">and mixed</a>\n"
      "<img srcset=\"images/back.png, images/Logo.PNG 2x\">\n"
      "<img src=\"images/two%20words.png\"> <img src=\"  images/back.png  \">\n"
      "<a href=\"https://example.com/\">web</a> <a href=\"mailto:a@example.com\">mail</a>\n"
      "<a href=\"javascript:void(0)\">js</a> <img src=\"data:image/png;base64,AAAA\">\n"
      "<div style=\"background: url(#gradient)\"></div>\n"
      "<script type=\"text/template\" src=\"/not/loaded.html\"></script>\n"
      "<script>fetch('https://api.example.com/data')</script>\n"
      "<link rel=\"canonical\" href=\"file:///usr/share/doc/pages/page.html\">\n";
  // The longest path that a drive's root leaves room for: "X:\package\" and 229.
  const std::string longest = std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(23, 'c') + ".txt";
  const CommandResult checked =
      RunTool({"check",
               Package({{"page.html", page},
                        {"sub/based.html", "<base href=\"../images/\"><img src=\"back.png\">"},
                        {longest, "x"}}),
               "--json", "--strict"});
  EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
  EXPECT_EQ(Findings(checked), std::vector<std::string>{}) << checked.out;
}

TEST_F(PageCheckTest, TextLinesNameThePageTheLineAndWhatToDo) {
  const std::string folder = Package({{"page.html", "<!doctype html>\n<img src=\"images/logo.png\">\n<img src=\"x.png\">\n"}});
  const CommandResult checked = RunTool({"check", folder});
  EXPECT_EQ(checked.exit_code, 1) << checked.Describe();
  EXPECT_EQ(checked.out,
            folder + "/page.html:2: warning: \"images/logo.png\" leads to images/logo.png, which is named "
                     "images/Logo.PNG on the disc: that works on Windows, not where the disc is read with Rock Ridge "
                     "names; write the name as it is on the disc.\n" +
                folder + "/page.html:3: error: \"x.png\" leads to x.png, which is not in the package; copy it in, or "
                         "correct the reference.\n" +
                folder + ": 3 pages, 1 style sheet, 1 script, 8 references: 1 error, 1 warning.\n");
  const nlohmann::json json = nlohmann::json::parse(RunTool({"check", folder, "--json"}).out);
  EXPECT_EQ(json["passes"], false);
  EXPECT_EQ(json["errors"], 1);
  EXPECT_EQ(json["warnings"], 1);
  EXPECT_EQ(json["findings"][1], (nlohmann::json{{"page", "page.html"},
                                                 {"line", 3},
                                                 {"reference", "x.png"},
                                                 {"severity", "error"},
                                                 {"kind", "missing-target"},
                                                 {"reason", "\"x.png\" leads to x.png, which is not in the package; copy "
                                                            "it in, or correct the reference"}}));
}

// Findings about a file that is there under a name the browser or the launcher does not ask
// for: the words name the file that is there, and what to do.
TEST_F(PageCheckTest, AFileThatIsThereUnderAnotherNameIsNamed) {
  struct Row {
    const char* name;
    Files files;
    std::string line;
  };
  const std::vector<Row> rows = {
      {"a trailing slash after a page", {{"page.html", "<!doctype html>\n<a href=\"guide.html/\">x</a>\n"}},
       "/page.html:2: error: \"guide.html/\" ends with '/', so the browser asks for a folder guide.html, although "
       "guide.html is a file of the package; remove the '/' after the name.\n"},
      {"a trailing slash after an image in a folder",
       {{"page.html", "<!doctype html>\n<img src=\"images/back.png/\">\n"}},
       "/page.html:2: error: \"images/back.png/\" ends with '/', so the browser asks for a folder images/back.png, "
       "although images/back.png is a file of the package; remove the '/' after the name.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(PathOf("pages"));
    const std::string folder = Package(row.files);
    const CommandResult checked = RunTool({"check", folder});
    EXPECT_EQ(checked.exit_code, 1) << checked.Describe();
    EXPECT_NE(checked.out.find(folder + row.line), std::string::npos) << checked.out;
  }

  // The start page in other capitals, alone in its package.
  struct StartRow {
    const char* name;
    std::string file;
    std::string reason;
  };
  const std::vector<StartRow> start_rows = {
      {"no start page at all", "readme.txt", "the package has no start.html, the page the launcher opens; add it"},
      {"Start.html", "Start.html",
       "the package has no start.html, the page the launcher opens, but Start.html: Windows would open that, not a "
       "disc read with Rock Ridge names, and the launcher asks for start.html exactly; rename it start.html"},
      {"START.HTML", "START.HTML",
       "the package has no start.html, the page the launcher opens, but START.HTML: Windows would open that, not a "
       "disc read with Rock Ridge names, and the launcher asks for start.html exactly; rename it start.html"},
  };
  for (const StartRow& row : start_rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(PathOf("pages"));
    Put("pages/" + row.file, "<!doctype html>\n<title>start</title>\n");
    const CommandResult checked = RunTool({"check", PathOf("pages"), "--json"});
    EXPECT_EQ(checked.exit_code, 1) << checked.Describe();
    const nlohmann::json json = nlohmann::json::parse(checked.out);
    const nlohmann::json finding = {{"page", "start.html"}, {"line", 0},         {"reference", ""},
                                    {"severity", "error"},  {"kind", "no-start-page"}, {"reason", row.reason}};
    EXPECT_EQ(json["findings"], nlohmann::json::array({finding})) << checked.out;
    const CommandResult text = RunTool({"check", PathOf("pages")});
    EXPECT_NE(text.out.find(PathOf("pages") + "/start.html: error: " + row.reason + ".\n"), std::string::npos)
        << text.out;
  }
}

TEST_F(PageCheckTest, ExitCodesFollowTheWorstFinding) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    int exit_code;
  };
  const std::string clean = Package({});
  const std::string warned = Package({{"page.html", "<img src=\"images/logo.png\">"}}, "warned");
  const std::string failed = Package({{"page.html", "<img src=\"none.png\">"}}, "failed");
  Put("no-start/page.html", "<p>");
  const std::vector<Row> rows = {
      {"clean", {"check", clean}, 0},
      {"clean, strict", {"check", clean, "--strict"}, 0},
      {"a warning", {"check", warned}, 0},
      {"a warning, strict", {"check", warned, "--strict"}, 1},
      {"an error", {"check", failed}, 1},
      {"no start.html", {"check", PathOf("no-start")}, 1},
      {"no such folder", {"check", PathOf("missing/")}, 2},
      {"an unknown option", {"check", clean, "--everything"}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CommandResult checked = RunTool(row.arguments);
    EXPECT_EQ(checked.exit_code, row.exit_code) << checked.Describe();
  }
}

TEST_F(PageCheckTest, UnusedListsUnreachablePagesAndUnreferencedFiles) {
  // A page that only a frame shows is reached as much as a linked one.
  const std::string folder =
      Package({{"start.html", kCleanPackage.at("start.html") + "<iframe src=\"framed.html\"></iframe>\n"},
               {"framed.html", "<frameset><frame src=\"inner.html\"></frameset>"},
               {"inner.html", "<p>inner"},
               {"orphan.html", "<a href=\"start.html\">"},
               {"images/spare.png", "png"}});
  const CommandResult checked = RunTool({"check", folder, "--unused", "--json"});
  EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
  EXPECT_EQ(Findings(checked), (std::vector<std::string>{"app.js:0 warning unused-file",
                                                         "images/spare.png:0 warning unused-file",
                                                         "images/two words.png:0 warning unused-file",
                                                         "orphan.html:0 warning unreachable-page"}))
      << checked.out;
}

TEST_F(PageCheckTest, CheckingALauncherChecksThePackageBesideIt) {
  const std::string bare = Put("bare.exe", ProgramImage(true));
  Package({{"page.html", "<a href=\"guide.html#nowhere\">"}}, "disc/package");
  ASSERT_EQ(RunTool({"pack", bare, "-o", PathOf("disc/launcher.exe"), "--code", "C-1"}).exit_code, 0);

  const CommandResult checked = RunTool({"check", PathOf("disc/launcher.exe")});
  EXPECT_EQ(checked.exit_code, 1) << checked.Describe();
  EXPECT_NE(checked.out.find("the launcher opens"), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find(PathOf("disc/package") + "/page.html:1: error: \"guide.html#nowhere\""), std::string::npos)
      << checked.out;

  const nlohmann::json json = nlohmann::json::parse(RunTool({"check", PathOf("disc/launcher.exe"), "--json"}).out);
  EXPECT_EQ(json["passes"], false);
  EXPECT_EQ(json["start_page"]["exists"], true);
  EXPECT_EQ(json["page_check"]["findings"][0]["kind"], "missing-fragment");

  // The folder that holds them is checked as its launcher, and says so.
  const CommandResult folder = RunTool({"check", PathOf("disc")});
  EXPECT_EQ(folder.exit_code, 1) << folder.Describe();
  EXPECT_EQ(folder.out, PathOf("disc") + ": a bundle's folder: checking " + PathOf("disc/launcher.exe") + ".\n" +
                            checked.out);
  EXPECT_EQ(folder.err, checked.err);
  EXPECT_EQ(nlohmann::json::parse(RunTool({"check", PathOf("disc"), "--json"}).out), json);

  // A folder of pages that also holds a launcher.exe and a package folder is still a
  // folder of pages: its own start.html says so.
  Package({{"launcher.exe", "pages of a site about launchers"}, {"package/notes.txt", "x"}}, "site");
  const CommandResult pages = RunTool({"check", PathOf("site"), "--json"});
  EXPECT_EQ(pages.exit_code, 0) << pages.Describe();
  EXPECT_EQ(nlohmann::json::parse(pages.out)["package"], PathOf("site")) << pages.out;
}

// Headless Chromium, as a user's Chromium-based browser opens the disc's pages.
class BrowserCheckTest : public PageCheckTest {
 protected:
  // A temporary folder of the test's own, for the tool's TMPDIR: short, since Chromium's
  // socket path, which lies in it, may not pass 107 bytes.
  void SetUp() override {
    PageCheckTest::SetUp();
    std::string pattern = (fs::temp_directory_path() / "lp-tmp.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot create a folder " << pattern;
    temporary_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!temporary_.empty()) fs::remove_all(temporary_, ignored);
    PageCheckTest::TearDown();
  }

  std::vector<std::string> LeftInTemporary() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temporary_)) names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path temporary_;
};

TEST_F(BrowserCheckTest, ReportsConsoleErrorsAndPagesThatNeverFinish) {
  const std::string folder = Package({
      {"start.html",
       "<!doctype html>\n<a href=\"throws.html\">1</a>\n<a href=\"module.html\">2</a>\n<a href=\"forever.html\">3</a>\n"
       "<iframe src=\"framed.html\"></iframe>\n"},
      {"throws.html", "<!doctype html>\n<title>throws</title>\n<script>\nthrow new Error(\"planted\");\n</script>\n"},
      {"module.html", "<!doctype html>\n<script type=\"module\" src=\"app.js\"></script>\n"},
      {"forever.html", "<!doctype html>\n<script>\nfor (;;) {}\n</script>\n"},
      // Breaks only when opened on its own, so that only its own run can tell it.
      {"framed.html", "<!doctype html>\n<script>\nif (window === window.top) throw new Error(\"planted\");\n</script>\n"},
  });
  // A home of the test's own, where Chromium would keep what outlives a run.
  fs::create_directories(PathOf("home"));
  CommandOptions options;
  options.environment = {{"TMPDIR", temporary_.string()},
                         {"HOME", PathOf("home")},
                         {"XDG_CONFIG_HOME", PathOf("home/.config")},
                         {"XDG_CACHE_HOME", PathOf("home/.cache")}};
  const CommandResult checked = RunTool({"check", folder, "--browser", "--json"}, options);
  EXPECT_EQ(checked.exit_code, 1) << checked.Describe();
  const nlohmann::json findings = nlohmann::json::parse(checked.out)["findings"];
  std::vector<std::string> seen;
  for (const nlohmann::json& finding : findings) {
    const std::string reason = finding["reason"];
    // Chromium gives the blocked load line 0 or 1, from one run to the next.
    const bool blocked = reason.find("blocked by CORS policy") != std::string::npos;
    seen.push_back(finding["page"].get<std::string>() + (blocked ? "" : ":" + std::to_string(finding["line"].get<int>())) +
                   " " + finding["kind"].get<std::string>() +
                   (blocked ? " cors" : reason.find("planted") != std::string::npos ? " planted" : ""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"forever.html:0 browser-timeout", "framed.html:3 browser-console planted",
                                            "module.html browser-console cors", "module.html:2 module-script",
                                            "throws.html:4 browser-console planted"}))
      << checked.out;
  // Every run's profile is gone, the one ended on time-out too, and nothing of Chromium's is
  // left in the home folder: no run meets another, or the user's own browser.
  EXPECT_EQ(LeftInTemporary(), std::vector<std::string>{});
  std::vector<std::string> in_home;
  for (const auto& entry : fs::recursive_directory_iterator(PathOf("home"))) in_home.push_back(entry.path().string());
  EXPECT_EQ(in_home, std::vector<std::string>{});
}

TEST_F(BrowserCheckTest, AChromiumThatEndsWithoutShowingThePageFailsTheCheck) {
  struct Row {
    const char* name;
    std::string script;
    std::string said;
  };
  const std::vector<Row> rows = {
      {"it will not start",
       "echo '[9:9:0101/000000.000000:FATAL:process_singleton_posix.cc:315] Socket path too long: /tmp/x.' >&2\n"
       "exit 134\n",
       "(exit status 134: Socket path too long: /tmp/x)"},
      {"it crashes", "kill -SEGV $$\n", "(signal 11)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // start.html alone is reached, so that the first run is the one that fails.
    const std::string folder = Package({{"start.html", "<!doctype html>\n<p>alone\n"}});
    const CommandResult checked = RunTool({"check", folder, "--browser"}, WithProgram("chromium", row.script));
    EXPECT_EQ(checked.exit_code, 2) << checked.Describe();
    EXPECT_NE(checked.err.find("headless Chromium ended without showing start.html " + row.said + "."), std::string::npos)
        << checked.err;
    EXPECT_EQ(checked.out, "");
  }
}

TEST_F(BrowserCheckTest, WithoutChromiumSaysSoAndExits2) {
  CommandOptions no_chromium;
  no_chromium.path = "/nonexistent";
  const CommandResult checked = RunTool({"check", Package({}), "--browser"}, no_chromium);
  EXPECT_EQ(checked.exit_code, 2) << checked.Describe();
  EXPECT_NE(checked.err.find("no chromium on PATH"), std::string::npos) << checked.err;
  EXPECT_EQ(checked.out, "");
}

}  // namespace
}  // namespace tool_test
