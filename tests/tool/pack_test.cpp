// launcher-pack's pack, list, check and strip, through its real command line.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "memory_file.h"
#include "table_report.h"
#include "package_table.h"
#include "program_image.h"
#include "table_bytes.h"
#include "table_shapes.h"
#include "tool_test_support.h"

namespace tool_test {
namespace {

using test::Entry;
using test::Int32;
using test::RawTable;

// Runs the pack, list, check and strip commands on small launchers and judges them by exit code
// and messages, by the JSON listing, and by the launcher's own table reader run on the same bytes.
// A launcher here is the program image kBare followed by a table, either written by pack or built
// by hand with RawTable and Entry, which allows shapes that pack refuses. Files live in a scratch
// folder, whose listing shows whether a command left anything behind. Many tests walk a table of
// rows under a trace with the row's name, and rows that reuse an output path depend on the earlier
// ones having overwritten, removed or never written it.
const std::string kBare = ProgramImage(false);
// The marker is the last four bytes of a table. Its value is asked of the reader's own library, so
// the tables built here cannot drift from what the launcher looks for.
const std::string kMarker = Int32(package_table::TableMarker());

// A refusal has to be one whole line: exactly one line feed, as the last character. Empty output
// fails before back() is reached.
bool OneLine(const std::string& text) {
  return !text.empty() && text.back() == '\n' && std::count(text.begin(), text.end(), '\n') == 1;
}

// Allows line feeds and ASCII from 0x20 to 0x7E, so DEL and tabs fail. Valid UTF-8 beyond ASCII
// fails as well, which is why this suits only listings whose names and codes come out as ASCII.
bool PrintableLines(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '\n' || (byte >= 0x20 && byte < 0x7F);
  });
}

class PackTest : public ScratchFolder {
 protected:
  std::string Bare(bool with_checksum = false) const {
    // The two kinds get different names, so asking for one never overwrites the other.
    return Put(with_checksum ? "bare-checksummed.exe" : "bare.exe", ProgramImage(with_checksum));
  }
  // A launcher whose table is written as given, after the program image.
  std::string LauncherWith(const std::string& table, const std::string& name = "launcher.exe") const {
    // check wants this page in the package folder beside the launcher; without it, a launcher with
    // a good table would fail for a reason that has nothing to do with the table.
    Put("package/start.html", "<!doctype html>");
    return Put(name, kBare + table);
  }
};

struct Packed {
  std::string name;
  std::string text;
};

