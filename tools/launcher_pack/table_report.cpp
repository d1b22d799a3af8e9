#include "table_report.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "files.h"
#include "package_pass.h"
#include "shown_name.h"
#include "tool_error.h"
#include "wording.h"

namespace launcher_pack {
namespace {

using package_table::EntryOutcome;

// Stands in for the shell, and writes down what the pass tells: the start pages the
// launcher would open, where the table lies and how each entry fared.
class FactsActions final : public launcher::EntryActions {
 public:
  FactsActions(TableFacts& facts, EntryListener* listener) : facts_(facts), listener_(listener) {}

  bool OpenStartPage() override {
    ++facts_.start_page_opens;
    return true;
  }
  void DispatchPendingMessages() override {}

  void TableRead(const package_table::TableLocation& location, const package_table::TableHeader& header) override {
    Note(location, header);
    if (listener_ != nullptr) listener_->TableRead(facts_);
  }

  void EntryRead(std::int32_t index, std::int64_t offset, EntryOutcome outcome,
                 const package_table::EntryText& entry) override {
    ++facts_.entries_located;
    if (outcome != EntryOutcome::kGood) facts_.damaged.push_back({index, outcome});
    if (outcome != EntryOutcome::kCutShort) facts_.entries_end = entry.data_offset + entry.data_size;
    if (listener_ != nullptr) listener_->Entry({index, offset, outcome, &entry});
  }

 private:
  void Note(const package_table::TableLocation& location, const package_table::TableHeader& header) {
    facts_.found = location.found;
    if (!location.found) return;
    facts_.k = location.k;
    facts_.marker_offset = facts_.size - 4 * location.k;
    facts_.trailing_bytes = 4 * (location.k - 1);
    facts_.length_offset = facts_.marker_offset - 4;
    facts_.header_intact = header.intact;
    if (!header.intact) return;
    facts_.table_offset = header.first_entry - 4;
    facts_.length = static_cast<std::int32_t>(facts_.length_offset - facts_.table_offset);
    facts_.count = header.count;
    facts_.entries_end = header.first_entry;
  }

