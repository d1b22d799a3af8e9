// launcher-pack check on a folder of pages: every kind of finding planted once, in a
// package that is otherwise clean, gives exactly that finding on its page and line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "planted_faults.h"
#include "program_image.h"
#include "run_program.h"
#include "tool_test_support.h"
#include "websocket.h"

namespace tool_test {
namespace {

bool OneLine(const std::string& text) { return !text.empty() && std::count(text.begin(), text.end(), '\n') == 1; }

class PageCheckTest : public ScratchFolder {};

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
// A TCP socket on a loopback port that the system chooses, listened on when `listening`;
// -1 (and a failure of the test) when there is none. Bound but not listened on, the port
// refuses every connection at once, and nothing else takes it while the socket is open.
int LoopbackSocket(bool listening, int* port) {
  const int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (socket_fd < 0 || bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listening && listen(socket_fd, 1) != 0) ||
      getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ADD_FAILURE() << "cannot open a loopback port";
    if (socket_fd >= 0) close(socket_fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return socket_fd;
}

// A loopback port that refuses every connection at once.
class RefusingPort {
 public:
  RefusingPort() : socket_(LoopbackSocket(false, &port_)) {}
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  ~RefusingPort() {
    if (socket_ >= 0) close(socket_);
  }
  int port() const { return port_; }

 private:
  int port_ = 0;
  int socket_ = -1;
};

class BrowserCheckTest : public PageCheckTest {
 protected:
  // A temporary folder of the test's own, for the tool's TMPDIR: short, since Chromium's
  // socket path, which lies in it, may not pass 107 bytes.
  void SetUp() override {
    PageCheckTest::SetUp();
    std::string pattern = (fs::temp_directory_path() / "lp-tmp.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot create a folder " << pattern;
    temporary_ = pattern;
    // Run as root, the tool runs the browser as an unprivileged user, who must reach the
    // pages and the profile, as on a publisher's machine.
    fs::permissions(temporary_, fs::perms(0755));
    fs::permissions(PathOf("."), fs::perms(0755));
  }
  void TearDown() override {
    std::error_code ignored;
    if (!temporary_.empty()) fs::remove_all(temporary_, ignored);
    PageCheckTest::TearDown();
  }

  // Fake programs that the browser's unprivileged user may run too.
  CommandOptions Runnable(CommandOptions options) const {
    fs::permissions(PathOf("bin"), fs::perms(0755));
    for (const auto& entry : fs::directory_iterator(PathOf("bin"))) fs::permissions(entry.path(), fs::perms(0755));
    return options;
  }

  std::vector<std::string> LeftInTemporary() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temporary_)) names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path temporary_;
};

// The browser's findings of a run, "page:line kind" each (with " engine" after it when
// `engines`), and the reasons by page.
std::vector<std::string> BrowserFindings(const std::string& out, std::map<std::string, std::string>* reasons = nullptr,
                                         bool engines = false) {
  std::vector<std::string> seen;
  const nlohmann::json report = nlohmann::json::parse(out);
  for (const nlohmann::json& finding : report["findings"]) {
    const std::string kind = finding["kind"];
    const std::string page = finding["page"];
    const std::string reason = finding["reason"];
    // The page check names network loads that the pages write; the browser, those it refused.
    if (!kind.starts_with("browser-") && reason.find("the check refused") == std::string::npos) continue;
    seen.push_back(page + ":" + std::to_string(finding["line"].get<int>()) + " " + kind +
                   (engines ? " " + finding.value("engine", std::string("none")) : ""));
    if (reasons != nullptr) (*reasons)[page] += reason + "\n";
  }
  std::sort(seen.begin(), seen.end());
  return seen;
}

// The processes whose command line names `folder`, and `also` where it is given; with
// `environment`, those whose environment names it too: the browser sets its helpers'
// TMPDIR and HOME to its profile, which their command lines need not name.
std::vector<std::string> ProcessesNaming(const fs::path& folder, const std::string& also = "", bool environment = false) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    for (const char* file : {"cmdline", "environ"}) {
      if (!environment && std::string(file) == "environ") continue;
      // Read with the system's calls: a process may end while it is read, which fails the
      // read (ESRCH), and a stream's buffer throws on that.
      const int descriptor = open((entry.path() / file).c_str(), O_RDONLY | O_CLOEXEC);
      if (descriptor < 0) continue;
      std::string line;
      char buffer[4096];
      for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;) {
        line.append(buffer, static_cast<std::size_t>(got));
      }
      close(descriptor);
      if (line.find(folder.string()) != std::string::npos && line.find(also) != std::string::npos) {
        found.push_back(entry.path().filename().string());
        break;
      }
    }
  }
  return found;
}

