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
  // The marker starts at size - 4*k. 64 bits wide: a marker more than 8 GiB before the end
  // of a file is still found at its own place.
  std::int64_t k = 0;
};

struct TableHeader {
  bool intact = false;  // false when the length field points outside the file
  std::int32_t count = 0;
  std::int64_t first_entry = 0;  // offset of the first entry, right after Count
};

// How much of an entry's text the reader holds. Only line 0 decides anything, and only
// whether it is there, so the rest of the text is skipped, not read: memory stays one
// block whatever an entry claims or really holds.
inline constexpr std::int32_t kTextBlock = 4096;

// What the reader found of an entry; reused from one entry to the next.
struct EntryText {
  // Where the entry's name and text lie, for tools that show them; the launcher reads
  // neither beyond the first block of the text.
  std::int64_t name_offset = 0;
  std::int32_t name_length = 0;
  std::int64_t data_offset = 0;
  std::int32_t data_size = 0;
  // The first bytes of the text, and line 0 as far as they hold it.
  char head[kTextBlock] = {};
  std::int32_t head_size = 0;
  std::string_view package_code;
};

enum class EntryOutcome {
  kGood,      // the text has a line 0, the package code
  kNoLines,   // the fields fit the file but the text holds no line; the next entry follows
  kCutShort,  // a field runs past the end of the file or is negative: no later entry can be located
};

// The backward search reads a small block first, since a table written by the packaging
// step ends the file; then blocks large enough that reading, not the calls, sets the pace.
// Within a block it compares whole chunks at once, from the end.
inline constexpr std::int64_t kFirstSearchBlock = 512;
inline constexpr std::int64_t kSearchBlock = std::int64_t{256} * 1024;
inline constexpr std::int64_t kSearchChunk = 128;

// Reads exactly `count` bytes at the position; false when the file ends or fails first.
bool ReadExactly(ReadableFile& file, void* buffer, std::int64_t count);

// Backward search for the marker nearest to the end at an offset size - 4k.
TableLocation FindPackageTable(ReadableFile& file);

// Reads the length field and Count; leaves the read position at the first entry.
TableHeader ReadPackageTableHeader(ReadableFile& file, std::int64_t k);

// Reads the entry at `position` into `entry` and moves `position` past its Data. The
// position is kept by the caller because a size read from the file is only trusted once
// it has been checked against the bytes left after it. Reads at most 8 + kTextBlock bytes.
EntryOutcome ReadPackageEntry(ReadableFile& file, std::int64_t& position, EntryText& entry);

// Splits text into lines by LineCounter's rule (text_lines.h): CR LF, lone CR and lone LF end
// a line, a NUL ends the text, and an ending at the very end adds no empty line. A text has a
// line 0 exactly when it is not empty and does not start with NUL; line 0 ends at the first
// CR, LF or NUL.
std::vector<std::string_view> SplitIntoLines(std::string_view text);
void SplitIntoLines(std::string_view text, std::vector<std::string_view>& lines);

}  // namespace package_table
