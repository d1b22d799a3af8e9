#include "table_writer.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "little_endian.h"
#include "package_table.h"

namespace package_table {

void AppendInt32(std::string& out, std::int32_t value) { little_endian::Append(out, value); }

std::string EncodeTableStart(std::int32_t count) {
  std::string bytes;
  AppendInt32(bytes, count);
  return bytes;
}

std::string EncodeEntryStart(std::int32_t data_size, std::string_view name) {
  std::string bytes;
  AppendInt32(bytes, data_size);
  AppendInt32(bytes, static_cast<std::int32_t>(name.size()));
  bytes += name;
  return bytes;
}

std::string EncodeTableEnd(std::int32_t padding, std::int32_t length) {
  std::string bytes(static_cast<std::size_t>(padding), '\0');
  AppendInt32(bytes, length);
  AppendInt32(bytes, TableMarker());
  return bytes;
}

bool EncodePackageTable(const std::vector<PackageEntry>& entries, std::string& table, std::int32_t padding) {
  table.clear();
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
  if (padding < 0 || static_cast<std::uint64_t>(entries.size()) > static_cast<std::uint64_t>(kLimit)) return false;
  std::int64_t length = kCountBytes + padding;
  for (const PackageEntry& entry : entries) {
    length += EntryBytes(static_cast<std::int64_t>(entry.name.size()), static_cast<std::int64_t>(entry.text.size()));
    if (length > kLimit) return false;
  }

  table.reserve(static_cast<std::size_t>(length) + 8);
  table += EncodeTableStart(static_cast<std::int32_t>(entries.size()));
  for (const PackageEntry& entry : entries) {
    table += EncodeEntryStart(static_cast<std::int32_t>(entry.text.size()), entry.name);
    table += entry.text;
  }
  table += EncodeTableEnd(padding, static_cast<std::int32_t>(length));
  return true;
}

}  // namespace package_table
