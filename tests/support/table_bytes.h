// Builders for launcher files with good and damaged tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package_table.h"
#include "table_writer.h"

namespace test {

// Stands in for the launcher's own program bytes; seven bytes, so that the table does not
// start on a multiple of four.
inline const std::string kImage = "MZ\x90\0\x03\0\0";

inline std::string Int32(std::int32_t value) {
  std::string bytes;
  package_table::AppendInt32(bytes, value);
  return bytes;
}

inline std::string Entry(const std::string& name, const std::string& text) {
  return Int32(static_cast<std::int32_t>(text.size())) + Int32(static_cast<std::int32_t>(name.size())) + name + text;
}

// Count, then the entries' bytes as given, the length field and the marker.
inline std::string RawTable(std::int32_t count, const std::string& entries) {
  const std::string body = Int32(count) + entries;
  return body + Int32(static_cast<std::int32_t>(body.size())) + Int32(package_table::TableMarker());
}

inline std::string LauncherWith(const std::vector<package_table::PackageEntry>& entries) {
  std::string table;
  package_table::EncodePackageTable(entries, table);
  return kImage + table;
}

}  // namespace test
