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

void AppendInt32(std::string& out, std::int32_t value);

// Count, the entries, the length field and the marker: the bytes to append to a launcher.
// Returns false, leaving `table` empty, when the entries do not fit 32-bit fields.
bool EncodePackageTable(const std::vector<PackageEntry>& entries, std::string& table);

}  // namespace package_table
