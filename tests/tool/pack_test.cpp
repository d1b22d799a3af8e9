// launcher-pack's pack, list, check and strip, through its real command line.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "program_image.h"
#include "table_bytes.h"
#include "tool_test_support.h"

namespace tool_test {
namespace {

using test::Entry;
using test::Int32;
using test::RawTable;

const std::string kBare = ProgramImage(false);
const std::string kMarker = Int32(package_table::TableMarker());

bool OneLine(const std::string& text) {
  return !text.empty() && text.back() == '\n' && std::count(text.begin(), text.end(), '\n') == 1;
}

bool PrintableLines(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '\n' || (byte >= 0x20 && byte < 0x7F);
  });
}

class PackTest : public ScratchFolder {
 protected:
  std::string Bare(bool with_checksum = false) const {
    return Put(with_checksum ? "bare-checksummed.exe" : "bare.exe", ProgramImage(with_checksum));
  }
  // A launcher whose table is written as given, after the program image.
  std::string LauncherWith(const std::string& table, const std::string& name = "launcher.exe") const {
    Put("package/start.html", "<!doctype html>");
    return Put(name, kBare + table);
  }
};

struct Packed {
  std::string name;
  std::string text;
};

TEST_F(PackTest, PackThenListGivesTheEntriesBackByteForByte) {
  std::string every_byte = "ALL\r\n";
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  struct Row {
    const char* name;
    std::optional<std::string> code;
    std::vector<Packed> files;
    std::vector<Packed> expected;
  };
  const std::vector<Row> rows = {
      {"code only", "DEMO-1", {}, {{"info.txt", "DEMO-1\r\n"}}},
      {"code, then files in the order given", "C-1",
       {{"b.txt", "B-2\nsecond line"}, {"a.txt", "A-3"}},
       {{"info.txt", "C-1\r\n"}, {"b.txt", "B-2\nsecond line"}, {"a.txt", "A-3"}}},
      {"text of every byte value", std::nullopt, {{"bytes.bin", every_byte}}, {{"bytes.bin", every_byte}}},
      {"name that would drive a terminal", std::nullopt, {{"\x1b[2J\x07.txt", "X-1"}}, {{"\x1b[2J\x07.txt", "X-1"}}},
      {"empty first line is still a package code", std::nullopt, {{"e.txt", "\r\nrest"}}, {{"e.txt", "\r\nrest"}}},
  };
  const std::string bare = Bare();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> arguments{"pack", bare, "-o", PathOf("out.exe")};
    if (row.code) arguments.insert(arguments.end(), {"--code", *row.code});
    for (const Packed& file : row.files) arguments.push_back(Put("entries/" + file.name, file.text));

    const CommandResult packed = RunTool(arguments);

    ASSERT_EQ(packed.exit_code, 0) << packed.Describe();
    const std::string out = ReadFile(PathOf("out.exe"));
    EXPECT_EQ(out.size() % 8, 0u);
    EXPECT_EQ(out.substr(0, kBare.size()), kBare);
    EXPECT_EQ(ReadFile(bare), kBare) << "the input changed";

    const nlohmann::json listed = ListJson(PathOf("out.exe"));
    EXPECT_EQ(listed["marker"]["k"], 1);
    const std::size_t table = listed["table"]["offset"];
    ASSERT_LE(kBare.size(), table);
    EXPECT_LT(table - kBare.size(), 8u);
    EXPECT_EQ(out.substr(kBare.size(), table - kBare.size()), std::string(table - kBare.size(), '\0'));
    ASSERT_EQ(listed["entries"].size(), row.expected.size());
    for (std::size_t index = 0; index < row.expected.size(); ++index) {
      EXPECT_EQ(Unescape(listed["entries"][index]["name"]), row.expected[index].name);
      EXPECT_EQ(Unescape(listed["entries"][index]["text"]), row.expected[index].text);
    }
    EXPECT_EQ(listed["launcher"]["reports_invalid_file"], false);
    EXPECT_EQ(listed["launcher"]["start_page_opens"], row.expected.size());

    const CommandResult human = RunTool({"list", PathOf("out.exe")});
    EXPECT_EQ(human.exit_code, 0);
    EXPECT_TRUE(PrintableLines(human.out)) << human.out;
  }
}

