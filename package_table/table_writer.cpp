#include "table_writer.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "little_endian.h"
#include "package_table.h"

namespace package_table {

void AppendInt32(std::string& out, std::int32_t value) { little_endian::Append(out, value); }

bool EncodePackageTable(const std::vector<PackageEntry>& entries, std::string& table, std::int32_t padding) {
  table.clear();
  constexpr std::uint64_t kLimit = std::numeric_limits<std::int32_t>::max();
  if (padding < 0) return false;
  std::uint64_t length = 4 + static_cast<std::uint64_t>(padding);
  for (const PackageEntry& entry : entries) length += 8 + std::uint64_t{entry.name.size()} + entry.text.size();
  if (entries.size() > kLimit || length > kLimit) return false;

  table.reserve(static_cast<std::size_t>(length) + 8);
  AppendInt32(table, static_cast<std::int32_t>(entries.size()));
  for (const PackageEntry& entry : entries) {
    AppendInt32(table, static_cast<std::int32_t>(entry.text.size()));
    AppendInt32(table, static_cast<std::int32_t>(entry.name.size()));
    table += entry.name;
    table += entry.text;
  }
  table.append(static_cast<std::size_t>(padding), '\0');
  AppendInt32(table, static_cast<std::int32_t>(length));
  AppendInt32(table, TableMarker());
  return true;
}

}  // namespace package_table
