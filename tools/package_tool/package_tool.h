// What the packaging tool does, apart from its command line: appending a table to a bare
// launcher, and reading one back the way the launcher will.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package_table.h"
#include "table_writer.h"

namespace package_tool {

struct EntryReport {
  std::string name;
  std::int32_t text_size = 0;
  package_table::EntryOutcome outcome = package_table::EntryOutcome::kCutShort;
  std::string package_code;
};

struct TableReport {
  bool found = false;
  std::int32_t k = 0;
  bool header_intact = false;
  std::int32_t count = 0;
  std::vector<EntryReport> entries;  // stops at the first entry cut short
};

// Reads the table as the launcher does, entry by entry.
TableReport InspectPackageTable(package_table::ReadableFile& file);

// The problems that would make the launcher report "Invalid file." or open nothing;
// empty when every entry opens the start page.
std::vector<std::string> FindProblems(const TableReport& report);

// The start page the launcher hands to the browser, when it is missing beside `launcher`.
std::vector<std::string> FindPackageFolderProblems(const std::string& launcher);

// Human-readable listing of the table.
std::string DescribeTable(const TableReport& report);

// An entry made of a text file: its file name and its bytes. False, with `error` set,
// when it cannot be read or the launcher would find no package code in it.
bool LoadEntry(const std::string& path, package_table::PackageEntry& entry, std::string& error);

// Writes `launcher` followed by a table of `entries` to `output`. Refuses a launcher that
// already carries a table. False, with `error` set, on any failure.
bool WritePackage(const std::string& launcher, const std::string& output,
                  const std::vector<package_table::PackageEntry>& entries, std::string& error);

}  // namespace package_tool