TEST_F(PackTest, RepackingReplacesTheTableWithoutGrowingTheFile) {
  const std::string bare = Bare();
  const std::string first = PathOf("first.exe");
  const std::string second = PathOf("second.exe");
  ASSERT_EQ(RunTool({"pack", bare, "-o", first, "--code", "FIRST-1"}).exit_code, 0);
  const CommandResult repacked = RunTool({"pack", first, "-o", second, "--code", "SECOND-22"});
  ASSERT_EQ(repacked.exit_code, 0) << repacked.Describe();
  EXPECT_NE(repacked.out.find("in place of the table it carried"), std::string::npos) << repacked.out;

  const nlohmann::json listed = ListJson(second);
  ASSERT_EQ(listed["entries"].size(), 1u);
  EXPECT_EQ(listed["entries"][0]["package_code"], "SECOND-22");

  // Back to the first code: the same bytes as the first package, not a byte more.
  ASSERT_EQ(RunTool({"pack", second, "-o", PathOf("again.exe"), "--code", "FIRST-1"}).exit_code, 0);
  EXPECT_EQ(ReadFile(PathOf("again.exe")), ReadFile(first));

  // An output that is its own input is safe.
  const CommandResult in_place = RunTool({"pack", first, "-o", first, "--code", "SECOND-22"});
  ASSERT_EQ(in_place.exit_code, 0) << in_place.Describe();
  EXPECT_EQ(ReadFile(first), ReadFile(second));
  EXPECT_EQ(Names(), (std::vector<std::string>{"again.exe", "bare.exe", "first.exe", "second.exe"}));
}

TEST_F(PackTest, StripAfterPackGivesTheBareLauncherBack) {
  for (const bool with_checksum : {false, true}) {
    const std::string bare = Bare(with_checksum);
    // Codes of every length modulo 8 need every amount of padding.
    for (std::size_t length = 1; length <= 8; ++length) {
      SCOPED_TRACE((with_checksum ? "checksum set, code length " : "no checksum, code length ") + std::to_string(length));
      ASSERT_EQ(RunTool({"pack", bare, "-o", PathOf("packed.exe"), "--code", std::string(length, 'C')}).exit_code, 0);
      const std::string packed = ReadFile(PathOf("packed.exe"));
      EXPECT_EQ(ReadU32(packed, kChecksumOffset), with_checksum ? ExpectedChecksum(packed) : 0u);

      const CommandResult stripped = RunTool({"strip", PathOf("packed.exe"), "-o", PathOf("stripped.exe")});

      ASSERT_EQ(stripped.exit_code, 0) << stripped.Describe();
      EXPECT_EQ(ReadFile(PathOf("stripped.exe")), ReadFile(bare));
    }
  }
  const CommandResult no_table = RunTool({"strip", PathOf("stripped.exe"), "-o", PathOf("twice.exe")});
  EXPECT_EQ(no_table.exit_code, 1);
  EXPECT_TRUE(OneLine(no_table.err)) << no_table.err;
  EXPECT_NE(no_table.err.find("carries no package table"), std::string::npos) << no_table.err;
  EXPECT_FALSE(fs::exists(PathOf("twice.exe")));
}

