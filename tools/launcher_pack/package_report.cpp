/*
 * Gathers into one PackageFacts what a file's PE header, its package table and the launcher's own
 * pass say, and turns those facts into sentences. InspectPackage goes from the table's location to
 * its header, its entries and the padding after them, and returns early where the location or the
 * header fails, which leaves the later fields at their defaults. LauncherProblems and TableDoubt
 * read no file: they work from the facts alone, so they look at the early stages before they use a
 * count or an offset. The wording both need for a damaged entry comes from DamageText.
 */
#include "package_report.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "files.h"
#include "package_pass.h"
#include "tool_error.h"
#include "wording.h"

namespace launcher_pack {
namespace {

using package_table::EntryOutcome;

// Stands in for the shell: counts the start pages the launcher would open.
class CountingActions final : public launcher::EntryActions {
 public:
  // Answers true without opening anything, so the pass goes on as it would where the page did
  // open.
  bool OpenStartPage() override {
    ++opens;
    return true;
  }
  void DispatchPendingMessages() override {}
  std::int32_t opens = 0;
};

// The bytes at `offset`, or none when the file ends or fails first.
std::string ReadBytes(package_table::ReadableFile& file, std::int64_t offset, std::int32_t count) {
  // `count` must not be negative, as the cast would make a huge size of it: ReadEntries asks only
  // for entries that are not cut short, and PackPadding for 1 to 8 bytes.
  std::string bytes(static_cast<std::size_t>(count), '\0');
  if (!file.SetPosition(offset) || !package_table::ReadExactly(file, bytes.data(), count)) return {};
  return bytes;
}

void ReadEntries(package_table::ReadableFile& file, PackageFacts& facts, EntryTexts texts) {
  std::int64_t position = facts.table_offset + 4;
  package_table::EntryText entry;
  for (std::int32_t index = 0; index < facts.count; ++index) {
    EntryFacts read;
    // Kept before the call below, which moves `position` on to the next entry. With a count of 3
    // and a second entry cut short, two entries are listed and entries_end stays at the end of the
    // first.
    read.offset = position;
    read.outcome = package_table::ReadPackageEntry(file, position, entry);
    if (read.outcome != EntryOutcome::kCutShort) {
      read.name = ReadBytes(file, entry.name_offset, entry.name_length);
      // Copied, since `entry` is used again for the next turn.
      read.package_code = std::string(entry.package_code);
      read.text_size = entry.data_size;
    }
    if (read.outcome != EntryOutcome::kCutShort && texts == EntryTexts::kRead) {
      // The launcher reads one block of the text; a listing shows all of it, which the
      // entry's sizes, checked against the file, say is really there.
      read.text = ReadBytes(file, entry.data_offset, entry.data_size);
      // These are views into read.text, so they must be done with before `read` is moved into the
      // list.
      const std::vector<std::string_view> lines = package_table::SplitIntoLines(read.text);
      read.line_count = lines.size();
      if (read.outcome == EntryOutcome::kGood && !lines.empty()) read.package_code = std::string(lines.front());
    }
    facts.entries.push_back(std::move(read));
    // `read` has been moved from by now, so the outcome is asked of the list's last entry.
    if (facts.entries.back().outcome == EntryOutcome::kCutShort) break;
    facts.entries_end = position;
  }
}

// The zero bytes pack puts between the last entry and the length field, once every entry
// has been located; 0 when the gap is empty or holds anything else.
std::int64_t PackPadding(package_table::ReadableFile& file, const PackageFacts& facts) {
  // A cut-short entry takes a place in the list too, so the number alone proves nothing: with a
  // count of 3 and the third cut short, 3 equals 3. A negative count lists no entries and is taken
  // as 0.
  const bool all_located = static_cast<std::int64_t>(facts.entries.size()) == std::max(facts.count, 0) &&
                           (facts.entries.empty() || facts.entries.back().outcome != EntryOutcome::kCutShort);
  const std::int64_t gap = facts.length_offset - facts.entries_end;
  // Entries that end at 981 before a length field at 984 leave a gap of 3, which may be padding; a
  // gap below zero means that the entries run into the field.
  if (!all_located || gap <= 0 || gap > kPackageAlignment) return 0;
  const std::string bytes = ReadBytes(file, facts.entries_end, static_cast<std::int32_t>(gap));
  // A failed read gives an empty string, which never equals a gap of at least one zero byte, so it
  // counts as no padding.
  return bytes == std::string(static_cast<std::size_t>(gap), '\0') ? gap : 0;
}

}  // namespace

PackageFacts InspectPackage(package_table::ReadableFile& file, EntryTexts texts) {
  PackageFacts facts;
  facts.size = file.Size();
  {
    // A file shorter than the header block is read whole; if the read fails, facts.pe keeps its
    // defaults.
    std::string start(static_cast<std::size_t>(std::min(facts.size, pe::kHeaderBytes)), '\0');
    if (file.SetPosition(0) && package_table::ReadExactly(file, start.data(), static_cast<std::int64_t>(start.size()))) {
      facts.pe = pe::ReadPeFacts(start, facts.size);
    }
  }

  const package_table::TableLocation location = package_table::FindPackageTable(file);
  CountingActions actions;
  // Run before the early returns below, so that the verdict and the number of opens are there for
  // a file without a table too.
  facts.reports_invalid_file = !launcher::RunPackagePass(file, location, actions);
  facts.start_page_opens = actions.opens;

  facts.found = location.found;
  if (!location.found) return facts;
  facts.k = location.k;
  // The marker begins 4 * k bytes before the end. With a size of 1000 and k = 3 it lies at 988, 8
  // bytes follow it, and the length field is at 984; with k = 1 nothing follows it.
  facts.marker_offset = facts.size - 4 * std::int64_t{location.k};
  facts.trailing_bytes = 4 * (std::int64_t{location.k} - 1);
  facts.length_offset = facts.marker_offset - 4;

  const package_table::TableHeader header = package_table::ReadPackageTableHeader(file, location.k);
  facts.header_intact = header.intact;
  if (!header.intact) return facts;
  facts.table_offset = header.first_entry - 4;
  // Runs from Count up to the length field, padding included: 984 less a Count at 900 gives 84.
  facts.length = static_cast<std::int32_t>(facts.length_offset - facts.table_offset);
  facts.count = header.count;
  // Where the entries end if none is read. ReadEntries moves it on, and PackPadding measures from
  // it, so the three go in this order.
  facts.entries_end = header.first_entry;
  facts.texts_read = texts == EntryTexts::kRead;
  ReadEntries(file, facts, texts);
  facts.padding = PackPadding(file, facts);
  return facts;
}

std::string NotALauncher(const pe::PeFacts& pe) {
  if (pe.is_gui32()) return {};
  return "is " + pe.what + "; only a 32-bit x86 Windows GUI program can be a launcher";
}

void RefuseUnlessLauncher(const std::filesystem::path& path, const pe::PeFacts& pe) {
  if (const std::string why = NotALauncher(pe); !why.empty()) Refuse(Utf8Of(path) + " " + why + ".");
}

std::string DamageText(EntryOutcome outcome) {
  // There is no default case, so that a compiler which checks enums can point out an outcome that
  // has no words here.
  switch (outcome) {
    case EntryOutcome::kGood: return "";
    case EntryOutcome::kNoLines: return "its text has no line (it is empty or starts with a NUL byte), so no package code";
    case EntryOutcome::kCutShort: return "its sizes are negative or run past the end of the file";
  }
  return "";
}

std::vector<std::string> LauncherProblems(const PackageFacts& facts) {
  std::vector<std::string> problems;
  // Whatever its table holds, a file that cannot be the launcher opens nothing.
  if (const std::string why = NotALauncher(facts.pe); !why.empty()) problems.push_back("it " + why);
  // Returning here and after the header's check matters: the count is still its default 0, and
  // would add that the table has no entries.
  if (!facts.found) {
    problems.emplace_back("it carries no package table, so the launcher reports \"Invalid file.\"");
    return problems;
  }
  if (!facts.header_intact) {
    problems.emplace_back("its table's length field places the table outside the file, so the launcher reports "
                          "\"Invalid file.\"");
    return problems;
  }
  if (facts.count <= 0) problems.emplace_back("its table has no entries, so the launcher opens nothing");
  for (std::size_t index = 0; index < facts.entries.size(); ++index) {
    const EntryFacts& entry = facts.entries[index];
    if (entry.outcome == EntryOutcome::kGood) continue;
    problems.push_back("entry " + std::to_string(index + 1) + " is damaged: " + DamageText(entry.outcome) +
                       "; the launcher reports \"Invalid file.\"");
  }
  // The cut-short entry is in the list and was told of above, so only those after it are counted:
  // with a count of 5 and the second cut short, 3 further entries.
  const auto located = static_cast<std::int64_t>(facts.entries.size());
  if (facts.count > located) {
    problems.push_back(Plural(facts.count - located, "further entry cannot", "further entries cannot") +
                       " be located, as the file ends first");
  }
  return problems;
}

std::string TableDoubt(const PackageFacts& facts) {
  if (!facts.header_intact) return "its length field places the table outside the file";
  // Only a negative count is a doubt. A count of 0 opens nothing, which LauncherProblems tells,
  // but the table may still be whole.
  if (facts.count < 0) return "its entry count is negative";
  for (std::size_t index = 0; index < facts.entries.size(); ++index) {
    if (facts.entries[index].outcome != EntryOutcome::kGood) {
      return "entry " + std::to_string(index + 1) + " is damaged: " + DamageText(facts.entries[index].outcome);
    }
  }
  if (static_cast<std::int64_t>(facts.entries.size()) < facts.count) {
    return "only " + std::to_string(facts.entries.size()) + " of its " + std::to_string(facts.count) +
           " entries can be located";
  }
  // Entries may end right at the length field or leave pack's zero bytes before it; a longer gap,
  // other bytes in it or an overlap all leave padding at 0 and end up here.
  if (facts.entries_end != facts.length_offset && facts.padding == 0) {
    return "its entries end at offset " + std::to_string(facts.entries_end) + ", not at its length field at offset " +
           std::to_string(facts.length_offset);
  }
  if (facts.trailing_bytes > 0) {
    // A signature appended after the table is expected; anything else is not.
    const std::int64_t marker_end = facts.marker_offset + 4;
    // The certificate may start up to 7 bytes after the marker, the most that aligning it to 8 can
    // take, and must reach the file's very end: with a marker ending at 1004, a start at 1008
    // passes and one at 1012 does not.
    const bool only_signature = facts.pe.is_signed() && facts.pe.certificate_offset >= marker_end &&
                                facts.pe.certificate_offset - marker_end < 8 && facts.pe.certificate_end() == facts.size;
    if (!only_signature) return Plural(facts.trailing_bytes, "unknown byte follows", "unknown bytes follow") + " its marker";
  }
  return {};
}

}  // namespace launcher_pack
