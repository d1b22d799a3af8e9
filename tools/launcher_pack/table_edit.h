// Writing tables: a launcher with a new table, and a packed launcher without its table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "branding.h"
#include "table_writer.h"

namespace launcher_pack {

// An entry to pack: its name, and its text, held in memory or read from `file` a block at
// a time as the table is written, so that packing never holds an entry file whole.
struct EntrySource {
  std::string name;
  std::string text;            // when `file` is empty
  std::filesystem::path file;  // else the text's file, `size` bytes when it was looked at
  std::int64_t size = 0;
};

// The entry --code makes: "info.txt", whose text is the code and CR LF. The code is one
// line and not empty, as the command line's check lets it through.
EntrySource CodeEntry(const std::string& code);

// An entry named after the file's base name, its bytes the text. Refuses a file the
// launcher would find no package code in, or one too large for the table's fields.
EntrySource FileEntry(const std::filesystem::path& path);

// Refuses `launcher` unless it is a program that can be a launcher, before anything is
// made from it.
void CheckLauncher(const std::filesystem::path& launcher);

struct EditResult {
  std::int64_t size = 0;
  bool replaced_table = false;
  bool removed_signature = false;
};

// What writing a table does with a launcher that is signed or whose table does not read
// cleanly. pack takes it with --force, and its refusal says so; bundle, whose --force only
// replaces its targets, refuses it and offers only what bundle can do.
enum class DoubtfulLauncher { kRefuseOfferingForce, kTake, kRefuseInBundle };

// Writes `launcher` without any table it carries, then a table of `entries`, entry by entry,
// whose length
// covers 1 to 8 zero bytes after the last entry, so that the size is a multiple of 8 (a
// signer's own padding then keeps the marker on an offset the launcher examines) and the
// table starts exactly where the launcher ends; `branding` goes into the launcher's
// resources first. A signed launcher, or a table that does not read cleanly, is dealt with
// as `doubtful` says. `entries` must not be empty.
EditResult WriteTable(const std::filesystem::path& launcher, const std::filesystem::path& output,
                      const std::vector<EntrySource>& entries, DoubtfulLauncher doubtful,
                      const pe::Branding& branding = {});

// Writes the packed launcher `packed` without its table: the launcher exactly as pack was
// given it (for one packed by an earlier version of pack, without the zero padding that
// version put before the table). A file without a table is refused; so are a signed one and
// a table that does not read cleanly, unless `force`.
EditResult WriteStripped(const std::filesystem::path& packed, const std::filesystem::path& output, bool force);

}  // namespace launcher_pack
