// The tool's program runner, on the system it is built for (Windows builds under Wine):
// the child's exit code, all it says on both streams, and its arguments as given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files.h"
#include "run_program.h"
#include "tool_error.h"

namespace launcher_pack {
namespace {

#ifdef _WIN32
constexpr const char* kTalker = "talker.exe";
#else
constexpr const char* kTalker = "talker";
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

}  // namespace
}  // namespace launcher_pack