TEST_F(PackTest, PackThenListGivesTheEntriesBackByteForByte) {
  // The run of all bytes starts with NUL, and an entry that starts with NUL holds no line and is
  // refused. The line put before it makes the text acceptable.
  std::string every_byte = "ALL\r\n";
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  struct Row {
    const char* name;
    // Without a value, --code is left out altogether, which is not the same as an empty code: that
    // one is refused.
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
    // The files lie in a subfolder, yet the expected entry names are bare: an entry takes the
    // file's own name, without its folder.
    for (const Packed& file : row.files) arguments.push_back(Put("entries/" + file.name, file.text));

    const CommandResult packed = RunTool(arguments);

    ASSERT_EQ(packed.exit_code, 0) << packed.Describe();
    const std::string out = ReadFile(PathOf("out.exe"));
    // Whole multiples of 8 bytes, so that a signature appended on such a boundary adds no filler
    // that would shift the marker.
    EXPECT_EQ(out.size() % 8, 0u);
    EXPECT_EQ(out.substr(0, kBare.size()), kBare);
    EXPECT_EQ(ReadFile(bare), kBare) << "the input changed";

    const nlohmann::json listed = ListJson(PathOf("out.exe"));
    // `k` counts steps of four bytes back from the end of the file to the marker's start, so 1
    // means that the marker is the last thing in the file.
    EXPECT_EQ(listed["marker"]["k"], 1);
    // The table starts where the launcher ends; its padding lies inside it.
    EXPECT_EQ(listed["table"]["offset"], kBare.size());
    // A missing key reads as 0 and fails the next line. Padding is from 1 to 8 bytes, never 0:
    // where launcher and unpadded table come to 8n + 3 bytes it is 5, and where they come to 8n it
    // is a full 8.
    const int padding = listed["table"].value("padding", 0);
    EXPECT_GE(padding, 1);
    EXPECT_LE(padding, 8);
    // Stops the test on a mismatch, because the loop below indexes both lists by the same number.
    ASSERT_EQ(listed["entries"].size(), row.expected.size());
    for (std::size_t index = 0; index < row.expected.size(); ++index) {
      EXPECT_EQ(JsonBytes(listed["entries"][index], "name"), row.expected[index].name);
      EXPECT_EQ(JsonBytes(listed["entries"][index], "text"), row.expected[index].text);
    }
    EXPECT_EQ(listed["launcher"]["reports_invalid_file"], false);
    // The launcher opens the start page once for each good entry, so three entries mean three
    // openings.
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
  // Two repackings lie between the files. Equal bytes show that each one took off the whole old
  // table with its padding, and that nothing in the output depends on when or how often it was
  // packed.
  EXPECT_EQ(ReadFile(PathOf("again.exe")), ReadFile(first));

  // An output that is its own input is safe.
  const CommandResult in_place = RunTool({"pack", first, "-o", first, "--code", "SECOND-22"});
  // Here the output path is the input path, so the input has to be read before it is replaced; the
  // result must match the package written to a separate file from the same launcher and code.
  ASSERT_EQ(in_place.exit_code, 0) << in_place.Describe();
  EXPECT_EQ(ReadFile(first), ReadFile(second));
  // The complete listing, so a temporary file left by the in-place run would show.
  EXPECT_EQ(Names(), (std::vector<std::string>{"again.exe", "bare.exe", "first.exe", "second.exe"}));
}

// What the launcher's own reader finds in `bytes`: the table's offset and each entry's
// name and text.
struct ReaderView {
  // Stays -1 when no marker is found or the header is not intact, which no real offset can equal.
  std::int64_t table_offset = -1;
  std::vector<Packed> entries;
};

// Takes the reader's three steps in order: find the marker, read the header it leads to, then read
// entry by entry. It stops at the first entry that is not good and keeps those before it, so a
// damaged table shows as a short list, not as an error.
ReaderView ReadAsTheLauncherDoes(const std::string& bytes) {
  test::MemoryFile file(bytes);
  ReaderView view;
  const package_table::TableLocation location = package_table::FindPackageTable(file);
  if (!location.found) return view;
  const package_table::TableHeader header = package_table::ReadPackageTableHeader(file, location.k);
  if (!header.intact) return view;
  // The table starts four bytes before its first entry.
  view.table_offset = header.first_entry - 4;
  std::int64_t position = header.first_entry;
  package_table::EntryText entry;
  for (std::int32_t index = 0; index < header.count; ++index) {
    if (package_table::ReadPackageEntry(file, position, entry) != package_table::EntryOutcome::kGood) break;
    const auto slice = [&bytes](std::int64_t offset, std::int32_t length) {
      return bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    };
    view.entries.push_back({slice(entry.name_offset, entry.name_length), slice(entry.data_offset, entry.data_size)});
  }
  return view;
}

// The program image with `tail` after it, and its checksum set anew over all of it when
// asked, as a linker or a signer leaves it.
std::string LauncherEndingIn(const std::string& tail, bool with_checksum) {
  std::string bytes = ProgramImage(false) + tail;
  // Done last, since the checksum covers the tail as well. Without it the field keeps what
  // ProgramImage(false) put there, which the test below expects to be 0.
  if (with_checksum) PutU32(bytes, kChecksumOffset, ExpectedChecksum(bytes));
  return bytes;
}

TEST_F(PackTest, StripAfterPackGivesBackExactlyTheLauncherPackWasGiven) {
  // The end record of a zip appended by another tool: one entry, no comment, so its last
  // two bytes are the comment's length, 00 00.
  const std::string zip_end = std::string("PK\x05\x06", 4) + std::string(4, '\0') + "\x01\0\x01\0" +
                              "\x33\0\0\0" "\x23\0\0\0" + std::string(2, '\0');
  struct Row {
    std::string name;
    std::string tail;  // what follows the program image
    bool with_checksum;
  };
  std::vector<Row> rows = {
      {"nothing after the image", "", false},
      {"nothing after the image, checksum set", "", true},
      {"an appended zip", "local file and central directory" + zip_end, false},
      {"an appended zip, checksum set", "data" + zip_end, true},
  };
  // Sizes of every residue modulo 8, once ending in zeros and once not.
  for (std::size_t length = 1; length <= 8; ++length) {
    // These zeros belong to the launcher, yet look just like padding. Strip has to give back all
    // of them, even eight in a row, so it cannot find the padding by counting zeros.
    rows.push_back({std::to_string(length) + " zero bytes", std::string(length, '\0'), false});
    // Only even lengths get a checksum here, so both kinds of launcher meet a tail that does not
    // end in zero.
    rows.push_back({std::to_string(length) + " bytes, the last not zero", std::string(length, 'x'), length % 2 == 0});
    // With a length of 1 there is no 'y' at all and the tail is a single zero.
    rows.push_back({std::to_string(length) + " bytes ending in one zero", std::string(length - 1, 'y') + '\0', true});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string launcher = Put("launcher-in.exe", LauncherEndingIn(row.tail, row.with_checksum));
    const std::string given = ReadFile(launcher);

    const CommandResult packed = RunTool({"pack", launcher, "-o", PathOf("packed.exe"), "--code", "CODE-7"});
    ASSERT_EQ(packed.exit_code, 0) << packed.Describe();
    const std::string package = ReadFile(PathOf("packed.exe"));
    EXPECT_EQ(package.size() % 8, 0u) << "a signer would move the marker off the launcher's steps";
    // Pack renews a checksum that was set and leaves an unset one at 0, so a launcher without one
    // does not gain one.
    EXPECT_EQ(ReadU32(package, kChecksumOffset), row.with_checksum ? ExpectedChecksum(package) : 0u);

    const ReaderView view = ReadAsTheLauncherDoes(package);
    // The table starts right at the launcher's last byte plus one. Padding put before it would
    // move this offset and could not be told from the launcher's own zeros.
    EXPECT_EQ(view.table_offset, static_cast<std::int64_t>(given.size()));
    ASSERT_EQ(view.entries.size(), 1u);
    EXPECT_EQ(view.entries[0].name, "info.txt");
    EXPECT_EQ(view.entries[0].text, "CODE-7\r\n");

    const CommandResult stripped = RunTool({"strip", PathOf("packed.exe"), "-o", PathOf("stripped.exe")});
    ASSERT_EQ(stripped.exit_code, 0) << stripped.Describe();
    // The whole file is compared, so where a checksum was set, strip must also bring back the
    // value that fits the shorter file.
    EXPECT_EQ(ReadFile(PathOf("stripped.exe")), given);
    EXPECT_EQ(ReadFile(launcher), given) << "the input changed";
  }
  // The file left by the last row has already lost its table. Asking again must be refused, not
  // answered with a plain copy.
  const CommandResult no_table = RunTool({"strip", PathOf("stripped.exe"), "-o", PathOf("twice.exe")});
  EXPECT_EQ(no_table.exit_code, 1);
  EXPECT_TRUE(OneLine(no_table.err)) << no_table.err;
  EXPECT_NE(no_table.err.find("carries no package table"), std::string::npos) << no_table.err;
  EXPECT_FALSE(fs::exists(PathOf("twice.exe")));
}

// Packages of earlier versions put their zero padding before the table, where nothing
// tells it from the launcher's own last bytes: up to 7 zero bytes are taken for padding,
// never a byte of the program image or anything but zeros.
TEST_F(PackTest, StripAndPackTakeThePaddingOfEarlierPackagesOff) {
  // Built by hand without padding inside, as the check for a padding of 0 below confirms; whatever
  // zeros a row adds lie in front of the table.
  const std::string table = RawTable(1, Entry("info.txt", "OLD-1\r\n"));
  struct Row {
    const char* name;
    std::string launcher;
    std::string padding;
  };
  const std::vector<Row> rows = {
      {"no padding", kBare, ""},
      {"padding after the image", kBare, std::string(5, '\0')},
      {"padding after a byte of the launcher's own", kBare + "x", std::string(7, '\0')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string old_package = Put("old.exe", row.launcher + row.padding + table);
    ASSERT_EQ(ListJson(old_package)["table"]["padding"], 0);

    const CommandResult stripped = RunTool({"strip", old_package, "-o", PathOf("stripped.exe")});
    ASSERT_EQ(stripped.exit_code, 0) << stripped.Describe();
    EXPECT_EQ(ReadFile(PathOf("stripped.exe")), row.launcher);

    const CommandResult repacked = RunTool({"pack", old_package, "-o", PathOf("new.exe"), "--code", "NEW-1"});
    ASSERT_EQ(repacked.exit_code, 0) << repacked.Describe();
    const ReaderView view = ReadAsTheLauncherDoes(ReadFile(PathOf("new.exe")));
    // The new table starts where the launcher's own bytes end, so the old padding is gone and not
    // kept under the new table. In the last row that is one byte past the image.
    EXPECT_EQ(view.table_offset, static_cast<std::int64_t>(row.launcher.size()));
    ASSERT_EQ(view.entries.size(), 1u);
    EXPECT_EQ(view.entries[0].text, "NEW-1\r\n");
  }
}

// The launcher's verdict on each table shape that its own tests try.
TEST_F(PackTest, ListAndCheckGiveTheLaunchersVerdict) {
  struct Row {
    const char* name;
    std::string bytes;
    // How many times the launcher would open the start page.
    int opens;
    bool invalid_file;
    const char* problem;  // part of check's first reason; empty when check passes
  };
  std::vector<Row> rows;
  for (const test::TableShape& shape : test::TableShapes()) {
    rows.push_back({shape.name, kBare + shape.table, shape.opens, shape.invalid_file, shape.problem});
  }
  // Files too short to be anything, and a marker with nothing before it.
  const std::vector<Row> whole_files = {
      {"marker alone", kMarker, 0, true, "outside the file"},
      {"empty file", "", 0, true, "carries no package table"},
      {"one byte", "M", 0, true, "carries no package table"},
      {"two bytes", "MZ", 0, true, "carries no package table"},
      {"three bytes", kMarker.substr(1), 0, true, "carries no package table"},
  };
  rows.insert(rows.end(), whole_files.begin(), whole_files.end());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Called for the start page it puts beside the launcher. The file itself is then overwritten
    // with the row's bytes, since some rows must not begin with the program image.
    const std::string file = LauncherWith("");
    Put("launcher.exe", row.bytes);

    const nlohmann::json listed = ListJson(file);
    EXPECT_EQ(listed["launcher"]["start_page_opens"], row.opens);
    EXPECT_EQ(listed["launcher"]["reports_invalid_file"], row.invalid_file);

    // The library's check of the bytes alone says what the command says.
    test::MemoryFile memory(row.bytes);
    // A file in memory has no folder, so the start page's path is passed in. The page exists,
    // which leaves the table as the only thing to be judged.
    const launcher_pack::TableCheck check = launcher_pack::CheckTable(memory, fs::path(PathOf("package/start.html")));
    EXPECT_EQ(check.facts.start_page_opens, row.opens);
    EXPECT_EQ(check.facts.reports_invalid_file, row.invalid_file);
    EXPECT_EQ(check.verdict.passes(), std::string(row.problem).empty());
    std::string problems;
    for (const std::string& problem : check.verdict.problems) problems += problem + "\n";
    // An empty `problem` is found in any text, so for rows that pass this line asks nothing; the
    // line on passes() covers them.
    EXPECT_NE(problems.find(row.problem), std::string::npos) << problems;

    const CommandResult checked = RunTool({"check", file});
    if (std::string(row.problem).empty()) {
      EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
      EXPECT_EQ(checked.err, "");
    } else {
      EXPECT_EQ(checked.exit_code, 1) << checked.Describe();
      EXPECT_NE(checked.err.find(row.problem), std::string::npos) << checked.Describe();
      // The message has to name the file as well as the reason.
      EXPECT_NE(checked.err.find(file), std::string::npos) << checked.Describe();
    }
    const CommandResult as_json = RunTool({"check", file, "--json"});
    // --json changes the form of the report and never the exit code, so scripts can rely on
    // either.
    EXPECT_EQ(as_json.exit_code, checked.exit_code);
    EXPECT_EQ(nlohmann::json::parse(as_json.out)["passes"], checked.exit_code == 0);
  }
}

// Each text escaped once: in JSON by JSON alone, valid UTF-8 as itself; in a text listing
// only what would drive a terminal, a quote, a backslash and bytes that are not UTF-8.
TEST_F(PackTest, ListingsEscapeEachTextOnceAndShowValidUtf8AsItself) {
  // U+FFFD as UTF-8, which JSON output shows in place of bytes that are not valid.
  const std::string replacement = "\xEF\xBF\xBD";
  struct Row {
    const char* name;
    std::string entry_name;
    std::string text;
    std::string listed_name;  // between the quotes of the text listing
    std::string listed_code;
    std::string json_name;    // the JSON string, which is the name itself where it is UTF-8
    // Replacement loses the real bytes, so such a name comes with a second key that holds them in
    // hex. It must be absent where the string is already exact.
    bool name_has_hex;
  };
  // Some literals are split in two, as in "\xC2\x9B" "1m", because a hex escape takes in all the
  // hex digits that follow: unsplit, it would run on into the '1'.
  const std::vector<Row> rows = {
      {"ASCII, text ending in CR LF", "info.txt", "APT-2025-JA\r\n", "info.txt", "APT-2025-JA", "info.txt", false},
      {"Japanese name and code", "日本語.txt", "コード-1\r\n二行目", "日本語.txt", "コード-1", "日本語.txt", false},
      {"four-byte character", "\xF0\x9F\x93\x80.txt", "\xF0\x9F\x93\x80-1", "\xF0\x9F\x93\x80.txt", "\xF0\x9F\x93\x80-1",
       "\xF0\x9F\x93\x80.txt", false},
      {"quotes and backslashes", "say \"hi\"\\.txt", "Q\"1\\\r\n", "say \\\"hi\\\"\\\\.txt", "Q\\\"1\\\\",
       "say \"hi\"\\.txt", false},
      {"controls that would drive a terminal", "\x1b[2J\x07.txt", std::string("C\x7F\0rest", 7), "\\x1B[2J\\x07.txt",
       "C\\x7F", "\x1b[2J\x07.txt", false},
      {"a C1 control, valid UTF-8 but a control", "n\xC2\x9B" "1m", "N-1", "n\\xC2\\x9B1m", "N-1", "n\xC2\x9B" "1m", false},
      {"Latin-1 bytes", "b\xE9.txt", "\xFF\xFE" "X\r\n", "b\\xE9.txt", "\\xFF\\xFEX", "b" + replacement + ".txt", true},
      {"overlong form, surrogate and a character cut short", "\xC0\xAF\xED\xA0\x80\xE6\x97", "Z1",
       "\\xC0\\xAF\\xED\\xA0\\x80\\xE6\\x97", "Z1",
       replacement + replacement + replacement + replacement + replacement + replacement + replacement, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = LauncherWith(RawTable(1, Entry(row.entry_name, row.text)));

    const CommandResult human = RunTool({"list", file});
    ASSERT_EQ(human.exit_code, 0) << human.Describe();
    // The size is that of the stored text, not of what is shown: "APT-2025-JA" with its CR LF
    // counts as 13 bytes, though the code printed after it has 11.
    const std::string expected = "name \"" + row.listed_name + "\", " + std::to_string(row.text.size()) +
                                 " bytes of text, package code \"" + row.listed_code + "\"";
    EXPECT_NE(human.out.find(expected), std::string::npos) << expected << "\n" << human.out;
    // Undoing the escapes gives back the exact name, which also proves that the row's own expected
    // string is right.
    EXPECT_EQ(Unescape(row.listed_name), row.entry_name);

    const nlohmann::json listed = ListJson(file);
    ASSERT_EQ(listed["entries"].size(), 1u);
    const nlohmann::json& entry = listed["entries"][0];
    EXPECT_EQ(entry["name"], row.json_name);
    EXPECT_EQ(entry.contains("name_hex"), row.name_has_hex);
    EXPECT_EQ(JsonBytes(entry, "name"), row.entry_name);
    EXPECT_EQ(JsonBytes(entry, "text"), row.text);
    // Ties the two listings together: the code read from the text listing equals the one read from
    // JSON.
    EXPECT_EQ(Unescape(row.listed_code), JsonBytes(entry, "package_code"));

    const CommandResult checked = RunTool({"check", file, "--json"});
    const nlohmann::json check = nlohmann::json::parse(checked.out);
    EXPECT_EQ(check["entries"][0]["name"], row.json_name);
    EXPECT_EQ(JsonBytes(check["entries"][0], "package_code"), JsonBytes(entry, "package_code"));
  }
}

// Names and texts are read and escaped a piece of 64 KiB at a time: a character that a
// piece's end cuts, or a byte that starts none, comes out as it would whole.
TEST_F(PackTest, ListingsTellCharactersCutByAPieceBoundaryWhole) {
  constexpr std::size_t kPiece = 64 * 1024;
  struct Row {
    const char* name;
    std::string odd;  // put across the boundary
    bool valid;
  };
  const std::vector<Row> rows = {
      {"a four-byte character", "\xF0\x9F\x93\x80", true},
      {"a three-byte character", "\xE6\x97\xA5", true},
      {"a byte that starts no character, then a quote", "\xFF\"", false},
  };
  for (const Row& row : rows) {
    // Five starting points around the boundary. A four-byte character at 65532 just fits into the
    // first piece; at 65533, 65534 and 65535 it is cut after 3, 2 and 1 bytes; at 65536 it opens
    // the next piece.
    for (std::size_t before = kPiece - 4; before <= kPiece; ++before) {
      SCOPED_TRACE(std::string(row.name) + " after " + std::to_string(before) + " bytes");
      // One line, so that the package code is the whole text but its last CR LF.
      const std::string text = std::string(before, 'c') + row.odd + "tail\r\n";
      // Name and text both carry the odd bytes at the same distance from their own start, so both
      // are tried at the boundary.
      const std::string file = LauncherWith(RawTable(1, Entry(std::string(before, 'n') + row.odd, text)));

      const nlohmann::json entry = ListJson(file)["entries"][0];
      EXPECT_EQ(JsonBytes(entry, "name"), std::string(before, 'n') + row.odd);
      EXPECT_EQ(JsonBytes(entry, "text"), text);
      EXPECT_EQ(JsonBytes(entry, "package_code"), text.substr(0, text.size() - 2));
      EXPECT_EQ(entry.contains("text_hex"), !row.valid);
      // The CR LF at the end closes the only line and does not begin a second, empty one.
      EXPECT_EQ(entry["lines"], 1);

      const CommandResult human = RunTool({"list", file});
      ASSERT_EQ(human.exit_code, 0) << human.err;
      const std::size_t code = human.out.find("package code \"");
      ASSERT_NE(code, std::string::npos);
      // 14 is the length of `package code "`, so `start` is the first character of the code.
      const std::size_t start = code + 14;
      // Quotes inside the code are escaped and followed by "tail", so the first match is the quote
      // that closes the code.
      const std::size_t stop = human.out.find("\", 1 line", start);
      ASSERT_NE(stop, std::string::npos);
      EXPECT_EQ(Unescape(human.out.substr(start, stop - start)), text.substr(0, text.size() - 2));
    }
  }
}

// Both listings count an entry's lines, and take its package code, as the launcher splits
// the text, wherever a line end falls among the pieces the text is read in.
TEST_F(PackTest, ListingsCountLinesAsTheLauncherSplitsThem) {
  constexpr std::size_t kPiece = 64 * 1024;
  // One byte short of a piece, so whatever follows begins on the first piece's last byte: with
  // "\r\n" after it, the CR ends one piece and the LF starts the next.
  const std::string piece_minus_1(kPiece - 1, 'p');
  const std::vector<std::string> texts = {
      "CODE\r\nsecond\r\n",
      "CODE\nsecond",                       // the last line without an ending
      "CODE\r\r\n\n",                    // a lone CR, then CR LF, then an empty line
      "CODE\r\nbefore\0after\r\nmore", // a NUL ends the text
      "CODE\x01\x0B\x0C\tstill line 0\r\n",
      piece_minus_1 + "\r\nsecond",       // CR LF across the first piece's end
      piece_minus_1 + "\r\r\n",
      "CODE\r\n" + piece_minus_1 + "\"\n\"", // an escape, then LF, across a piece's end
  };
  for (const std::string& text : texts) {
    // Cut short, since some of these texts are over 64 KiB long.
    SCOPED_TRACE(text.substr(0, 40));
    // The expected count comes from the launcher's own splitting, so no number is written here by
    // hand. The lines are views into `text`, which outlives them.
    const std::vector<std::string_view> lines = package_table::SplitIntoLines(text);
    const std::string file = LauncherWith(RawTable(1, Entry("info.txt", text)));

    const nlohmann::json entry = ListJson(file)["entries"][0];
    EXPECT_EQ(entry["lines"], lines.size());
    EXPECT_EQ(JsonBytes(entry, "package_code"), std::string(lines.front()));
    EXPECT_EQ(JsonBytes(entry, "text"), text);

    const CommandResult human = RunTool({"list", file});
    ASSERT_EQ(human.exit_code, 0) << human.err;
    // The comma in front and the line feed behind pin the whole number down: 2 lines cannot be
    // found inside "12 lines".
    EXPECT_NE(human.out.find(", " + std::to_string(lines.size()) + (lines.size() == 1 ? " line\n" : " lines\n")),
              std::string::npos)
        << human.out.substr(0, 300);
  }
}

// JSON takes a text's plain bytes a block of 64 at a time and its escapes one after another:
// an escape, a run of them or a character from 0x80 at any place in a block, or a block's
// length from the text's end, still comes out as the JSON library writes it.
TEST_F(PackTest, JsonListingEscapesWhereverTheyFallInABlock) {
  // The last string is given its length, because a NUL in a plain literal would end it and leave
  // an empty string.
  const std::vector<std::string> odd = {"\"", "\r\n", "\x01\\\t", "\xC3\xA9", "\xFF", std::string("\0", 1)};
  std::string entries;
  std::vector<std::string> texts;
  for (const std::string& inside : odd) {
    // From 0 to 130 bytes in front covers each place in a block of 64 and goes on past the end of
    // the second block. The bytes behind shrink from 130 to 0, which does the same for the
    // distance to the text's end.
    for (std::size_t before = 0; before <= 130; ++before) {
      texts.push_back(std::string(before, 'a') + inside + std::string(130 - before, 'b'));
      // All 786 texts, six kinds at 131 places, go into one table, so the tool has to run only
      // once.
      entries += Entry("e", texts.back());
    }
  }
  const std::string file = LauncherWith(RawTable(static_cast<std::int32_t>(texts.size()), entries));

  const CommandResult listed = RunTool({"list", "--json", file});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(listed.out);
  // Reading the output and writing it again with the library must give the same bytes. That needs
  // ordered_json, since the plain type would sort the keys.
  EXPECT_EQ(document.dump(2) + "\n", listed.out);
  ASSERT_EQ(document["entries"].size(), texts.size());
  for (std::size_t index = 0; index < texts.size(); ++index) {
    SCOPED_TRACE("entry " + std::to_string(index));
    const nlohmann::ordered_json& entry = document["entries"][index];
    EXPECT_EQ(JsonBytes(entry, "text"), texts[index]);
    const std::vector<std::string_view> lines = package_table::SplitIntoLines(texts[index]);
    EXPECT_EQ(entry["lines"], lines.size());
    // A text that begins with NUL holds no line at all, and front() on an empty list is undefined;
    // the damaged entries therefore go to the other branch, which tests for that first.
    if (entry["damaged"].is_null()) {
      EXPECT_EQ(JsonBytes(entry, "package_code"), std::string(lines.front()));
    } else {
      EXPECT_TRUE(lines.empty() || lines.front().empty()) << entry["damaged"];  // only an empty code is refused
    }
  }
}

// Offsets past 4 GiB, and a marker more than 8 GiB before the end (whose step count does
// not fit 32 bits), in sparse files that take no disk.
TEST_F(PackTest, FilesOver8GiBAreListedAtTheirOwnOffsets) {
  constexpr std::int64_t kEightGiB = std::int64_t{1} << 33;
  const std::string table = RawTable(1, Entry("info.txt", "BIG-1\r\n"));
  const auto table_size = static_cast<std::int64_t>(table.size());
  const auto bare_size = static_cast<std::int64_t>(kBare.size());
  struct Row {
    const char* name;
    std::int64_t hole_before;  // zero bytes between the program and the table
    std::int64_t hole_after;   // zero bytes after the marker
  };
  // The first row puts the table at exactly 2^33 + 800. In the second, the marker starts 2^33 + 20
  // bytes before the end, so `k` is 2^31 + 5, or 2147483653, more than a signed 32-bit number
  // holds.
  const std::vector<Row> rows = {
      {"table at the end of a file over 8 GiB", kEightGiB + 800 - bare_size, 0},
      {"marker more than 8 GiB before the end", 0, kEightGiB + 16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = LauncherWith(kBare);
    fs::resize_file(file, static_cast<std::uintmax_t>(bare_size + row.hole_before));
    // Appending writes at the end that resize_file has just set. The stream is a temporary, closed
    // at the end of this statement, so the table is in the file before the next line resizes it
    // again.
    std::ofstream(file, std::ios::binary | std::ios::app) << table;
    fs::resize_file(file, static_cast<std::uintmax_t>(bare_size + row.hole_before + table_size + row.hole_after));
    const std::int64_t size = bare_size + row.hole_before + table_size + row.hole_after;
    const std::int64_t table_offset = bare_size + row.hole_before;
    // The marker is the table's last four bytes, so its offset is the table's end less 4.
    const std::int64_t marker_offset = table_offset + table_size - 4;
    // Steps of four bytes from the end of the file to the marker's start; with nothing after the
    // marker this is 4 / 4 = 1.
    const std::int64_t k = (size - marker_offset) / 4;

    const CommandResult listed = RunTool({"list", file, "--json"});
    ASSERT_EQ(listed.exit_code, 0) << listed.Describe();
    const nlohmann::json json = nlohmann::json::parse(listed.out);
    EXPECT_EQ(json["size"], size);
    EXPECT_EQ(json["marker"]["offset"], marker_offset);
    EXPECT_EQ(json["marker"]["k"], k);
    EXPECT_EQ(json["marker"]["trailing_bytes"], row.hole_after);
    EXPECT_EQ(json["table"]["offset"], table_offset);
    ASSERT_EQ(json["entries"].size(), 1u);
    EXPECT_EQ(json["entries"][0]["offset"], table_offset + 4);
    EXPECT_EQ(json["entries"][0]["package_code"], "BIG-1");
    EXPECT_EQ(json["launcher"]["start_page_opens"], 1);
    EXPECT_EQ(json["launcher"]["reports_invalid_file"], false);
  }
}

TEST_F(PackTest, CheckWantsTheStartPageBesideThePackage) {
  ASSERT_EQ(RunTool({"pack", Bare(), "-o", PathOf("launcher.exe"), "--code", "C-1"}).exit_code, 0);
  const CommandResult without = RunTool({"check", PathOf("launcher.exe")});
  // Exit 1, not 2: the launcher could be read and judged, and it is the package that is not fit.
  // The same file passes below once the page is there.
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
  // Each reason follows the path directly in the message, so path, space and reason are looked for
  // as one string.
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

      // With --json, the same failure as a JSON document too.
      const CommandResult as_json = RunTool({command, file, "--json"});
      EXPECT_EQ(as_json.exit_code, 2) << as_json.Describe();
      // The sentence on stderr is the same with and without --json; the document on stdout comes
      // on top of it.
      EXPECT_EQ(as_json.err, result.err);
      const nlohmann::json error = nlohmann::json::parse(as_json.out);
      EXPECT_EQ(error["file"], file);
      EXPECT_EQ(error["error"]["exit_code"], 2);
      // The JSON message is that sentence without the program's name in front and the line feed
      // behind.
      EXPECT_EQ("launcher-pack: " + error["error"]["message"].get<std::string>() + "\n", result.err);
    }
  }
  // A mistake on the command line after --json, too.
  const CommandResult mistake = RunTool({"list", PathOf("missing.exe"), "--json", "--no-such-option"});
  EXPECT_EQ(mistake.exit_code, 2) << mistake.Describe();
  EXPECT_TRUE(OneLine(mistake.err)) << mistake.err;
  const nlohmann::json error = nlohmann::json::parse(mistake.out);
  EXPECT_NE(error["error"]["message"].get<std::string>().find("--no-such-option"), std::string::npos) << mistake.out;
  EXPECT_EQ(error["error"]["exit_code"], 2);
}

// A marker whose table does not read cleanly is never cut off on a guess.
TEST_F(PackTest, PackAndStripStopAtATableInDoubt) {
  // Matches in the last bytes of the program's section: one whose length field is zero,
  // and one whose length field places a table inside the program.
  std::string stray = kBare;
  // Written over the image's last four bytes, so the file keeps its size and the match lies where
  // a real table's marker would.
  stray.replace(kBare.size() - 4, 4, kMarker);
  std::string plausible_stray = stray;
  // The length field is the four bytes just before the marker. With 8 in it the table would start
  // inside the image, and cutting there would damage the program.
  plausible_stray.replace(kBare.size() - 8, 4, Int32(8));
  // The text starts with NUL, so the entry holds no line and is damaged, although marker and
  // length are in order.
  const std::string damaged = kBare + RawTable(1, Entry("nul.txt", std::string("\0PKG", 4)));
  // Eight bytes are two steps of four, so the marker is still found, at `k` = 3. What follows it
  // is unknown, and cutting from the table on would lose it.
  const std::string junk_after = kBare + RawTable(1, Entry("info.txt", "PKG")) + "JUNKJUNK";
  struct Row {
    const char* name;
    std::string input;
    const char* found;
    // True where the table lies after the program, so --force can cut it off. False where the
    // match is inside the program, where there is nothing that strip could remove.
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
      // Pack needs an entry to write; without one it would stop with a usage error before the
      // table mattered.
      if (std::string(command) == "pack") arguments.insert(arguments.end(), {"--code", "NEW-1"});

      const CommandResult refused = RunTool(arguments);
      EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
      EXPECT_TRUE(OneLine(refused.err)) << refused.err;
      EXPECT_NE(refused.err.find(row.found), std::string::npos) << refused.err;
      EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
      EXPECT_EQ(Names(), (std::vector<std::string>{"input.exe"}));

      arguments.push_back("--force");
      const CommandResult forced = RunTool(arguments);
      // With --force, pack writes in all four rows, while strip still refuses a match inside the
      // program.
      const bool writes = std::string(command) == "pack" || row.stripped_by_force;
      EXPECT_EQ(forced.exit_code, writes ? 0 : 1) << forced.Describe();
      if (writes) {
        // A table after the program is replaced; a match inside it is left alone.
        const std::size_t kept = row.stripped_by_force ? kBare.size() : row.input.size();
        EXPECT_EQ(ReadFile(PathOf("out.exe")).substr(0, kept), row.input.substr(0, kept));
        if (std::string(command) == "pack") {
          // The stray marker may still be in the image, so this also shows that the new table,
          // nearer the end, is the one found.
          EXPECT_EQ(ListJson(PathOf("out.exe"))["entries"][0]["package_code"], "NEW-1");
        } else {
          EXPECT_EQ(ReadFile(PathOf("out.exe")), kBare);
        }
      }
      // Cleared for the next command, whose refusal is checked against a folder that holds only
      // the input. Removing a file that is not there is no error.
      fs::remove(PathOf("out.exe"));
      EXPECT_EQ(ReadFile(input), row.input) << "the input changed";
    }
  }
}

