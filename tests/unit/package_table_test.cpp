#include "package_table.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "memory_file.h"
#include "table_bytes.h"

namespace {

using package_table::EntryOutcome;
using package_table::EntryText;
using package_table::FindPackageTable;
using package_table::ReadPackageEntry;
using package_table::ReadPackageTableHeader;
using package_table::SplitIntoLines;
using test::Entry;
using test::Int32;
using test::kImage;
using test::MemoryFile;
using test::RawTable;

const std::string kMarker = Int32(package_table::TableMarker());
const std::string kOneEntryTable = RawTable(1, Entry("info.txt", "CODE-1\r\nmore\r\n"));

TEST(FindPackageTable, FindsTheMarkerNearestTheEndAtAStepFromTheEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    bool found;
    std::int32_t k;
  };
  const Case cases[] = {
      {"marker as the last four bytes", kImage + kOneEntryTable, true, 1},
      {"eight trailing bytes after the marker", kImage + kOneEntryTable + "12345678", true, 3},
      {"size not a multiple of four", "x" + kImage + kOneEntryTable, true, 1},
      {"marker bytes inside an entry's text", kImage + RawTable(1, Entry("n", "A" + kMarker + "B")), true, 1},
      {"marker alone", kMarker, true, 1},
      {"marker off the four-byte steps from the end", kImage + kMarker + "x", false, 0},
      {"no marker", kImage + "no table here", false, 0},
      {"empty file", "", false, 0},
      {"fewer than four bytes", kMarker.substr(0, 3), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file(c.bytes);
    const package_table::TableLocation location = FindPackageTable(file);
    EXPECT_EQ(location.found, c.found);
    EXPECT_EQ(location.k, c.k);
  }
}

TEST(FindPackageTable, FindsMarkersOnEitherSideOfAReadBlockBoundary) {
  // The search reads blocks back from the end of the file: the first of kFirstSearchBlock
  // bytes, then kSearchBlock each. A marker is found in the first word, the last word and
  // the word after a block's start, whatever the file's size modulo four.
  using package_table::kFirstSearchBlock;
  using package_table::kSearchBlock;
  for (const std::int64_t boundary : {kFirstSearchBlock, kFirstSearchBlock + kSearchBlock,
                                      kFirstSearchBlock + 2 * kSearchBlock}) {
    const auto at_boundary = static_cast<std::int32_t>(boundary / 4);
    for (const std::int32_t k : {at_boundary - 1, at_boundary, at_boundary + 1, at_boundary + 2}) {
      for (const std::size_t lead : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "boundary " << boundary << ", k " << k << ", lead " << lead);
        const std::string bytes =
            std::string(lead, 'x') + kImage + kMarker + std::string(4 * static_cast<std::size_t>(k - 1), '\0');
        MemoryFile file(bytes);
        const package_table::TableLocation location = FindPackageTable(file);
        EXPECT_TRUE(location.found);
        EXPECT_EQ(location.k, k);
      }
    }
  }
}

TEST(FindPackageTable, FindsTheMarkerAtEveryWordOfAChunk) {
  // Chunks are compared several words at once; a marker in any word of one must be seen.
  // The chunk tried is a whole one inside the first block, past the one at the end.
  using package_table::kFirstSearchBlock;
  using package_table::kSearchChunk;
  for (std::int64_t word = 0; word < kSearchChunk / 4; ++word) {
    SCOPED_TRACE(word);
    const std::int64_t offset = kFirstSearchBlock - 2 * kSearchChunk + 4 * word;
    std::string bytes(static_cast<std::size_t>(kFirstSearchBlock), '\0');
    bytes.replace(static_cast<std::size_t>(offset), 4, kMarker);
    MemoryFile file(bytes);
    const package_table::TableLocation location = FindPackageTable(file);
    EXPECT_TRUE(location.found);
    EXPECT_EQ(location.k, (kFirstSearchBlock - offset) / 4);
  }
}

TEST(FindPackageTable, ReadsAFileWithoutTableInBlocksNotFourBytesAtATime) {
  MemoryFile file(std::string(1 << 20, 'x'));
  EXPECT_FALSE(FindPackageTable(file).found);
  EXPECT_LE(file.reads(), 32);
}

TEST(ReadPackageTableHeader, ReadsCountBeforeTheLengthFieldAndPointsAtTheFirstEntry) {
  const std::string bytes = kImage + kOneEntryTable + "trailing";
  MemoryFile file(bytes);
  const package_table::TableHeader header = ReadPackageTableHeader(file, 3);
  EXPECT_TRUE(header.intact);
  EXPECT_EQ(header.count, 1);
  EXPECT_EQ(header.first_entry, static_cast<std::int64_t>(kImage.size()) + 4);
}

TEST(ReadPackageTableHeader, RejectsLengthFieldsThatLeaveTheFileOrTheTable) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"length below four puts Count on the length field", kImage + Int32(7) + Int32(3) + kMarker},
      {"length zero", kImage + Int32(0) + kMarker},
      {"negative length", kImage + Int32(-8) + kMarker},
      {"length reaching before the start of the file", Int32(1) + Int32(1000) + kMarker},
      {"no room for a length field before the marker", "ab" + kMarker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file(c.bytes);
    const package_table::TableLocation location = FindPackageTable(file);
    ASSERT_TRUE(location.found);
    EXPECT_FALSE(ReadPackageTableHeader(file, location.k).intact);
  }
}

struct EntryCase {
  const char* name;
  std::string entry_bytes;  // written after kImage; the read starts there
  EntryOutcome outcome;
  std::string package_code;
  std::int64_t next;  // expected position after the read, relative to the entry's start
};