// Each program that runs Chromium for the check, as a publisher may have it: its headless
// shell, which the check takes first, and the browser itself.
class BrowserCheckOfEachChromiumTest : public BrowserCheckTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BrowserCheckOfEachChromiumTest, ReportsWhatBreaksInThePagesAndNothingElseInBothEngines) {
  const std::optional<fs::path> chromium = launcher_pack::FindOnPath(GetParam());
  if (!chromium) GTEST_SKIP() << GetParam() << " is not installed";
  const bool shell = std::string_view(GetParam()) == "chromium-headless-shell";
  const std::string folder = Package({
      {"start.html",
       "<!doctype html>\n<a href=\"throws.html\">1</a> <a href=\"module.html\">2</a> <a href=\"forever.html\">3</a>\n"
       "<a href=\"dialogs.html\">4</a> <a href=\"goes.html\">5</a> <a href=\"use.html\">6</a>\n"
       "<a href=\"worker.html\">7</a> <a href=\"fetch.html\">8</a> <a href=\"network.html\">9</a>\n"
       "<a href=\"hints.html\">10</a> <a href=\"outside.html\">11</a>\n<iframe src=\"framed.html\"></iframe>\n"},
      {"throws.html", "<!doctype html>\n<title>throws</title>\n<script>\nthrow new Error(\"planted\");\n</script>\n"},
      {"module.html", "<!doctype html>\n<script type=\"module\" src=\"app.js\"></script>\n"},
      {"app.js", "export const x = 1;\n"},
      {"forever.html", "<!doctype html>\n<script>\nfor (;;) {}\n</script>\n"},
      // Works in a browser: a user answers, and the page goes on.
      {"dialogs.html",
       "<!doctype html>\n<script>\nalert(\"hi\");\nif (!confirm(\"go on?\")) throw new Error(\"refused\");\n"
       "prompt(\"name\", \"x\");\nonbeforeunload = () => \"stay\";\n</script>\n"},
      {"goes.html", "<!doctype html>\n<script>\nlocation.href = \"gone.html\";\n</script>\n"},
      {"use.html", "<!doctype html>\n<p>icon\n<svg><use href=\"icons.svg#a\"></use></svg>\n"},
      {"icons.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><symbol id=\"a\"><rect width=\"5\" height=\"5\"/></symbol></svg>\n"},
      {"worker.html", "<!doctype html>\n<script>\nnew Worker(\"w.js\");\n</script>\n"},
      {"w.js", "postMessage(1);\n"},
      {"fetch.html", "<!doctype html>\n<script>\nfetch(\"data.json\").then((r) => r.text());\n</script>\n"},
      {"data.json", "{}\n"},
      {"network.html", "<!doctype html>\n<img src=\"http://192.0.2.1/x.png\">\n<script src=\"https://example.com/a.js\"></script>\n"},
      // Firefox has no client hints, which Chromium gives pages from a disc too.
      {"hints.html", "<!doctype html>\n<script>\ndocument.title = navigator.userAgentData.platform;\n</script>\n"},
      // Works on this machine, where the script beside the package is; from a disc it is not there.
      {"outside.html", "<!doctype html>\n<p>beside\n<script src=\"../beside.js\"></script>\n"},
      // Breaks only when opened on its own, so that only its own tab can tell it.
      {"framed.html", "<!doctype html>\n<script>\nif (window === window.top) throw new Error(\"planted\");\n</script>\n"},
  });
  std::ofstream(fs::path(folder).parent_path() / "beside.js") << "document.title = \"beside\";\n";
  // A home of the test's own, where Chromium would keep what outlives a run.
  fs::create_directories(PathOf("home"));
  CommandOptions options;
  options.environment = {{"TMPDIR", temporary_.string()},
                         {"HOME", PathOf("home")},
                         {"XDG_CONFIG_HOME", PathOf("home/.config")},
                         {"XDG_CACHE_HOME", PathOf("home/.cache")}};
  // First on PATH, the one program.
  fs::create_directories(PathOf("chromium-bin"));
  fs::create_symlink(*chromium, fs::path(PathOf("chromium-bin")) / GetParam());
  options.path = PathOf("chromium-bin") + ":" + std::getenv("PATH");
  const CommandResult checked = RunTool({"check", folder, "--browser=chromium,firefox", "--json"}, options);
  EXPECT_EQ(checked.exit_code, 1) << checked.Describe();
  std::map<std::string, std::string> reasons;
  // One finding for each fault in each engine that sees it, at its line where the engine
  // gives one; the page that loops forever holds up no other, and the dialogs are answered.
  // Firefox loads a module script, a worker, a fetch and an <svg><use> of a file beside the
  // page, which Chromium blocks; it tells nothing of a load from file:, and Firefox asks
  // for an image of http: by https:, as a page from a disc is a secure one.
  EXPECT_EQ(BrowserFindings(checked.out, &reasons, true),
            (std::vector<std::string>{
                // The shell makes no request of a fetch from file: and says so itself.
                shell ? "fetch.html:3 browser-console chromium" : "fetch.html:3 browser-load chromium",
                "forever.html:0 browser-timeout chromium",
                "forever.html:0 browser-timeout firefox", "framed.html:3 browser-script chromium",
                "framed.html:3 browser-script firefox", "goes.html:0 browser-navigation firefox",
                "goes.html:3 browser-navigation chromium", "hints.html:3 browser-script firefox",
                "module.html:2 browser-load chromium", "network.html:0 network-resource firefox",
                "network.html:0 network-resource firefox", "network.html:2 network-resource chromium",
                "network.html:3 network-resource chromium", "outside.html:3 leaves-package chromium",
                "throws.html:4 browser-script chromium",
                "throws.html:4 browser-script firefox", "use.html:3 browser-load chromium",
                "worker.html:3 browser-script chromium"}))
      << checked.out;
  EXPECT_NE(reasons["hints.html"].find("in Firefox, an uncaught exception: \"TypeError: can't access property "
                                       "\\\"platform\\\", navigator.userAgentData is undefined\"; the page breaks there for "
                                       "the user too: mend the script or the load it names; only in Firefox: Chromium "
                                       "shows this page without a fault"),
            std::string::npos)
      << reasons["hints.html"];
  EXPECT_NE(reasons["fetch.html"].find("; only in Chromium: Firefox shows this page without a fault"), std::string::npos)
      << reasons["fetch.html"];
  EXPECT_EQ(reasons["throws.html"].find("only in"), std::string::npos) << reasons["throws.html"];
  // Chromium is kept to the package folder, as a disc keeps a user's browser; Firefox cannot
  // be, so that it loads what happens to be beside the package, which is no difference.
  EXPECT_EQ(reasons["outside.html"], "in Chromium, the page loads file://" + fs::path(folder).parent_path().string() +
                                         "/beside.js, which is not in the package folder: from the disc it would not "
                                         "load, and the check refused it; copy the file into the package and refer to "
                                         "it there\n")
      << reasons["outside.html"];
  EXPECT_NE(reasons["throws.html"].find("in Firefox, an uncaught exception: \"Error: planted\""), std::string::npos)
      << reasons["throws.html"];
  EXPECT_NE(reasons["goes.html"].find("in Firefox, the page goes to file://" + folder + "/gone.html" +
                                      ", which does not load (fileNotFound)"),
            std::string::npos)
      << reasons["goes.html"];
  EXPECT_NE(reasons["network.html"].find("in Firefox, the page loads https://192.0.2.1/x.png, which the check refused"),
            std::string::npos)
      << reasons["network.html"];
  EXPECT_NE(reasons["forever.html"].find("in headless Firefox after 10 s"), std::string::npos) << reasons["forever.html"];
  EXPECT_NE(reasons["throws.html"].find("planted"), std::string::npos) << reasons["throws.html"];
  EXPECT_NE(reasons["fetch.html"].find(shell ? "\"Fetch API cannot load file://" + folder + "/data.json. URL scheme"
                                             : "data.json fails: Access to fetch at"),
            std::string::npos)
      << reasons["fetch.html"];
  EXPECT_NE(reasons["fetch.html"].find("and the script then throws \"TypeError: Failed to fetch\""), std::string::npos)
      << reasons["fetch.html"];
  EXPECT_NE(reasons["goes.html"].find("gone.html, which does not load (net::ERR_FILE_NOT_FOUND)"), std::string::npos)
      << reasons["goes.html"];
  EXPECT_NE(reasons["use.html"].find("icons.svg"), std::string::npos) << reasons["use.html"];
  EXPECT_NE(reasons["network.html"].find("http://192.0.2.1/x.png"), std::string::npos) << reasons["network.html"];
  // Every run's profile is gone, and every process of the browser; nothing of Chromium's is
  // left in the home folder: no run meets another, or the user's own browser.
  EXPECT_EQ(LeftInTemporary(), std::vector<std::string>{});
  EXPECT_EQ(ProcessesNaming(temporary_, "", true), std::vector<std::string>{});
  std::vector<std::string> in_home;
  for (const auto& entry : fs::recursive_directory_iterator(PathOf("home"))) in_home.push_back(entry.path().string());
  EXPECT_EQ(in_home, std::vector<std::string>{});

