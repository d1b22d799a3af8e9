// Everything launcher-pack tells about a file: its table as the launcher reads it, what
// the launcher would do with it, and its signature. All of it comes from the launcher's own
// pass over the file, which tells each entry as it reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "package_table.h"
#include "pe_facts.h"

namespace launcher_pack {

// pack ends every packed launcher on a multiple of this many bytes, with 1 to this many zero bytes
// between the last entry and the length field.
inline constexpr std::int64_t kTableAlignment = 8;

// An entry the launcher fails on; `index` counts from 0.
struct DamagedEntry {
  std::int32_t index = 0;
  package_table::EntryOutcome outcome = package_table::EntryOutcome::kCutShort;
};

struct TableFacts {
  std::int64_t size = 0;
  bool found = false;
  std::int64_t k = 0;
  std::int64_t marker_offset = 0;
  std::int64_t trailing_bytes = 0;  // after the marker
  bool header_intact = false;
  std::int64_t length_offset = 0;
  std::int32_t length = 0;
  std::int64_t table_offset = 0;  // T: where Count lies
  std::int32_t count = 0;
  // The entries the pass read, in table order, up to and including the first cut short.
  std::int32_t entries_located = 0;
  std::vector<DamagedEntry> damaged;  // only those, in table order
  std::int64_t entries_end = 0;       // where the last entry read ends
  // The zero bytes between the last entry and the length field, when they are pack's
  // padding (1 to kTableAlignment of them); 0 otherwise.
  std::int64_t padding = 0;
  // The launcher's own verdict, from its own pass over the file.
  bool reports_invalid_file = true;
  std::int32_t start_page_opens = 0;
  pe::PeFacts pe;

  bool table_before_signature() const {
    return found && pe.is_signed() && marker_offset + 4 <= pe.certificate_offset;
  }
  // Whether the pass stopped at an entry cut short, so that no later one can be located.
  bool cut_short() const {
    return !damaged.empty() && damaged.back().outcome == package_table::EntryOutcome::kCutShort;
  }
};

// The launcher's own checks, in the order check makes them: that the file can be a
// launcher, that it carries a table that reads, that the table's entries are there whole,
// and that the start page lies beside it.
enum class LauncherCheck { kProgram, kTable, kEntries, kStartPage };
inline constexpr LauncherCheck kLauncherChecks[] = {LauncherCheck::kProgram, LauncherCheck::kTable,
                                                    LauncherCheck::kEntries, LauncherCheck::kStartPage};
// A short fixed name, such as "launcher-table", as a finding's kind is.
const char* LauncherCheckName(LauncherCheck check);

// What check says of a file: each reason the launcher would not open the start page for
// every entry, one sentence's worth each.
struct CheckVerdict {
  std::string start_page;  // where the launcher would look for it; empty when not looked for
  bool start_page_exists = false;
  std::vector<std::string> problems;
  std::vector<LauncherCheck> failed;  // for each problem, the check it fails
  bool passes() const { return problems.empty(); }
};

struct TableCheck {
  TableFacts facts;
  CheckVerdict verdict;
};

// One entry as the launcher's pass read it, for a listing.
struct EntryReport {
  std::int32_t index = 0;
  std::int64_t offset = 0;
  package_table::EntryOutcome outcome = package_table::EntryOutcome::kCutShort;
  const package_table::EntryText* entry = nullptr;
};

// Told what the pass reads as it reads it, so that a listing can be written in the pass.
class EntryListener {
 public:
  virtual ~EntryListener() = default;
  // Once the table has been looked for: `facts` then holds the program's facts and the
  // table's place, but nothing the entries tell (their damage, the padding after them).
  virtual void TableRead(const TableFacts& /*facts*/) {}
  // Each entry, in table order, while the pass is at it.
  virtual void Entry(const EntryReport& report) = 0;
};

// Reads `file` with the launcher's own pass, once, and builds from what it tells the
// file's facts and check's verdict, telling `listener` (when given) of the table and each
// entry on the way. `start_page` is where the launcher would look for its start page,
// which the verdict wants to exist; without one, nothing is looked for. Memory stays a few
// blocks whatever the table holds, but for one record per damaged entry.
TableCheck CheckTable(package_table::ReadableFile& file, const std::optional<std::filesystem::path>& start_page = {},
                      EntryListener* listener = nullptr);

// The one rule for a file that can be a launcher, whichever command is given it: a 32-bit
// x86 Windows GUI program. Empty when `pe` is one; else why not, as the words that follow
// the file's name: "is a 64-bit Windows program; only ... can be a launcher".
std::string NotALauncher(const pe::PeFacts& pe);

// Refuses `path`, named, unless NotALauncher finds nothing.
void RefuseUnlessLauncher(const std::filesystem::path& path, const pe::PeFacts& pe);

// Why the bytes from the table's Count to the end of the file are not, beyond doubt, one
// whole package table with nothing unknown after it; empty when they are.
std::string TableDoubt(const TableFacts& facts);

// How a damaged entry is damaged, in words.
std::string DamageText(package_table::EntryOutcome outcome);

}  // namespace launcher_pack
