// The package table appended to the launcher's executable: its layout and reader.
//
// Layout, from the end of the file (all integers 32-bit little-endian signed):
//   Count | Count entries | Length (bytes from Count up to here) | Marker | 4*(k-1) trailing bytes
// An entry is DataSize | NameLength | Name | Data; Data is text whose first line is the package code.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace package_table {

// The table marker, 0x3D6B21E3 (bytes E3 21 6B 3D). Computed at run time, never held as a
// constant: a launcher whose own bytes held the value could find it and take its own code
// for a package table.
std::int32_t TableMarker();

// The three primitives the reader needs of a file. The reader never trusts a field it
// read: every offset and size is checked against Size() before it is used.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual std::int64_t Size() = 0;
  virtual bool SetPosition(std::int64_t offset) = 0;
  // Reads up to `count` bytes at the position and advances it; returns the bytes read,
  // 0 at the end of the file or on a read error.
  virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
};

struct TableLocation {
  bool found = false;
  std::int32_t k = 0;  // the marker starts at size - 4*k
};

struct TableHeader {
  bool intact = false;  // false when the length field points outside the file
  std::int32_t count = 0;
  std::int64_t first_entry = 0;  // offset of the first entry, right after Count
};

// The entry's text and its lines; reused from one entry to the next. The lines are views
// into `text`, so they stay valid until the next entry is read.
struct EntryText {
  std::vector<char> text;
  std::vector<std::string_view> lines;
  // Where the entry's name lies, for tools that show it; the launcher never reads it.
  std::int64_t name_offset = 0;
  std::int32_t name_length = 0;
};

enum class EntryOutcome {
  kGood,      // at least one line; lines[0] is the package code
  kNoLines,   // the fields fit the file but the text holds no line; the next entry follows
  kCutShort,  // a field runs past the end of the file or is negative: no later entry can be located
};

// Reads exactly `count` bytes at the position; false when the file ends or fails first.
bool ReadExactly(ReadableFile& file, void* buffer, std::int64_t count);

// Backward search for the marker nearest to the end at an offset size - 4k.
TableLocation FindPackageTable(ReadableFile& file);

// Reads the length field and Count; leaves the read position at the first entry.
TableHeader ReadPackageTableHeader(ReadableFile& file, std::int32_t k);

// Reads the entry at `position` into `entry` and moves `position` past its Data. The
// position is kept by the caller because a size read from the file is only trusted once
// it has been checked against the bytes left after it.
EntryOutcome ReadPackageEntry(ReadableFile& file, std::int64_t& position, EntryText& entry);

// Splits text into lines: CR LF, lone CR and lone LF end a line, a NUL ends the text, and
// an ending at the very end adds no empty line.
std::vector<std::string_view> SplitIntoLines(std::string_view text);
void SplitIntoLines(std::string_view text, std::vector<std::string_view>& lines);

}  // namespace package_table