  // --online lets the loads go out: what fails then is the network, not the check. The load
  // goes to a loopback port that is bound but not listened on, which refuses it at once: an
  // address of the internet would hang or fail as this machine's network happens to treat it.
  const RefusingPort refusing;
  const std::string url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x.png";
  const std::string online_folder =
      Package({{"start.html", "<!doctype html>\n<img src=\"" + url + "\">\n"}}, "online");
  const CommandResult online =
      RunTool({"check", online_folder, "--browser=chromium,firefox", "--json", "--online"}, options);
  EXPECT_EQ(online.exit_code, 1) << online.Describe();
  EXPECT_EQ(BrowserFindings(online.out, nullptr, true),
            (std::vector<std::string>{"start.html:0 browser-load firefox", "start.html:2 browser-load chromium"}))
      << online.out;
  EXPECT_NE(online.out.find("in Chromium, the load of " + url + " fails: net::ERR_CONNECTION_REFUSED"), std::string::npos)
      << online.out;
  EXPECT_NE(online.out.find("in Firefox, the load of " + url + " fails: NS_ERROR_CONNECTION_REFUSED"), std::string::npos)
      << online.out;
  EXPECT_EQ(LeftInTemporary(), std::vector<std::string>{});
  EXPECT_EQ(ProcessesNaming(temporary_, "", true), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Programs, BrowserCheckOfEachChromiumTest,
                         ::testing::Values("chromium-headless-shell", "chromium"),
                         [](const ::testing::TestParamInfo<const char*>& program) {
                           return std::string(program.param) == "chromium" ? "Chromium" : "HeadlessShell";
                         });

// A package of `count` pages that start.html links, each made by `page` from its number.
template <typename MakePage>
Files ManyPages(std::size_t count, const MakePage& page) {
  Files files;
  std::string start = "<!doctype html>\n";
  for (std::size_t at = 0; at < count; ++at) {
    const std::string name = "p" + std::to_string(at) + ".html";
    start += "<a href=\"" + name + "\">" + std::to_string(at) + "</a>\n";
    files[name] = page(at);
  }
  files["start.html"] = start;
  return files;
}

// Enough pages for several browsers, where the machine has the cores for them: each page is
// shown once, by one of them, and its own finding is at its own page.
TEST_F(BrowserCheckTest, ManyPagesAreSharedOutAndEachIsShownOnce) {
  constexpr std::size_t kPages = 240;
  const std::string folder = Package(ManyPages(kPages, [](std::size_t at) {
    return "<!doctype html>\n<script>\nthrow new Error(\"planted " + std::to_string(at) + "\");\n</script>\n";
  }));
  CommandOptions options;
  options.environment = {{"TMPDIR", temporary_.string()}};
  const CommandResult checked = RunTool({"check", folder, "--browser=chromium", "--json"}, options);
  EXPECT_EQ(checked.exit_code, 1) << checked.Describe();
  std::map<std::string, std::string> reasons;
  const std::vector<std::string> found = BrowserFindings(checked.out, &reasons);
  EXPECT_EQ(found.size(), kPages) << checked.out;
  for (std::size_t at = 0; at < kPages; ++at) {
    const std::string page = "p" + std::to_string(at) + ".html";
    EXPECT_NE(reasons[page].find("\"Error: planted " + std::to_string(at) + "\""), std::string::npos)
        << page << ": " << reasons[page];
  }
  EXPECT_EQ(LeftInTemporary(), std::vector<std::string>{});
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
    const CommandResult checked = RunTool({"check", folder, "--browser"}, Runnable(WithProgram("chromium", row.script)));
    EXPECT_EQ(checked.exit_code, 2) << checked.Describe();
    EXPECT_NE(checked.err.find("headless Chromium ended in the middle of the check " + row.said + "."), std::string::npos)
        << checked.err;
    EXPECT_EQ(checked.out, "");
  }
}

