#include "table_edit.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "branding_options.h"
#include "files.h"
#include "table_report.h"
#include "shown_name.h"
#include "tool_error.h"

namespace launcher_pack {
namespace {


constexpr std::int64_t kLargestField = std::numeric_limits<std::int32_t>::max();
// The most zero bytes that earlier versions of pack put before a table, where they cannot
// be told from the launcher's own last bytes.
constexpr std::int64_t kLargestOutsidePadding = kTableAlignment - 1;

// Entry files are copied into the package this many bytes at a time.
constexpr std::int64_t kCopyBlock = std::int64_t{1} << 20;

bool Fits(const std::string& bytes, std::int64_t offset, std::int64_t width) {
  return offset > 0 && offset + width <= static_cast<std::int64_t>(bytes.size());
}

const char kSignAfterPacking[] = "sign after packing, or pass --force";
const char kSignAfterBundling[] = "bundle the unsigned launcher and sign the bundle's launcher.exe afterwards";

// The launcher's bytes as they will be kept, and what leaving the rest off does.
struct BareLauncher {
  std::int64_t end = 0;
  bool had_table = false;
  bool drops_signature = false;
};

std::string Name(const std::filesystem::path& path) { return ShownPath(path); }

// Where the launcher's own bytes end. Pack puts its padding inside the table, so they end
// exactly where the table starts. A table without that padding was written by an earlier
// version of pack, which put up to 7 zero bytes before it: those are taken for its
// padding, but never before the program image or a signature that precedes the table.
std::int64_t LauncherEnd(InputFile& file, const TableFacts& facts) {
  if (facts.padding > 0) return facts.table_offset;
  std::int64_t floor = std::max(facts.pe.image_end, facts.table_offset - kLargestOutsidePadding);
  if (facts.pe.is_signed() && facts.pe.certificate_end() <= facts.table_offset) {
    floor = std::max(floor, facts.pe.certificate_end());
  }
  if (floor >= facts.table_offset) return facts.table_offset;
  const std::string before = file.ReadAt(floor, facts.table_offset - floor);
  std::int64_t start = facts.table_offset;
  while (start > floor && before[static_cast<std::size_t>(start - floor - 1)] == '\0') --start;
  return start;
}

// A table that reads cleanly and lies after the program image can be cut off; one in doubt
// only with --force, and never one that would cut into the program. A command without such a
// --force (`offers_force` false) does not name it.
bool CanCutTable(const std::filesystem::path& path, const TableFacts& facts, bool force, const char* verb,
                 bool offers_force) {
  if (!facts.found) return false;
  const bool inside_image = !facts.header_intact || facts.table_offset < facts.pe.image_end;
  const std::string doubt = TableDoubt(facts);
  if (doubt.empty() && !inside_image) return true;
  if (!force) {
    const std::string found = facts.header_intact && inside_image ? "its table would start inside the program image" : doubt;
    const std::string remedy = offers_force ? std::string(", pass --force to ") + verb + " it anyway"
                                            : ": give it a launcher without that table";
    Refuse(Name(path) + " holds a table marker at offset " + std::to_string(facts.marker_offset) + ", but " + found +
           "; " + verb + " cuts nothing off on a guess" + remedy + ".");
  }
  return !inside_image;
}

BareLauncher FindBareLauncher(InputFile& file, const TableFacts& facts, bool force, const char* verb,
                              bool offers_force = true) {
  BareLauncher bare{facts.size, false, false};
  if (!CanCutTable(file.path(), facts, force, verb, offers_force)) return bare;
  bare.had_table = true;
  bare.end = LauncherEnd(file, facts);
  bare.drops_signature = facts.pe.is_signed() && facts.pe.certificate_offset >= bare.end;
  return bare;
}

// The kept bytes of the launcher, branded. A certificate table cut off is no longer claimed.
std::string LauncherBytes(InputFile& file, const TableFacts& facts, const BareLauncher& bare,
                          const pe::Branding& branding = {}) {
  std::string bytes = file.ReadAt(0, bare.end);
  file.ThrowIfReadFailed();
  if (bare.drops_signature && Fits(bytes, facts.pe.certificate_entry_offset, 8)) {
    bytes.replace(static_cast<std::size_t>(facts.pe.certificate_entry_offset), 8, 8, '\0');
  }
  return BrandBytes(file.path(), bytes, branding);
}

// Writes to `out` and sums what it writes, for the header's checksum.
class SummedOutput {
 public:
  SummedOutput(OutputFile& out, std::int64_t checksum_offset) : out_(out), checksum_(checksum_offset) {}
  void Write(std::string_view bytes) {
    out_.Write(bytes);
    checksum_.Add(bytes);
  }
  std::uint32_t Checksum() const { return checksum_.Value(); }