// The verdicts of the launcher's own tests, for each damaged table they use.
TEST_F(PackTest, ListAndCheckGiveTheLaunchersVerdict) {
  struct Row {
    const char* name;
    std::string bytes;
    int opens;
    bool invalid_file;
    const char* problem;  // part of check's first reason; empty when check passes
  };
  const std::string good = Entry("info.txt", "PKG-1\r\n");
  const std::vector<Row> rows = {
      {"one good entry", kBare + RawTable(1, good), 1, false, ""},
      {"trailing bytes, a multiple of 4", kBare + RawTable(1, good) + "12345678", 1, false, ""},
      {"no table", kBare, 0, true, "carries no package table"},
      {"count 0", kBare + RawTable(0, ""), 0, false, "has no entries"},
      {"negative count", kBare + RawTable(-1, ""), 0, false, "has no entries"},
      {"text starting with NUL before a good entry",
       kBare + RawTable(2, Entry("nul.txt", std::string("\0PKG", 4)) + good), 1, true, "entry 1 is damaged"},
      {"empty entry before a good one", kBare + RawTable(2, Entry("e.txt", "") + good), 1, true, "entry 1 is damaged"},
      {"count 2 with one entry present", kBare + RawTable(2, good), 1, true, "entry 2 is damaged"},
      {"length field past the start of the file", kBare + Int32(1) + Int32(0x7FFFFF00) + kMarker, 0, true,
       "outside the file"},
      {"length field below 4", kBare + Int32(1) + Int32(2) + kMarker, 0, true, "outside the file"},
      {"data size past the end", kBare + RawTable(1, Int32(0x7FFFFFFF) + Int32(8) + "info.txtPKG"), 0, true,
       "entry 1 is damaged"},
      {"negative name length", kBare + RawTable(1, Int32(3) + Int32(-8) + "info.txtPKG"), 0, true,
       "entry 1 is damaged"},
      {"huge count", kBare + RawTable(0x7FFFFFFF, good), 1, true, "entry 2 is damaged"},
      {"trailing bytes, not a multiple of 4", kBare + RawTable(1, good) + "123", 0, true, "carries no package table"},
      {"marker alone", kMarker, 0, true, "outside the file"},
      {"empty file", "", 0, true, "carries no package table"},
      {"one byte", "M", 0, true, "carries no package table"},
      {"two bytes", "MZ", 0, true, "carries no package table"},
      {"three bytes", kMarker.substr(1), 0, true, "carries no package table"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = LauncherWith("");
    Put("launcher.exe", row.bytes);

    const nlohmann::json listed = ListJson(file);
    EXPECT_EQ(listed["launcher"]["start_page_opens"], row.opens);
    EXPECT_EQ(listed["launcher"]["reports_invalid_file"], row.invalid_file);

    const CommandResult checked = RunTool({"check", file});
    if (std::string(row.problem).empty()) {
      EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
      EXPECT_EQ(checked.err, "");
    } else {
      EXPECT_EQ(checked.exit_code, 1) << checked.Describe();
      EXPECT_NE(checked.err.find(row.problem), std::string::npos) << checked.Describe();
      EXPECT_NE(checked.err.find(file), std::string::npos) << checked.Describe();
    }
    const CommandResult as_json = RunTool({"check", file, "--json"});
    EXPECT_EQ(as_json.exit_code, checked.exit_code);
    EXPECT_EQ(nlohmann::json::parse(as_json.out)["passes"], checked.exit_code == 0);
  }
}

TEST_F(PackTest, CheckWantsTheStartPageBesideThePackage) {
  ASSERT_EQ(RunTool({"pack", Bare(), "-o", PathOf("launcher.exe"), "--code", "C-1"}).exit_code, 0);
  const CommandResult without = RunTool({"check", PathOf("launcher.exe")});
  EXPECT_EQ(without.exit_code, 1);
  EXPECT_TRUE(OneLine(without.err)) << without.err;
  EXPECT_NE(without.err.find("start.html"), std::string::npos) << without.err;

  Put("package/start.html", "<!doctype html>");
  const CommandResult with = RunTool({"check", PathOf("launcher.exe")});
  EXPECT_EQ(with.exit_code, 0) << with.Describe();
}

TEST_F(PackTest, FilesThatCannotBeReadAreUsageErrors) {
  fs::create_directories(folder_ / "folder.exe");
  ASSERT_EQ(mkfifo(PathOf("pipe.exe").c_str(), 0600), 0);
  const std::vector<std::pair<std::string, const char*>> rows = {
      {PathOf("missing.exe"), "does not exist"},
      {PathOf("folder.exe"), "is a folder"},
      {PathOf("pipe.exe"), "is not a regular file"},  // opening it would wait for a writer
  };
  for (const auto& [file, reason] : rows) {
    for (const char* command : {"list", "check"}) {
      // check takes a folder as a folder of pages.
      if (std::string(command) == "check" && file == PathOf("folder.exe")) continue;
      SCOPED_TRACE(std::string(command) + " " + file);
      const CommandResult result = RunTool({command, file});
      EXPECT_EQ(result.exit_code, 2) << result.Describe();
      EXPECT_TRUE(OneLine(result.err)) << result.err;
      EXPECT_NE(result.err.find(file + " " + reason), std::string::npos) << result.err;
      EXPECT_EQ(result.out, "");
    }
  }
}

// A marker whose table does not read cleanly is never cut off on a guess.
TEST_F(PackTest, PackAndStripStopAtATableInDoubt) {
  // Matches in the last bytes of the program's section: one whose length field is zero,
  // and one whose length field places a table inside the program.
  std::string stray = kBare;
  stray.replace(kBare.size() - 4, 4, kMarker);
  std::string plausible_stray = stray;
  plausible_stray.replace(kBare.size() - 8, 4, Int32(8));
  const std::string damaged = kBare + RawTable(1, Entry("nul.txt", std::string("\0PKG", 4)));
  const std::string junk_after = kBare + RawTable(1, Entry("info.txt", "PKG")) + "JUNKJUNK";
  struct Row {
    const char* name;
    std::string input;
    const char* found;
    bool stripped_by_force;
  };
  const std::vector<Row> rows = {
      {"stray marker inside the program", stray, "places the table outside the file", false},
      {"stray marker with a length inside the program", plausible_stray, "start inside the program image", false},
      {"damaged table", damaged, "entry 1 is damaged", true},
      {"unknown bytes after the marker", junk_after, "8 unknown bytes follow its marker", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string input = Put("input.exe", row.input);
    for (const char* command : {"pack", "strip"}) {
      SCOPED_TRACE(command);
      std::vector<std::string> arguments{command, input, "-o", PathOf("out.exe")};
      if (std::string(command) == "pack") arguments.insert(arguments.end(), {"--code", "NEW-1"});

      const CommandResult refused = RunTool(arguments);
      EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
      EXPECT_TRUE(OneLine(refused.err)) << refused.err;
      EXPECT_NE(refused.err.find(row.found), std::string::npos) << refused.err;
      EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
      EXPECT_EQ(Names(), (std::vector<std::string>{"input.exe"}));

      arguments.push_back("--force");
      const CommandResult forced = RunTool(arguments);
      const bool writes = std::string(command) == "pack" || row.stripped_by_force;
      EXPECT_EQ(forced.exit_code, writes ? 0 : 1) << forced.Describe();
      if (writes) {
        // A table after the program is replaced; a match inside it is left alone.
        const std::size_t kept = row.stripped_by_force ? kBare.size() : row.input.size();
        EXPECT_EQ(ReadFile(PathOf("out.exe")).substr(0, kept), row.input.substr(0, kept));
        if (std::string(command) == "pack") {
          EXPECT_EQ(ListJson(PathOf("out.exe"))["entries"][0]["package_code"], "NEW-1");
        } else {
          EXPECT_EQ(ReadFile(PathOf("out.exe")), kBare);
        }
      }
      fs::remove(PathOf("out.exe"));
      EXPECT_EQ(ReadFile(input), row.input) << "the input changed";
    }
  }
}

TEST_F(PackTest, RefusesWhatTheLauncherCouldNotRead) {
  const std::string bare = Bare();
  const std::string sparse = PathOf("huge.txt");
  {
    Put("huge.txt", "");
    fs::resize_file(sparse, (std::uintmax_t{1} << 31) + 16);  // sparse: no disk is used
  }
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    int exit_code;
    const char* reason;
  };
  const std::vector<Row> rows = {
      {"empty code", {"--code", ""}, 1, "is empty"},
      {"code of two lines", {"--code", "A\nB"}, 1, "one line"},
      {"empty entry file", {Put("empty.txt", "")}, 1, "empty.txt holds no line"},
      {"entry file starting with NUL", {Put("nul.txt", std::string("\0CODE", 5))}, 1, "nul.txt holds no line"},
      {"entry too large for the table", {sparse}, 1, "huge.txt is too large"},
      {"missing entry file", {PathOf("missing.txt")}, 2, "missing.txt does not exist"},
      {"no entry at all", {}, 2, "no entries"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> arguments{"pack", bare, "-o", PathOf("out.exe")};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const CommandResult result = RunTool(arguments);
    EXPECT_EQ(result.exit_code, row.exit_code) << result.Describe();
    EXPECT_TRUE(OneLine(result.err)) << result.err;
    EXPECT_NE(result.err.find(row.reason), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(PathOf("out.exe")));
  }
  const CommandResult not_a_program = RunTool({"pack", Put("notes.txt", "CODE"), "-o", PathOf("out.exe"), "--code", "C"});
  EXPECT_EQ(not_a_program.exit_code, 1);
  EXPECT_NE(not_a_program.err.find("notes.txt is not a Windows program"), std::string::npos) << not_a_program.err;
}

TEST_F(PackTest, AFailedWriteLeavesNeitherHalfAFileNorATemporaryOne) {
  const std::string bare = Bare();
  const std::string old_output = Put("out.exe", "the previous package");
  CommandOptions small_files;
  small_files.file_size_limit = 512;  // smaller than the launcher

  const CommandResult failed = RunTool({"pack", bare, "-o", old_output, "--code", "C-1"}, small_files);

  EXPECT_EQ(failed.exit_code, 2) << failed.Describe();
  EXPECT_TRUE(OneLine(failed.err)) << failed.err;
  EXPECT_NE(failed.err.find("cannot write " + old_output), std::string::npos) << failed.err;
  EXPECT_EQ(ReadFile(old_output), "the previous package");
  EXPECT_EQ(Names(), (std::vector<std::string>{"bare.exe", "out.exe"}));

  const CommandResult no_folder = RunTool({"pack", bare, "-o", PathOf("no/such/folder/out.exe"), "--code", "C-1"});
  EXPECT_EQ(no_folder.exit_code, 2) << no_folder.Describe();
  EXPECT_TRUE(OneLine(no_folder.err)) << no_folder.err;
}

TEST(CommandLine, HelpGoesToStdoutAndMistakesToStderr) {
  struct Row {
    std::vector<std::string> arguments;
    int exit_code;
    const char* out;
  };
  const std::vector<Row> rows = {
      {{"--help"}, 0, "Subcommands:"},
      {{"pack", "--help"}, 0, "LAUNCHER"},
      {{"bundle", "--help"}, 0, "PACKAGE_DIR"},
      {{"list", "--help"}, 0, "--json"},
      {{"check", "--help"}, 0, "--json"},
      {{"strip", "--help"}, 0, "FILE"},
      {{"--version"}, 0, "launcher-pack 1.0.0"},
      {{}, 2, ""},
      {{"frobnicate"}, 2, ""},
      {{"pack", "launcher.exe"}, 2, ""},
      {{"list", "a.exe", "--no-such-option"}, 2, ""},
      {{"bundle", "pages", "-o", "out", "--code", "C", "info.txt"}, 2, ""},
  };
  for (const Row& row : rows) {
    std::string name;
    for (const std::string& argument : row.arguments) name += argument + " ";
    SCOPED_TRACE(name);
    const CommandResult result = RunTool(row.arguments);
    EXPECT_EQ(result.exit_code, row.exit_code) << result.Describe();
    if (row.exit_code == 0) {
      EXPECT_NE(result.out.find(row.out), std::string::npos) << result.Describe();
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(OneLine(result.err)) << result.Describe();
    }
  }
}

}  // namespace
}  // namespace tool_test
