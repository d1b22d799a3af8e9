// Making packages: a launcher with a new table, and a package without its table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "branding.h"
#include "table_writer.h"

namespace launcher_pack {

// The entry --code makes: "info.txt", whose text is the code and CR LF. Refuses a code the
// launcher would not read back as its package code.
package_table::PackageEntry CodeEntry(const std::string& code);

// An entry named after the file's base name, its bytes the text. Refuses a file the
// launcher would find no package code in, or one too large for the table's fields.
package_table::PackageEntry FileEntry(const std::filesystem::path& path);

struct EditResult {
  std::int64_t size = 0;
  bool replaced_table = false;
  bool removed_signature = false;
};

// What writing a package does with a launcher that is signed or whose table does not read
// cleanly. pack takes it with --force, and its refusal says so; bundle, whose --force only
// replaces its output folder, refuses it and offers only what bundle can do.
enum class DoubtfulLauncher { kRefuseOfferingForce, kTake, kRefuseInBundle };

// Writes `launcher` without any table it carries, zero padding that makes the size a
// multiple of 8 (so that a signer's own padding keeps the marker on an offset the launcher
// examines), and a table of `entries`; `branding` goes into the launcher's resources
// first. A signed launcher, or a table that does not read cleanly, is dealt with as
// `doubtful` says.
EditResult WritePackage(const std::filesystem::path& launcher, const std::filesystem::path& output,
                        const std::vector<package_table::PackageEntry>& entries, DoubtfulLauncher doubtful,
                        const pe::Branding& branding = {});

// Writes `package` without its table and the padding before it. A file without a table is
// refused; so are a signed package and a table that does not read cleanly, unless `force`.
EditResult WriteStripped(const std::filesystem::path& package, const std::filesystem::path& output, bool force);

}  // namespace launcher_pack
