#include "package_edit.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "branding_options.h"
#include "files.h"
#include "package_report.h"
#include "tool_error.h"

namespace launcher_pack {
namespace {

using package_table::PackageEntry;

constexpr std::int64_t kLargestField = std::numeric_limits<std::int32_t>::max();
// The most zero bytes that earlier versions of pack put before a table, where they cannot
// be told from the launcher's own last bytes.
constexpr std::int64_t kLargestOutsidePadding = kPackageAlignment - 1;

const char kSignAfterPacking[] = "sign after packing, or pass --force";
const char kSignAfterBundling[] = "bundle the unsigned launcher and sign the bundle's launcher.exe afterwards";

// The launcher's bytes as they will be kept, and what leaving the rest off does.
struct BareLauncher {
  std::int64_t end = 0;
  bool had_table = false;
  bool drops_signature = false;
};

std::string Name(const std::filesystem::path& path) { return Utf8Of(path); }

// Where the launcher's own bytes end. Pack puts its padding inside the table, so they end
// exactly where the table starts. A table without that padding was written by an earlier
// version of pack, which put up to 7 zero bytes before it: those are taken for its
// padding, but never before the program image or a signature that precedes the table.
std::int64_t LauncherEnd(InputFile& file, const PackageFacts& facts) {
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
bool CanCutTable(const std::filesystem::path& path, const PackageFacts& facts, bool force, const char* verb,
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

BareLauncher FindBareLauncher(InputFile& file, const PackageFacts& facts, bool force, const char* verb,
                              bool offers_force = true) {
  BareLauncher bare{facts.size, false, false};
  if (!CanCutTable(file.path(), facts, force, verb, offers_force)) return bare;
  bare.had_table = true;
  bare.end = LauncherEnd(file, facts);
  bare.drops_signature = facts.pe.is_signed() && facts.pe.certificate_offset >= bare.end;
  return bare;
}

// Appends a table of `entries` whose padding ends the file on a multiple of 8 bytes: with
// at least one byte of it, a later strip can tell this table from an earlier version's.
void AppendTable(std::string& bytes, const std::vector<PackageEntry>& entries) {
  std::int64_t unpadded = static_cast<std::int64_t>(bytes.size()) + 12;
  for (const PackageEntry& entry : entries) {
    unpadded += 8 + static_cast<std::int64_t>(entry.name.size() + entry.text.size());
  }
  const auto padding = static_cast<std::int32_t>(kPackageAlignment - unpadded % kPackageAlignment);
  std::string table;
  if (!package_table::EncodePackageTable(entries, table, padding)) {
    Refuse("the entries are too large for one package table, whose sizes are signed 32-bit fields.");
  }
  bytes += table;
}

// The kept bytes of the launcher, branded, then a table of `entries` when there are any.
// The header is mended where the cut changed the file: a certificate table cut off is no
// longer claimed, and a checksum that was set (as branding sets it) is set anew.
std::string OutputBytes(InputFile& file, const PackageFacts& facts, const BareLauncher& bare,
                        const std::vector<PackageEntry>& entries, const pe::Branding& branding = {}) {
  std::string bytes = file.ReadAt(0, bare.end);
  file.ThrowIfReadFailed();
  const auto fits = [&bytes](std::int64_t offset, std::int64_t width) {
    return offset > 0 && offset + width <= static_cast<std::int64_t>(bytes.size());
  };
  if (bare.drops_signature && fits(facts.pe.certificate_entry_offset, 8)) {
    bytes.replace(static_cast<std::size_t>(facts.pe.certificate_entry_offset), 8, 8, '\0');
  }
  bytes = BrandBytes(file.path(), bytes, branding);
  if (!entries.empty()) AppendTable(bytes, entries);
  if ((facts.pe.checksum != 0 || !branding.empty()) && fits(facts.pe.checksum_offset, 4)) {
    const std::uint32_t checksum = pe::ComputePeChecksum(bytes, facts.pe.checksum_offset);
    std::string field;
    package_table::AppendInt32(field, static_cast<std::int32_t>(checksum));
    bytes.replace(static_cast<std::size_t>(facts.pe.checksum_offset), 4, field);
  }
  return bytes;
}

}  // namespace

PackageEntry CodeEntry(const std::string& code) {
  if (code.empty()) Refuse("the package code given with --code is empty.");
  if (code.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    Refuse("the package code given with --code holds a line break; a package code is one line.");
  }
  if (static_cast<std::int64_t>(code.size()) > kLargestField - 2) Refuse("the package code given with --code is too long.");
  return PackageEntry{"info.txt", code + "\r\n"};
}

PackageEntry FileEntry(const std::filesystem::path& path) {
  PackageEntry entry;
  entry.name = Utf8Of(path.filename());
  entry.text = ReadWholeFile(path, kLargestField,
                             Name(path) + " is too large for a package entry, whose size is a signed 32-bit field.");
  if (package_table::SplitIntoLines(entry.text).empty()) {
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

EditResult WritePackage(const std::filesystem::path& launcher, const std::filesystem::path& output,
                        const std::vector<PackageEntry>& entries, DoubtfulLauncher doubtful,
                        const pe::Branding& branding) {
  const bool force = doubtful == DoubtfulLauncher::kTake;
  const bool in_bundle = doubtful == DoubtfulLauncher::kRefuseInBundle;
  const std::string remedy =
      in_bundle ? kSignAfterBundling : std::string("pack the unsigned launcher and ") + kSignAfterPacking;
  if (entries.empty()) FailIo("no entries to pack: give --code or at least one entry file.");

  std::string bytes;
  EditResult result;
  {
    InputFile file(launcher);
    const PackageFacts facts = CheckPackage(file).facts;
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
    bytes = OutputBytes(file, facts, bare, entries, branding);
    result = {static_cast<std::int64_t>(bytes.size()), bare.had_table, bare.drops_signature};
  }  // closed before the output may replace it
  WriteFileAtomically(output, bytes);
  return result;
}

EditResult WriteStripped(const std::filesystem::path& package, const std::filesystem::path& output, bool force) {
  std::string bytes;
  EditResult result;
  {
    InputFile file(package);
    const PackageFacts facts = CheckPackage(file).facts;
    file.ThrowIfReadFailed();
    RefuseUnlessLauncher(package, facts.pe);
    if (!facts.found) Refuse(Name(package) + " carries no package table; nothing was written.");
    if (facts.table_before_signature() && !force) {
      Refuse(Name(package) + " is a signed package: its table lies inside what was signed, so stripping it "
                             "removes the signature; " + kSignAfterPacking + ".");
    }
    const BareLauncher bare = FindBareLauncher(file, facts, force, "strip");
    if (!bare.had_table) Refuse(Name(package) + " carries no table that can be cut off; nothing was written.");
    bytes = OutputBytes(file, facts, bare, {});
    result = {static_cast<std::int64_t>(bytes.size()), true, bare.drops_signature};
  }
  WriteFileAtomically(output, bytes);
  return result;
}

}  // namespace launcher_pack
