// Writes package tables in the layout the launcher reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace package_table {

struct PackageEntry {
  std::string name;  // stored, never interpreted; a file name such as "info.txt" in practice
  std::string text;  // first line is the package code
};

// A field of the table: 32-bit, little-endian, signed.
void AppendInt32(std::string& out, std::int32_t value);

// The table's pieces in their order, for writers that stream each entry's text after its
// start: Count; each entry's DataSize, NameLength and name; then `padding` zero bytes, the
// length field (bytes from Count up to it) and the marker.
std::string EncodeTableStart(std::int32_t count);
std::string EncodeEntryStart(std::int32_t data_size, std::string_view name);
std::string EncodeTableEnd(std::int32_t padding, std::int32_t length);

// What one entry adds to the table's length, and what Count adds.
inline constexpr std::int64_t kCountBytes = 4;
constexpr std::int64_t EntryBytes(std::int64_t name_size, std::int64_t data_size) { return 8 + name_size + data_size; }

// Count, the entries, `padding` zero bytes, the length field and the marker: the bytes to
// append to a launcher. The length field covers the padding, so the table starts exactly
// where the launcher's own bytes end; the launcher reads Count entries and never looks at
// what lies between the last one and the length field. Returns false, leaving `table`
// empty, when the entries and the padding do not fit 32-bit fields.
bool EncodePackageTable(const std::vector<PackageEntry>& entries, std::string& table, std::int32_t padding = 0);

}  // namespace package_table