TEST_F(PackTest, RefusesWhatTheLauncherCouldNotRead) {
  const std::string bare = Bare();
  const std::string sparse = PathOf("huge.txt");
  {
    // resize_file works only on a file that exists, so an empty one is made first.
    Put("huge.txt", "");
    // An entry's size is a signed 32-bit number, at most 2147483647; this file is 17 bytes larger.
    fs::resize_file(sparse, (std::uintmax_t{1} << 31) + 16);  // sparse: no disk is used
  }
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    // 2 for a mistake on the command line or a file that is not there, 1 for a file that exists
    // but cannot become an entry.
    int exit_code;
    const char* reason;
  };
  const std::vector<Row> rows = {
      {"empty code", {"--code", ""}, 2, "is empty"},
      {"code of two lines", {"--code", "A\nB"}, 2, "one line"},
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
    // Nothing removes out.exe between rows, so a file written by one row would fail the later ones
    // as well.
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
  // The output cannot fit under this limit, so the write breaks off partway and not at the start.
  small_files.file_size_limit = 512;  // smaller than the launcher

  const CommandResult failed = RunTool({"pack", bare, "-o", old_output, "--code", "C-1"}, small_files);

  EXPECT_EQ(failed.exit_code, 2) << failed.Describe();
  EXPECT_TRUE(OneLine(failed.err)) << failed.err;
  EXPECT_NE(failed.err.find("cannot write " + old_output), std::string::npos) << failed.err;
  // The old package survives whole, which it could not if the new one were written over it in
  // place.
  EXPECT_EQ(ReadFile(old_output), "the previous package");
  // Also shows that the half-written file was cleared away after the failure.
  EXPECT_EQ(Names(), (std::vector<std::string>{"bare.exe", "out.exe"}));

  // An output folder that does not exist is a failure to write as well, with the same exit code
  // and a single line.
  const CommandResult no_folder = RunTool({"pack", bare, "-o", PathOf("no/such/folder/out.exe"), "--code", "C-1"});
  EXPECT_EQ(no_folder.exit_code, 2) << no_folder.Describe();
  EXPECT_TRUE(OneLine(no_folder.err)) << no_folder.err;
}

// Needs no scratch folder: the file names below are never created, since each of these runs has to
// be settled by the command line alone.
TEST(CommandLine, HelpGoesToStdoutAndMistakesToStderr) {
  struct Row {
    std::vector<std::string> arguments;
    int exit_code;
    // Part of what stdout must hold when the exit code is 0. For a mistake it is not used, as
    // stdout must then be empty.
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
    // The trace is the command line itself; for the row with no arguments it is empty.
    std::string name;
    for (const std::string& argument : row.arguments) name += argument + " ";
    SCOPED_TRACE(name);
    const CommandResult result = RunTool(row.arguments);
    EXPECT_EQ(result.exit_code, row.exit_code) << result.Describe();
    if (row.exit_code == 0) {
      EXPECT_NE(result.out.find(row.out), std::string::npos) << result.Describe();
      // Help that was asked for is a result, so stderr stays empty and the text can be piped on.
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(OneLine(result.err)) << result.Describe();
    }
  }
}

}  // namespace
}  // namespace tool_test
