// The tool's program runner, on the system it is built for (Windows builds under Wine):
// the child's exit code, all it says on both streams, and its arguments as given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "files.h"
#include "program_image.h"
#include "run_program.h"
#include "tool_error.h"

namespace launcher_pack {
namespace {

#ifdef _WIN32
constexpr const char* kTalker = "talker.exe";
constexpr const char* kTool = "launcher-pack.exe";
constexpr char kPathSeparator = ';';
#else
constexpr const char* kTalker = "talker";
constexpr const char* kTool = "launcher-pack";
constexpr char kPathSeparator = ':';
#endif

fs::path Talker() { return OwnExecutableFolder() / kTalker; }

std::size_t CountOf(const std::string& text, char c) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

TEST(RunProgram, KeepsTheExitCodeAndAllTheChildSays) {
  struct Row {
    const char* name;
    int exit_code;
    std::size_t out_bytes;
    std::size_t err_bytes;
  };
  // Far more than a pipe holds: a runner that waits before it reads never gets the end.
  const std::vector<Row> rows = {
      {"silent success", 0, 0, 0},
      {"failure that explains itself on stderr", 3, 0, 200},
      {"much on both streams", 1, 300000, 300000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramRun run = RunProgram(
        Talker(), {std::to_string(row.exit_code), std::to_string(row.out_bytes), std::to_string(row.err_bytes)});
    EXPECT_EQ(run.exit_code, row.exit_code);
    EXPECT_EQ(CountOf(run.output, 'o'), row.out_bytes);
    EXPECT_EQ(CountOf(run.output, 'e'), row.err_bytes);
    EXPECT_EQ(run.output.size(), row.out_bytes + row.err_bytes);
  }
}

TEST(RunProgram, PassesEveryArgumentAsItIs) {
  const std::vector<std::string> words = {"plain", "two words", "say \"yes\"", "back\\slash\\", "folder\\ end\\",
                                          "", "--looks-like-an-option"};
  std::vector<std::string> arguments = {"0", "0", "0"};
  arguments.insert(arguments.end(), words.begin(), words.end());

  const ProgramRun run = RunProgram(Talker(), arguments);

  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::string expected;
  for (const std::string& word : words) expected += word + "\n";
  std::string output = run.output;
  // The C runtime on Windows ends each line it prints with CR LF.
  output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  EXPECT_EQ(output, expected);
}

TEST(RunProgram, AProgramThatCannotStartIsAnIoError) {
  try {
    RunProgram(OwnExecutableFolder() / "no such program", {});
    FAIL() << "a missing program started";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.exit_code(), kExitUsageOrIo);
    EXPECT_NE(std::string(error.what()).find("cannot start"), std::string::npos) << error.what();
  }
}

// Sets PATH for the programs that this process starts, and puts it back afterwards.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    if (const char* old = std::getenv("PATH"); old != nullptr) old_ = old;
    Set(value);
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;
  ~ScopedPath() { Set(old_); }

 private:
  static void Set(const std::string& value) {
#ifdef _WIN32
    // The environment block, which a child's C runtime reads its PATH from.
    SetEnvironmentVariableW(L"PATH", PathFromUtf8(value).c_str());
#else
    setenv("PATH", value.c_str(), 1);
#endif
  }
  std::string old_;
};

// The tool passes on everything that a failing xorriso said, from both of its streams.
TEST(RunProgram, BundleReportsAllThatAFailingXorrisoSaid) {
#ifdef _WIN32
  const std::string run = std::to_string(GetCurrentProcessId());
#else
  const std::string run = std::to_string(getpid());
#endif
  // Beside the test program, in this build's own tree: under Wine, process ids are counted
  // by each prefix's server, so another build's run may have the same one at the same time.
  const fs::path folder = OwnExecutableFolder() / ("bundle-scratch." + run);
  fs::remove_all(folder);
  fs::create_directories(folder / "pages");
  std::ofstream(folder / "pages" / "start.html") << "<!doctype html>";
  std::ofstream(folder / "bare.exe", std::ios::binary) << tool_test::ProgramImage(true);
  const ScopedPath path(Utf8Of(OwnExecutableFolder() / "fake-xorriso") + kPathSeparator +
                        (std::getenv("PATH") != nullptr ? std::getenv("PATH") : ""));

  const ProgramRun bundle =
      RunProgram(OwnExecutableFolder() / kTool, {"bundle", Utf8Of(folder / "pages"), "-o", Utf8Of(folder / "out"),
                                                 "--launcher", Utf8Of(folder / "bare.exe"), "--code", "C-1", "--iso",
                                                 Utf8Of(folder / "disc.iso")});

  EXPECT_EQ(bundle.exit_code, kExitUsageOrIo) << bundle.output;
  for (const char* said : {"(exit code 5)", "RockRidge filesystem manipulator (a stand-in)",
                           "xorriso : FAILURE : the stand-in writes no image"}) {
    EXPECT_NE(bundle.output.find(said), std::string::npos) << said << "\n" << bundle.output;
  }
  EXPECT_FALSE(fs::exists(folder / "disc.iso"));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace launcher_pack
