// launcher-pack bundle: the folder that goes on a disc or a stick, and its ISO image.
#include <optional>
#include <string>
#include <vector>

#include "program_image.h"
#include "tool_test_support.h"

namespace tool_test {
namespace {

const char kAutorun[] = "[autorun]\r\nopen=launcher.exe\r\nicon=launcher.exe,0\r\n";

class BundleTest : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    bare_ = Put("bare.exe", ProgramImage(true));
    Put("pages/start.html", "<!doctype html><title>start</title>");
    Put("pages/more/page.html", "<!doctype html><title>more</title>");
    Put("pages/media/clip.bin", std::string("\0\x01\xFF", 3));
  }
  CommandResult Bundle(std::vector<std::string> extra, const CommandOptions& options = {}) const {
    std::vector<std::string> arguments{"bundle", PathOf("pages"), "-o", PathOf("out"), "--launcher", bare_};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunTool(arguments, options);
  }
  std::string bare_;
};

TEST_F(BundleTest, WritesThePackedLauncherItsPagesAndAnAutorun) {
  struct Row {
    const char* name;
    std::vector<std::string> extra;
    std::string autorun;
  };
  const std::vector<Row> rows = {
      {"code, no label", {"--code", "DISC-1"}, kAutorun},
      {"entry file and a label", {PathOf("info.txt"), "--label", "Our Package 2027"},
       std::string(kAutorun) + "label=Our Package 2027\r\n"},
  };
  Put("info.txt", "DISC-1\r\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CommandResult made = Bundle(row.extra);

    ASSERT_EQ(made.exit_code, 0) << made.Describe();
    const CommandResult checked = RunTool({"check", PathOf("out/launcher.exe")});
    EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
    EXPECT_EQ(ListJson(PathOf("out/launcher.exe"))["entries"][0]["package_code"], "DISC-1");
    for (const char* page : {"start.html", "more/page.html", "media/clip.bin"}) {
      EXPECT_EQ(ReadFile(PathOf(std::string("out/package/") + page)), ReadFile(PathOf(std::string("pages/") + page)));
    }
    EXPECT_EQ(ReadFile(PathOf("out/autorun.inf")), row.autorun);
    ASSERT_EQ(RunTool({"bundle", PathOf("pages"), "-o", PathOf("out"), "--code", "X", "--launcher", bare_, "--force"}).exit_code, 0);
    fs::remove_all(PathOf("out"));
  }
}

TEST_F(BundleTest, ALabelBeyondAsciiIsWrittenAsUtf16) {
  ASSERT_EQ(Bundle({"--code", "C-1", "--label", "Paket f\xC3\xBCr alle"}).exit_code, 0);
  const std::string autorun = ReadFile(PathOf("out/autorun.inf"));
  std::string expected = "\xFF\xFE";
  for (const char c : std::string(kAutorun) + "label=Paket f") expected += std::string{c, '\0'};
  expected += std::string("\xFC\0", 2);
  for (const char c : std::string("r alle\r\n")) expected += std::string{c, '\0'};
  EXPECT_EQ(autorun, expected);
}

TEST_F(BundleTest, RefusesWhatWouldLoseOrMangleFiles) {
  Put("out/keep.txt", "someone's file");
  Put("empty-pages/readme.txt", "no start page");
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* reason;
  };
  const std::vector<Row> rows = {
      {"output folder not empty", {"bundle", PathOf("pages"), "-o", PathOf("out"), "--code", "C"}, "pass --force"},
      {"no start page", {"bundle", PathOf("empty-pages"), "-o", PathOf("new"), "--code", "C"}, "holds no start.html"},
      {"output inside the package", {"bundle", PathOf("pages"), "-o", PathOf("pages/out"), "--code", "C"},
       "copied into itself"},
      {"package inside the output it would replace",
       {"bundle", PathOf("out/pages"), "-o", PathOf("out"), "--code", "C", "--force"}, "which --force would replace"},
      {"label that would add a line to autorun.inf",
       {"bundle", PathOf("pages"), "-o", PathOf("new"), "--code", "C", "--label", "x\r\nopen=evil.exe"},
       "control character"},
  };
  Put("out/pages/start.html", "<!doctype html>");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> arguments = row.arguments;
    arguments.insert(arguments.end(), {"--launcher", bare_});
    const CommandResult refused = RunTool(arguments);
    EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
    EXPECT_NE(refused.err.find(row.reason), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFile(PathOf("out/keep.txt")), "someone's file");
    EXPECT_FALSE(fs::exists(PathOf("new")));
    EXPECT_FALSE(fs::exists(PathOf("pages/out")));
  }
  const CommandResult forced = Bundle({"--code", "C", "--force"});
  ASSERT_EQ(forced.exit_code, 0) << forced.Describe();
  EXPECT_FALSE(fs::exists(PathOf("out/keep.txt")));
  EXPECT_TRUE(fs::exists(PathOf("out/launcher.exe")));
}

