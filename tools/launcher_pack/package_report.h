// Everything launcher-pack tells about a file: its table as the launcher reads it, what
// the launcher would do with it, and its signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "package_table.h"
#include "pe_facts.h"

namespace launcher_pack {

// pack ends every package on a multiple of this many bytes, with 1 to this many zero bytes
// between the last entry and the length field.
inline constexpr std::int64_t kPackageAlignment = 8;

struct EntryFacts {
  std::int64_t offset = 0;
  package_table::EntryOutcome outcome = package_table::EntryOutcome::kCutShort;
  std::string name;  // raw bytes; empty when the entry is cut short
  std::int32_t text_size = 0;
  std::string text;  // raw bytes; only when the texts were asked for
  std::size_t line_count = 0;  // likewise
  std::string package_code;  // line 0, when there is one; without the texts, its first block
};

struct PackageFacts {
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
  std::vector<EntryFacts> entries;  // in table order; stops after the first entry cut short
  bool texts_read = false;          // whether each entry's text and line count are there
  std::int64_t entries_end = 0;     // where the last entry read ends
  // The zero bytes between the last entry and the length field, when they are pack's
  // padding (1 to kPackageAlignment of them); 0 otherwise.
  std::int64_t padding = 0;
  // The launcher's own verdict, from its own pass over the file.
  bool reports_invalid_file = true;
  std::int32_t start_page_opens = 0;
  pe::PeFacts pe;

  bool table_before_signature() const {
    return found && pe.is_signed() && marker_offset + 4 <= pe.certificate_offset;
  }
};

enum class EntryTexts { kSkip, kRead };

// The one rule for a file that can be a launcher, whichever command is given it: a 32-bit
// x86 Windows GUI program. Empty when `pe` is one; else why not, as the words that follow
// the file's name: "is a 64-bit Windows program; only ... can be a launcher".
std::string NotALauncher(const pe::PeFacts& pe);

// Refuses `path`, named, unless NotALauncher finds nothing.
void RefuseUnlessLauncher(const std::filesystem::path& path, const pe::PeFacts& pe);

// Reads `file` with the launcher's reader and runs the launcher's pass over it. With
// EntryTexts::kRead every entry's whole text is read too, for a listing; without, memory
// stays a block whatever the entries hold.
PackageFacts InspectPackage(package_table::ReadableFile& file, EntryTexts texts = EntryTexts::kSkip);

// Why the file cannot be the launcher, or why the launcher would report "Invalid file." or
// open nothing, one reason each; empty when it opens the start page once for every entry.
std::vector<std::string> LauncherProblems(const PackageFacts& facts);

// Why the bytes from the table's Count to the end of the file are not, beyond doubt, one
// whole package table with nothing unknown after it; empty when they are.
std::string TableDoubt(const PackageFacts& facts);

// How a damaged entry is damaged, in words.
std::string DamageText(package_table::EntryOutcome outcome);

}  // namespace launcher_pack