  TableFacts& facts_;
  EntryListener* listener_;
};

// The zero bytes pack puts between the last entry and the length field, once every entry
// has been located; 0 when the gap is empty or holds anything else.
std::int64_t PackPadding(package_table::ReadableFile& file, const TableFacts& facts) {
  const bool all_located = facts.entries_located == std::max(facts.count, 0) && !facts.cut_short();
  const std::int64_t gap = facts.length_offset - facts.entries_end;
  if (!all_located || gap <= 0 || gap > kTableAlignment) return 0;
  std::array<char, kTableAlignment> bytes{};
  if (!file.SetPosition(facts.entries_end) || !package_table::ReadExactly(file, bytes.data(), gap)) return 0;
  return std::all_of(bytes.begin(), bytes.begin() + gap, [](char c) { return c == '\0'; }) ? gap : 0;
}

// Why the file cannot be the launcher, or why the launcher would report "Invalid file." or
// open nothing, one reason each, with the check it fails; none when it opens the start page
// once for every entry.
void AddLauncherProblems(const TableFacts& facts, CheckVerdict& verdict) {
  const auto fail = [&verdict](LauncherCheck check, std::string problem) {
    verdict.problems.push_back(std::move(problem));
    verdict.failed.push_back(check);
  };
  // Whatever its table holds, a file that cannot be the launcher opens nothing.
  if (const std::string why = NotALauncher(facts.pe); !why.empty()) fail(LauncherCheck::kProgram, "it " + why);
  if (!facts.found) {
    fail(LauncherCheck::kTable, "it carries no package table, so the launcher reports \"Invalid file.\"");
    return;
  }
  if (!facts.header_intact) {
    fail(LauncherCheck::kTable,
         "its table's length field places the table outside the file, so the launcher reports "
         "\"Invalid file.\"");
    return;
  }
  if (facts.count <= 0) fail(LauncherCheck::kEntries, "its table has no entries, so the launcher opens nothing");
  for (const DamagedEntry& entry : facts.damaged) {
    fail(LauncherCheck::kEntries, "entry " + std::to_string(entry.index + 1) + " is damaged: " +
                                      DamageText(entry.outcome) + "; the launcher reports \"Invalid file.\"");
  }
  if (facts.count > facts.entries_located) {
    fail(LauncherCheck::kEntries,
         Plural(facts.count - facts.entries_located, "further entry cannot", "further entries cannot") +
             " be located, as the file ends first");
  }
}

}  // namespace

TableCheck CheckTable(package_table::ReadableFile& file, const std::optional<std::filesystem::path>& start_page,
                      EntryListener* listener) {
  TableCheck check;
  TableFacts& facts = check.facts;
  facts.size = file.Size();
  {
    std::string start(static_cast<std::size_t>(std::min(facts.size, pe::kHeaderBytes)), '\0');
    if (file.SetPosition(0) && package_table::ReadExactly(file, start.data(), static_cast<std::int64_t>(start.size()))) {
      facts.pe = pe::ReadPeFacts(start, facts.size);
    }
  }
  FactsActions actions(facts, listener);
  facts.reports_invalid_file = !launcher::RunPackagePass(file, actions);
  facts.padding = PackPadding(file, facts);

  CheckVerdict& verdict = check.verdict;
  AddLauncherProblems(facts, verdict);
  if (start_page) {
    verdict.start_page = Utf8Of(*start_page);
    // A page that cannot be examined is an I/O error, never a missing page.
    verdict.start_page_exists = std::filesystem::is_regular_file(StatusOf(*start_page));
    if (!verdict.start_page_exists) {
      verdict.problems.push_back("there is no " + ShownPath(*start_page) +
                                 " beside it, so the browser would open a missing page");
      verdict.failed.push_back(LauncherCheck::kStartPage);
    }
  }
  return check;
}

const char* LauncherCheckName(LauncherCheck check) {
  switch (check) {
    case LauncherCheck::kProgram: return "launcher-program";
    case LauncherCheck::kTable: return "launcher-table";
    case LauncherCheck::kEntries: return "launcher-entries";
    case LauncherCheck::kStartPage: return "launcher-start-page";
  }
  return "";
}

std::string NotALauncher(const pe::PeFacts& pe) {
  if (pe.is_gui32()) return {};
  return "is " + pe.what + "; only a 32-bit x86 Windows GUI program can be a launcher";
}

void RefuseUnlessLauncher(const std::filesystem::path& path, const pe::PeFacts& pe) {
  if (const std::string why = NotALauncher(pe); !why.empty()) Refuse(ShownPath(path) + " " + why + ".");
}

std::string DamageText(EntryOutcome outcome) {
  switch (outcome) {
    case EntryOutcome::kGood: return "";
    case EntryOutcome::kNoLines: return "its text has no line (it is empty or starts with a NUL byte), so no package code";
    case EntryOutcome::kCutShort: return "its sizes are negative or run past the end of the file";
  }
  return "";
}

std::string TableDoubt(const TableFacts& facts) {
  if (!facts.header_intact) return "its length field places the table outside the file";
  if (facts.count < 0) return "its entry count is negative";
  if (!facts.damaged.empty()) {
    const DamagedEntry& first = facts.damaged.front();
    return "entry " + std::to_string(first.index + 1) + " is damaged: " + DamageText(first.outcome);
  }
  if (facts.entries_located < facts.count) {
    return "only " + std::to_string(facts.entries_located) + " of its " + std::to_string(facts.count) +
           " entries can be located";
  }
  if (facts.entries_end != facts.length_offset && facts.padding == 0) {
    return "its entries end at offset " + std::to_string(facts.entries_end) + ", not at its length field at offset " +
           std::to_string(facts.length_offset);
  }
  if (facts.trailing_bytes > 0) {
    // A signature appended after the table is expected; anything else is not.
    const std::int64_t marker_end = facts.marker_offset + 4;
    const bool only_signature = facts.pe.is_signed() && facts.pe.certificate_offset >= marker_end &&
                                facts.pe.certificate_offset - marker_end < 8 && facts.pe.certificate_end() == facts.size;
    if (!only_signature) return Plural(facts.trailing_bytes, "unknown byte follows", "unknown bytes follow") + " its marker";
  }
  return {};
}

}  // namespace launcher_pack