TEST(ReadPackageEntry, ReadsGoodEntriesAndTellsDamagedOnesApart) {
  const std::int64_t kToEnd = -1;  // the position moves to the end of the file
  const EntryCase cases[] = {
      {"good entry", Entry("info.txt", "CODE\r\nrest"), EntryOutcome::kGood, "CODE", 8 + 8 + 10},
      {"empty name", Entry("", "CODE"), EntryOutcome::kGood, "CODE", 8 + 4},
      {"CR LF alone is one empty line", Entry("n", "\r\n"), EntryOutcome::kGood, "", 8 + 1 + 2},
      {"lone CR ends line 0", Entry("n", "A\rB"), EntryOutcome::kGood, "A", 8 + 1 + 3},
      {"NUL ends line 0", Entry("n", std::string("AB\0C\n", 5)), EntryOutcome::kGood, "AB", 8 + 1 + 5},
      {"DataSize 0", Entry("info.txt", "") + Entry("b", "X"), EntryOutcome::kNoLines, "", 8 + 8},
      {"text beginning with NUL", Entry("n", std::string("\0CODE", 5)), EntryOutcome::kNoLines, "", 8 + 1 + 5},
      {"DataSize past the end", Int32(100) + Int32(1) + "n" + "short", EntryOutcome::kCutShort, "", kToEnd},
      {"NameLength past the end", Int32(1) + Int32(100) + "name", EntryOutcome::kCutShort, "", kToEnd},
      {"name and data together past the end", Int32(3) + Int32(3) + "abcde", EntryOutcome::kCutShort, "", kToEnd},
      {"DataSize cut short", "\x05\0\0", EntryOutcome::kCutShort, "", kToEnd},
      {"NameLength cut short", Int32(1) + "\x01\0", EntryOutcome::kCutShort, "", kToEnd},
      {"negative DataSize", Int32(-1) + Int32(1) + "nx", EntryOutcome::kCutShort, "", kToEnd},
      {"negative NameLength", Int32(1) + Int32(-4) + "nx", EntryOutcome::kCutShort, "", kToEnd},
      {"huge DataSize", Int32(0x7FFFFFFF) + Int32(0) + "x", EntryOutcome::kCutShort, "", kToEnd},
      {"huge DataSize and NameLength", Int32(0x7FFFFFFF) + Int32(0x7FFFFFFF) + "x", EntryOutcome::kCutShort, "",
       kToEnd},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = kImage + c.entry_bytes;
    MemoryFile file(bytes);
    std::int64_t position = static_cast<std::int64_t>(kImage.size());
    EntryText entry;
    EXPECT_EQ(ReadPackageEntry(file, position, entry), c.outcome);
    EXPECT_EQ(std::string(entry.package_code), c.package_code);
    const std::int64_t expected = c.next == kToEnd ? file.Size() : static_cast<std::int64_t>(kImage.size()) + c.next;
    EXPECT_EQ(position, expected);
  }
}

// However large an entry really is, the reader takes one block of it and skips the rest.
TEST(ReadPackageEntry, ReadsOneBlockOfALargeText) {
  const std::string text = "BIG-CODE\r\n" + std::string(8 * 1024 * 1024, 'x');
  const std::string bytes = kImage + Entry("big.txt", text) + Entry("next.txt", "NEXT");
  MemoryFile file(bytes);
  std::int64_t position = static_cast<std::int64_t>(kImage.size());
  EntryText entry;
  ASSERT_EQ(ReadPackageEntry(file, position, entry), EntryOutcome::kGood);
  EXPECT_EQ(entry.package_code, "BIG-CODE");
  EXPECT_EQ(entry.data_size, static_cast<std::int32_t>(text.size()));
  EXPECT_LE(file.bytes_read(), 8 + package_table::kTextBlock);
  ASSERT_EQ(ReadPackageEntry(file, position, entry), EntryOutcome::kGood);
  EXPECT_EQ(entry.package_code, "NEXT");
}

TEST(ReadPackageEntry, ReplacesThePreviousEntrysText) {
  const std::string bytes = kImage + Entry("a", "first\nsecond\nthird") + Entry("b", std::string("\0x", 2));
  MemoryFile file(bytes);
  std::int64_t position = static_cast<std::int64_t>(kImage.size());
  EntryText entry;
  ASSERT_EQ(ReadPackageEntry(file, position, entry), EntryOutcome::kGood);
  EXPECT_EQ(entry.package_code, "first");
  EXPECT_EQ(ReadPackageEntry(file, position, entry), EntryOutcome::kNoLines);
  EXPECT_TRUE(entry.package_code.empty());
  EXPECT_EQ(entry.head_size, 2);
}

TEST(SplitIntoLines, EndsLinesAtCrLfLoneCrLoneLfAndTheTextAtNul) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"empty text has no line", "", {}},
      {"one line without ending", "CODE", {"CODE"}},
      {"CR LF alone", "\r\n", {""}},
      {"CR, LF and none", "A\rB\nC", {"A", "B", "C"}},
      {"ending at the end adds no line", "A\r\nB\r\n", {"A", "B"}},
      {"empty lines between LFs", "A\n\nB", {"A", "", "B"}},
      {"empty lines between CRs", "A\r\rB", {"A", "", "B"}},
      {"LF then CR are two endings", "\n\r", {"", ""}},
      {"CR LF twice", "\r\n\r\n", {"", ""}},
      {"LF before CR LF", "A\n\r\n", {"A", ""}},
      {"NUL first", std::string("\0CODE\r\n", 7), {}},
      {"NUL ends the text", std::string("ab\0c\r\nd", 7), {"ab"}},
      {"NUL right after an ending", std::string("ab\r\n\0cd", 7), {"ab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string_view> lines = SplitIntoLines(c.text);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.lines);
  }
}

}  // namespace