TEST_F(BrowserCheckTest, AChromiumThatNeverAnswersFailsTheCheckInsteadOfHoldingIt) {
  const std::string folder = Package({{"start.html", "<!doctype html>\n<p>alone\n"}});
  // It keeps its end of the pipe open, and says nothing.
  const CommandResult checked =
      RunTool({"check", folder, "--browser"}, Runnable(WithProgram("chromium", "exec sleep 600\n")));
  EXPECT_EQ(checked.exit_code, 2) << checked.Describe();
  EXPECT_NE(checked.err.find(" did not answer the check within 10 s, and was ended; is "), std::string::npos)
      << checked.err;
  EXPECT_EQ(checked.out, "");
}

// On a terminal, the progress line counts the pages the browser is done with: one is, while
// the other still runs its script.
TEST_F(BrowserCheckTest, OnATerminalTheProgressLineCountsThePagesOpened) {
  const std::string folder = Package({
      {"start.html", "<!doctype html>\n<a href=\"slow.html\">slow</a>\n"},
      {"slow.html", "<!doctype html>\n<script>\nfor (const end = Date.now() + 2000; Date.now() < end;) {}\n</script>\n"},
  });
  fs::create_directories(PathOf("home"));
  CommandOptions options;
  options.environment = {{"TMPDIR", temporary_.string()}, {"HOME", PathOf("home")}};
  options.terminal = Terminal::kStderr;
  const CommandResult shown = RunTool({"check", folder, "--browser=chromium"}, options);
  EXPECT_EQ(shown.exit_code, 0) << shown.Describe();
  EXPECT_NE(shown.terminal.find("\rlauncher-pack: opening the pages in Chromium, 1 of 2 pages, "), std::string::npos)
      << shown.terminal;
  EXPECT_TRUE(ScreenAfter(shown.terminal).AtFreshLine()) << shown.terminal;
  options.terminal = Terminal::kNone;
  const CommandResult redirected = RunTool({"check", folder, "--browser=chromium"}, options);
  EXPECT_EQ(redirected.exit_code, 0) << redirected.Describe();
  EXPECT_EQ(redirected.err, "");
  EXPECT_EQ(shown.out, redirected.out);
}