TEST_F(BundleTest, TakesTheBareLauncherInstalledBesideTheTool) {
  fs::create_directories(folder_ / "dist");
  fs::copy_file(ToolPath(), folder_ / "dist" / "launcher-pack");
  const std::vector<std::string> arguments{PathOf("dist/launcher-pack"), "bundle", PathOf("pages"), "-o", PathOf("out"),
                                           "--code", "C-1"};
  const CommandResult missing = RunCommand(arguments);
  EXPECT_EQ(missing.exit_code, 2) << missing.Describe();
  EXPECT_NE(missing.err.find("--launcher"), std::string::npos) << missing.err;

  fs::copy_file(bare_, folder_ / "dist" / "launcher.exe");
  const CommandResult made = RunCommand(arguments);
  ASSERT_EQ(made.exit_code, 0) << made.Describe();
  ASSERT_EQ(RunTool({"pack", bare_, "-o", PathOf("packed.exe"), "--code", "C-1"}).exit_code, 0);
  EXPECT_EQ(ReadFile(PathOf("out/launcher.exe")), ReadFile(PathOf("packed.exe")));
}

TEST_F(BundleTest, IsoImageHoldsTheBundle) {
  const CommandResult made = Bundle({"--code", "C-1", "--label", "Disc", "--iso", PathOf("disc.iso")});
  ASSERT_EQ(made.exit_code, 0) << made.Describe();
  // Without Rock Ridge, xorriso reads the Joliet names: the ones Windows shows.
  const CommandResult listed =
      RunCommand({"xorriso", "-read_fs", "norock", "-indev", PathOf("disc.iso"), "-toc", "-find", "/", "-type", "f"});
  ASSERT_EQ(listed.exit_code, 0) << listed.Describe();
  EXPECT_NE(listed.out.find("ISO loaded   : Joliet"), std::string::npos) << listed.Describe();
  for (const char* name : {"'/autorun.inf'", "'/launcher.exe'", "'/package/start.html'", "'/package/more/page.html'"}) {
    EXPECT_NE(listed.out.find(name), std::string::npos) << name << "\n" << listed.Describe();
  }
  const std::vector<std::string> names = Names();
  for (const std::string& name : names) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

  // The same inputs make the same image, whatever the output folder is called and whenever.
  const CommandResult again = RunTool({"bundle", PathOf("pages"), "-o", PathOf("elsewhere"), "--launcher", bare_,
                                       "--code", "C-1", "--label", "Disc", "--iso", PathOf("again.iso")});
  ASSERT_EQ(again.exit_code, 0) << again.Describe();
  EXPECT_EQ(ReadFile(PathOf("again.iso")), ReadFile(PathOf("disc.iso")));
}

TEST_F(BundleTest, IsoWithoutXorrisoIsAClearErrorThatWritesNothing) {
  CommandOptions no_xorriso;
  no_xorriso.path = PathOf("no-programs-here");
  const CommandResult result = Bundle({"--code", "C-1", "--iso", PathOf("disc.iso")}, no_xorriso);
  EXPECT_EQ(result.exit_code, 2) << result.Describe();
  EXPECT_NE(result.err.find("needs xorriso, which is not installed"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(PathOf("out")));
  EXPECT_FALSE(fs::exists(PathOf("disc.iso")));
}

}  // namespace
}  // namespace tool_test