 private:
  OutputFile& out_;
  pe::PeChecksum checksum_;
};

// Copies exactly the `size` bytes the entry file held when it was looked at.
void CopyEntryText(const EntrySource& entry, SummedOutput& out, std::vector<char>& block) {
  InputFile file(entry.file);
  const std::string changed = Name(entry.file) + " changed while it was packed; nothing was written.";
  if (file.Size() != entry.size) FailIo(changed);
  for (std::int64_t done = 0; done < entry.size;) {
    const std::int64_t length = std::min<std::int64_t>(entry.size - done, static_cast<std::int64_t>(block.size()));
    if (!file.SetPosition(done) || !package_table::ReadExactly(file, block.data(), length)) {
      file.ThrowIfReadFailed();
      FailIo(changed);
    }
    out.Write(std::string_view(block.data(), static_cast<std::size_t>(length)));
    done += length;
  }
  file.ThrowIfReadFailed();
}

// Writes `launcher`, then a table of `entries` whose padding ends the file on a multiple of
// 8 bytes (with at least one byte of it, a later strip can tell this table from an earlier
// version's), each entry's text copied from its file as it comes. The checksum, when it
// is to be set, is summed on the way and put in place before the output is.
std::int64_t WriteOutput(const std::filesystem::path& output, const std::string& launcher, const TableFacts& facts,
                         const std::vector<EntrySource>& entries, bool set_checksum) {
  std::int64_t table_length = package_table::kCountBytes;
  for (const EntrySource& entry : entries) {
    table_length += package_table::EntryBytes(static_cast<std::int64_t>(entry.name.size()), entry.size);
  }
  const std::int64_t unpadded = static_cast<std::int64_t>(launcher.size()) + table_length + 8;
  const std::int64_t padding = kTableAlignment - unpadded % kTableAlignment;
  table_length += padding;
  if (!entries.empty() && (static_cast<std::int64_t>(entries.size()) > kLargestField || table_length > kLargestField)) {
    Refuse("the entries are too large for one package table, whose sizes are signed 32-bit fields.");
  }

  OutputFile file(output);
  const auto checksum_offset = static_cast<std::int64_t>(facts.pe.checksum_offset);
  SummedOutput out(file, checksum_offset);
  out.Write(launcher);
  std::int64_t size = static_cast<std::int64_t>(launcher.size());
  if (!entries.empty()) {
    out.Write(package_table::EncodeTableStart(static_cast<std::int32_t>(entries.size())));
    std::vector<char> block(static_cast<std::size_t>(kCopyBlock));
    for (const EntrySource& entry : entries) {
      out.Write(package_table::EncodeEntryStart(static_cast<std::int32_t>(entry.size), entry.name));
      if (entry.file.empty()) {
        out.Write(entry.text);
      } else {
        CopyEntryText(entry, out, block);
      }
    }
    out.Write(package_table::EncodeTableEnd(static_cast<std::int32_t>(padding), static_cast<std::int32_t>(table_length)));
    size = unpadded + padding;
  }
  if (set_checksum && checksum_offset > 0 && checksum_offset + 4 <= static_cast<std::int64_t>(launcher.size())) {
    std::string field;
    package_table::AppendInt32(field, static_cast<std::int32_t>(out.Checksum()));
    file.WriteAt(checksum_offset, field);
  }
  file.Commit();
  return size;
}

}  // namespace

EntrySource CodeEntry(const std::string& code) {
  if (static_cast<std::int64_t>(code.size()) > kLargestField - 2) Refuse("the package code given with --code is too long.");
  const std::string text = code + "\r\n";
  return EntrySource{"info.txt", text, {}, static_cast<std::int64_t>(text.size())};
}

EntrySource FileEntry(const std::filesystem::path& path) {
  EntrySource entry;
  entry.name = Utf8Of(path.filename());
  entry.file = path;
  InputFile file(path);
  entry.size = file.Size();
  if (entry.size > kLargestField) {
    Refuse(Name(path) + " is too large for a package entry, whose size is a signed 32-bit field.");
  }
  // A text has a line 0 exactly when it is not empty and does not start with NUL.
  char first = '\0';
  if (entry.size > 0 && (!file.SetPosition(0) || !package_table::ReadExactly(file, &first, 1))) {
    file.ThrowIfReadFailed();
    FailIo("cannot read " + Name(path) + ": it ended or failed before its first byte.");
  }
  if (first == '\0') {
    Refuse(Name(path) + " holds no line of text (it is empty or starts with a NUL byte), so the launcher would "
                        "find no package code in it.");
  }
  return entry;
}

void CheckLauncher(const std::filesystem::path& launcher) {
  InputFile file(launcher);
  const std::int64_t size = file.Size();
  const std::string start = file.ReadAt(0, std::min(size, pe::kHeaderBytes));
  RefuseUnlessLauncher(launcher, pe::ReadPeFacts(start, size));
}

EditResult WriteTable(const std::filesystem::path& launcher, const std::filesystem::path& output,
                      const std::vector<EntrySource>& entries, DoubtfulLauncher doubtful,
                      const pe::Branding& branding) {
  const bool force = doubtful == DoubtfulLauncher::kTake;
  const bool in_bundle = doubtful == DoubtfulLauncher::kRefuseInBundle;
  const std::string remedy =
      in_bundle ? kSignAfterBundling : std::string("pack the unsigned launcher and ") + kSignAfterPacking;
  // The command line asks for an entry; without one the output would be a bare launcher.
  if (entries.empty()) throw std::invalid_argument("WriteTable was given no entry");

  std::string bytes;
  TableFacts facts;
  EditResult result;
  {
    InputFile file(launcher);
    facts = CheckTable(file).facts;
    file.ThrowIfReadFailed();
    RefuseUnlessLauncher(launcher, facts.pe);
    if (facts.pe.is_signed() && !force) {
      if (facts.table_before_signature()) {
        Refuse(Name(launcher) + " is a signed package: its table lies inside what was signed, so replacing it "
                                "removes the signature; " + remedy + ".");
      }
      Refuse(Name(launcher) + " is signed: a table appended after a signature lies outside what was signed; " +
             remedy + ".");
    }
    const BareLauncher bare = FindBareLauncher(file, facts, force, in_bundle ? "bundle" : "pack", !in_bundle);
    bytes = LauncherBytes(file, facts, bare, branding);
    result = {0, bare.had_table, bare.drops_signature};
  }  // closed before the output may replace it
  result.size = WriteOutput(output, bytes, facts, entries, facts.pe.checksum != 0 || !branding.empty());
  return result;
}

EditResult WriteStripped(const std::filesystem::path& packed, const std::filesystem::path& output, bool force) {
  std::string bytes;
  EditResult result;
  bool set_checksum = false;
  TableFacts kept;
  {
    InputFile file(packed);
    const TableFacts facts = CheckTable(file).facts;
    file.ThrowIfReadFailed();
    RefuseUnlessLauncher(packed, facts.pe);
    if (!facts.found) Refuse(Name(packed) + " carries no package table; nothing was written.");
    if (facts.table_before_signature() && !force) {
      Refuse(Name(packed) + " is a signed package: its table lies inside what was signed, so stripping it "
                             "removes the signature; " + kSignAfterPacking + ".");
    }
    const BareLauncher bare = FindBareLauncher(file, facts, force, "strip");
    if (!bare.had_table) Refuse(Name(packed) + " carries no table that can be cut off; nothing was written.");
    bytes = LauncherBytes(file, facts, bare);
    result = {0, true, bare.drops_signature};
    set_checksum = facts.pe.checksum != 0;
    kept = facts;
  }
  result.size = WriteOutput(output, bytes, kept, {}, set_checksum);
  return result;
}

}  // namespace launcher_pack