TEST_F(BrowserCheckTest, AsRootPagesTheBrowsersUserCannotReadAreSaidPlainlyAndTheSandboxStays) {
  if (geteuid() != 0) GTEST_SKIP() << "the browser runs as the tool's own user";
  const std::string folder = Package({{"start.html", "<!doctype html>\n<p>alone\n"}});
  // A fake Chromium that says how it was started, and as whom.
  fs::create_directories(PathOf("said"));
  fs::permissions(PathOf("said"), fs::perms(0777));
  const CommandOptions seen =
      Runnable(WithProgram("chromium", "echo \"$(id -u) $*\" > " + PathOf("said/started") + "\nexit 3\n"));
  const CommandResult started = RunTool({"check", folder, "--browser"}, seen);
  EXPECT_EQ(started.exit_code, 2) << started.Describe();
  std::ifstream said(PathOf("said/started"));
  const std::string line((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(line.empty()) << started.Describe();
  EXPECT_FALSE(line.starts_with("0 ")) << line;
  EXPECT_EQ(line.find("--no-sandbox"), std::string::npos) << line;
  EXPECT_NE(line.find("--remote-debugging-pipe"), std::string::npos) << line;
  // Firefox too, which has no sandbox to lose by an option, runs as that user.
  fs::remove(PathOf("said/started"));
  const CommandResult firefox = RunTool(
      {"check", folder, "--browser=firefox"},
      Runnable(WithProgram("firefox-esr", "echo \"$(id -u) $*\" > " + PathOf("said/started") + "\nexit 3\n")));
  EXPECT_EQ(firefox.exit_code, 2) << firefox.Describe();
  EXPECT_NE(firefox.err.find("headless Firefox ended before the check could begin (exit status 3)"), std::string::npos)
      << firefox.err;
  const std::string firefox_line = ReadFile(PathOf("said/started"));
  EXPECT_FALSE(firefox_line.starts_with("0 ")) << firefox_line;
  EXPECT_NE(firefox_line.find("--headless --no-remote --remote-debugging-port=0 --profile /"), std::string::npos)
      << firefox_line;

  fs::permissions(folder, fs::perms(0700));
  for (const char* option : {"--browser=chromium", "--browser=firefox"}) {
    SCOPED_TRACE(option);
    const CommandResult refused = RunTool({"check", folder, option});
    EXPECT_EQ(refused.exit_code, 2) << refused.Describe();
    EXPECT_NE(refused.err.find(" runs as the user nobody to keep its sandbox, and nobody cannot read " + folder),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("chmod -R a+rX"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
  }
}

TEST_F(BrowserCheckTest, ATerminatedCheckLeavesNoBrowserAndNoProfile) {
  const std::string folder = Package({{"start.html", "<!doctype html>\n<script>\nfor (;;) {}\n</script>\n"}});
  const std::string tool = ToolPath();
  const std::string tmpdir = "TMPDIR=" + temporary_.string();
  struct Row {
    const char* option;
    const char* browsers_own;  // a word of the browser's own command line, which the tool's has not
  };
  for (const Row& row : {Row{"--browser=chromium", "--remote-debugging-pipe"},
                         Row{"--browser=firefox", "--remote-debugging-port"}}) {
    SCOPED_TRACE(row.option);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      putenv(const_cast<char*>(tmpdir.c_str()));
      execl(tool.c_str(), tool.c_str(), "check", folder.c_str(), row.option, static_cast<char*>(nullptr));
      _exit(127);
    }
    // Until the browser itself runs: it names its profile, in the tool's TMPDIR, and its
    // protocol. The tool names the folder too, and so does the child it forks until that
    // child has become the browser: only the browser's own command line says it runs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ProcessesNaming(temporary_, row.browsers_own).empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(ProcessesNaming(temporary_, row.browsers_own).empty()) << "the browser never ran";
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(ProcessesNaming(temporary_, "", true), std::vector<std::string>{});
    EXPECT_EQ(LeftInTemporary(), std::vector<std::string>{});
  }
}

// A stand-in for Firefox's protocol on a loopback port that the system chooses: it takes one
// connection, opens its WebSocket, and answers each message as `answer` says (nothing where
// it gives null), until the check closes the connection; `asked` gets each method.
class FakeBidiServer {
 public:
  explicit FakeBidiServer(std::function<nlohmann::json(const nlohmann::json&)> answer) : answer_(std::move(answer)) {
    listener_ = LoopbackSocket(true, &port_);
    if (listener_ < 0) return;
    server_ = std::thread([this] { Serve(); });
  }
  ~FakeBidiServer() {
    shutdown(listener_, SHUT_RDWR);
    if (server_.joinable()) server_.join();
    close(listener_);
  }
  int port() const { return port_; }
  // The methods the check sent, once it has closed the connection.
  std::vector<std::string> Asked() {
    if (server_.joinable()) server_.join();
    return asked_;
  }

 private:
  void Serve() {
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    std::string got;
    char buffer[4096];
    auto receive = [&] {
      const ssize_t read_now = read(connection, buffer, sizeof buffer);
      if (read_now > 0) got.append(buffer, static_cast<std::size_t>(read_now));
      return read_now > 0;
    };
    while (got.find("\r\n\r\n") == std::string::npos && receive()) {
    }
    const std::size_t key_at = got.find("Sec-WebSocket-Key: ") + 19;
    const std::string key = got.substr(key_at, got.find("\r\n", key_at) - key_at);
    got.erase(0, got.find("\r\n\r\n") + 4);
    const std::string opened = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Accept: " + launcher_pack::websocket::AcceptFor(key) + "\r\n\r\n";
    [[maybe_unused]] ssize_t ignored = write(connection, opened.data(), opened.size());
    // Masked text frames of under 65536 bytes each: a head, a mask and a payload.
    for (;;) {
      while (got.size() < 4 && receive()) {
      }
      if (got.size() < 4) break;
      const bool medium = (got[1] & 0x7F) == 126;
      const std::size_t length = medium ? (static_cast<std::size_t>(static_cast<unsigned char>(got[2])) << 8) |
                                              static_cast<unsigned char>(got[3])
                                        : static_cast<std::size_t>(got[1] & 0x7F);
      const std::size_t mask_at = medium ? 4 : 2;
      while (got.size() < mask_at + 4 + length && receive()) {
      }
      if (got.size() < mask_at + 4 + length) break;
      std::string text;
      for (std::size_t at = 0; at < length; ++at) text += static_cast<char>(got[mask_at + 4 + at] ^ got[mask_at + at % 4]);
      got.erase(0, mask_at + 4 + length);
      const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
      if (!message.is_object()) continue;  // a close frame's payload, say
      asked_.push_back(message.value("method", ""));
      nlohmann::json reply = answer_(message);
      if (reply.is_null()) continue;
      reply["id"] = message["id"];
      const std::string body = reply.dump();
      std::string frame{static_cast<char>(0x81)};
      if (body.size() < 126) {
        frame += static_cast<char>(body.size());
      } else {
        frame += static_cast<char>(126);
        frame += static_cast<char>(body.size() >> 8);
        frame += static_cast<char>(body.size() & 0xFF);
      }
      frame += body;
      ignored = write(connection, frame.data(), frame.size());
    }
    close(connection);
  }

  std::function<nlohmann::json(const nlohmann::json&)> answer_;
  int listener_ = -1;
  int port_ = 0;
  std::thread server_;
  std::vector<std::string> asked_;
};

// Firefox's protocol port is open to every user of the machine, and Firefox allows one
// session: one that another program made first refuses the check's, and the check then
// stops rather than share the browser. A Firefox that never answers the commands that open
// its tabs ends the check after the page's time limit. A stand-in for Firefox writes its
// port where Firefox does, and answers there as such a Firefox would.
TEST_F(BrowserCheckTest, AFirefoxWhoseSessionIsTakenOrThatDoesNotAnswerIsLeftAlone) {
  using nlohmann::json;
  struct Row {
    const char* name;
    std::function<json(const json&)> answer;
    std::string said;
    std::vector<std::string> asked;
  };
  const std::vector<Row> rows = {
      {"another program holds the session",
       [](const json&) {
         return json{{"type", "error"}, {"error", "session not created"}, {"message", "Maximum number of active sessions"}};
       },
       " (session not created: Maximum number of active sessions): another program on this machine reached its port "
       "first, and the check does not share the browser with it",
       {"session.new"}},
      {"it never opens a tab",
       [](const json& message) {
         const std::string method = message.value("method", "");
         if (method == "session.new" || method == "session.subscribe" || method == "network.addIntercept") {
           return json{{"type", "success"}, {"result", json::object()}};
         }
         return json();
       },
       "headless Firefox" + std::string(geteuid() == 0 ? " (as the user nobody)" : "") +
           " did not answer the check within 10 s, and was ended",
       {"session.new", "session.subscribe", "network.addIntercept", "browser.createUserContext"}},
  };
  const std::string folder = Package({{"start.html", "<!doctype html>\n<p>alone\n"}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeBidiServer server(row.answer);
    CommandOptions options = Runnable(WithProgram(
        "firefox-esr", "while [ \"$1\" != --profile ]; do shift; done\n"
                       "printf '{\"ws_host\": \"127.0.0.1\", \"ws_port\": " + std::to_string(server.port()) +
                           "}' > \"$2/WebDriverBiDiServer.json\"\nexec sleep 60\n"));
    options.environment = {{"TMPDIR", temporary_.string()}};
    const CommandResult checked = RunTool({"check", folder, "--browser=firefox"}, options);
    EXPECT_EQ(checked.exit_code, 2) << checked.Describe();
    EXPECT_NE(checked.err.find(row.said), std::string::npos) << checked.err;
    EXPECT_EQ(checked.out, "");
    std::vector<std::string> asked = server.Asked();
    asked.resize(std::min(asked.size(), row.asked.size()));
    EXPECT_EQ(asked, row.asked);
    EXPECT_EQ(ProcessesNaming(temporary_, "", true), std::vector<std::string>{});
    EXPECT_EQ(LeftInTemporary(), std::vector<std::string>{});
  }
}

TEST_F(BrowserCheckTest, WithoutTheBrowserItNeedsSaysSoAndExits2) {
  const std::string folder = Package({});
  // A fake Chromium, alone on PATH, which must not be started when Firefox is missing.
  CommandOptions chromium_alone = Runnable(WithProgram("chromium", "touch " + PathOf("started") + "\nexit 3\n"));
  chromium_alone.path = PathOf("bin");
  CommandOptions nothing;
  nothing.path = "/nonexistent";
  struct Row {
    const char* option;
    const CommandOptions* options;
    const char* said;
  };
  const std::vector<Row> rows = {
      {"--browser", &nothing, "--browser needs Chromium or Firefox, and there is no chromium-headless-shell, chromium, firefox-esr or firefox on PATH"},
      {"--browser=chromium", &nothing, "--browser needs Chromium, and there is no chromium-headless-shell or chromium on PATH"},
      {"--browser=firefox", &chromium_alone, "--browser=firefox needs Firefox, and there is no firefox-esr or firefox on PATH"},
      {"--browser=chromium,firefox", &chromium_alone, "there is no firefox-esr or firefox on PATH"},
      {"--browser=edge", &nothing, "--browser takes chromium, firefox or chromium,firefox, not edge."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.option);
    const CommandResult checked = RunTool({"check", folder, row.option}, *row.options);
    EXPECT_EQ(checked.exit_code, 2) << checked.Describe();
    EXPECT_NE(checked.err.find(row.said), std::string::npos) << checked.err;
    EXPECT_EQ(checked.out, "");
  }
  EXPECT_FALSE(fs::exists(PathOf("started")));
}

// As above, with pages enough for several browsers at once: the signal ends each of them.
TEST_F(BrowserCheckTest, ATerminatedCheckOfManyPagesLeavesNoBrowserAndNoProfile) {
  const std::string folder =
      Package(ManyPages(240, [](std::size_t) { return std::string("<!doctype html>\n<script>\nfor (;;) {}\n</script>\n"); }));
  const std::string tool = ToolPath();
  const std::string tmpdir = "TMPDIR=" + temporary_.string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    putenv(const_cast<char*>(tmpdir.c_str()));
    execl(tool.c_str(), tool.c_str(), "check", folder.c_str(), "--browser=chromium", static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto browsers = [&] { return ProcessesNaming(temporary_, "--remote-debugging-pipe").size(); };
  const std::size_t expected = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()) / 3, 2);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (browsers() < std::max<std::size_t>(expected, 1) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GE(browsers(), std::max<std::size_t>(expected, 1)) << "the browsers never ran";
  kill(child, SIGTERM);
  // Every browser's wait sees the signal: none goes on with its pages.
  int status = 0;
  until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (kill(child, 0) == 0 && waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the check went on after SIGTERM";
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(ProcessesNaming(temporary_), std::vector<std::string>{});
  EXPECT_EQ(LeftInTemporary(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tool_test
