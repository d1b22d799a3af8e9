#include "pe_headers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "byte_view.h"

namespace pe {
namespace {

constexpr std::uint32_t kDosMagic = 0x5A4D;         // "MZ"
constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::int64_t kDosPeOffset = 0x3C;
constexpr std::int64_t kCoffHeaderSize = 20;
constexpr std::uint32_t kMachineI386 = 0x14C;
constexpr std::uint32_t kExecutableImage = 0x0002;
constexpr std::uint32_t kDllImage = 0x2000;
constexpr std::uint32_t kPe32Magic = 0x10B;
constexpr std::uint32_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kGuiSubsystem = 2;
constexpr std::uint32_t kConsoleSubsystem = 3;
constexpr std::uint32_t kLargestDirectoryCount = 16;
constexpr std::int64_t kSectionHeaderSize = 40;

// Offsets inside the optional header, alike in PE32 and PE32+ up to the data directories.
constexpr std::int64_t kSizeOfInitializedData = 8;
constexpr std::int64_t kSectionAlignment = 32;
constexpr std::int64_t kFileAlignment = 36;
constexpr std::int64_t kSizeOfImage = 56;
constexpr std::int64_t kSizeOfHeaders = 60;
constexpr std::int64_t kCheckSum = 64;
constexpr std::int64_t kSubsystem = 68;
constexpr std::int64_t kNumberOfRvaAndSizes32 = 92;
constexpr std::int64_t kNumberOfRvaAndSizes64 = 108;

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// A section's name for a message: its bytes may be anything.
std::string Printable(const std::string& name) {
  std::string text = name;
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  }
  return text;
}

// The optional header's fields: inside the size the COFF header gives it and inside `start`.
class OptionalHeader {
 public:
  OptionalHeader(std::string_view start, const PeHeaders& headers) : start_(start), headers_(headers) {}

  // Empty when the field was read; else why not, naming `what` the field is part of.
  template <Field T>
  std::string Read(std::int64_t field, std::uint32_t& value, const std::string& what = "fields") const {
    if (field + std::int64_t{sizeof(T)} > std::int64_t{headers_.optional_size}) {
      return "its optional header is " + std::to_string(headers_.optional_size) + " bytes, too short for its " + what;
    }
    if (!ReadInto<T>(start_, static_cast<std::int64_t>(headers_.optional_header) + field, value)) {
      return "its optional header is cut short by the end of the file";
    }
    return {};
  }

 private:
  std::string_view start_;
  const PeHeaders& headers_;
};

// What the fields that say what a program is make of it; kGui32 when all of them agree.
void Identify(std::string_view start, PeHeaders& headers) {
  const auto is = [&headers](ProgramKind kind, std::string what) {
    headers.kind = kind;
    headers.what = std::move(what);
  };
  if (headers.magic == kPe32PlusMagic) return is(ProgramKind::kWindows64, "a 64-bit Windows program");
  if (headers.magic != kPe32Magic) {
    return is(ProgramKind::kDamaged, "a damaged Windows program (its optional header is of an unknown kind, " +
                                         Hex(headers.magic) + ")");
  }
  if (headers.machine != kMachineI386) {
    return is(ProgramKind::kOtherMachine,
              "a Windows program for another processor than the x86 (machine " + Hex(headers.machine) + ")");
  }
  if (headers.characteristics & kDllImage) return is(ProgramKind::kDll, "a Windows DLL");
  if (!(headers.characteristics & kExecutableImage)) {
    return is(ProgramKind::kNotExecutable, "a Windows file that its linker did not mark as an executable image");
  }
  if (const std::string why = OptionalHeader(start, headers).Read<std::uint16_t>(kSubsystem, headers.subsystem);
      !why.empty()) {
    return is(ProgramKind::kDamaged, "a damaged Windows program (" + why + ")");
  }
  if (headers.subsystem == kConsoleSubsystem) return is(ProgramKind::kConsole, "a Windows console program");
  if (headers.subsystem != kGuiSubsystem) {
    return is(ProgramKind::kOtherSubsystem, "a program for Windows subsystem " + std::to_string(headers.subsystem) +
                                                ", not a desktop (GUI) program");
  }
  is(ProgramKind::kGui32, "a 32-bit x86 Windows GUI program");
}

// Reads the rest of the optional header and the section table. Empty when they read whole
// and place nothing outside the file; else why not.
std::string ReadLayout(std::string_view start, std::int64_t file_size, std::uint32_t section_count, PeHeaders& headers) {
  if (headers.magic != kPe32Magic && headers.magic != kPe32PlusMagic) return "its optional header is of an unknown kind";
  const OptionalHeader optional(start, headers);
  const std::int64_t count_field = headers.magic == kPe32Magic ? kNumberOfRvaAndSizes32 : kNumberOfRvaAndSizes64;
  for (const auto& [field, value] :
       {std::pair{kSizeOfInitializedData, &headers.size_of_initialized_data}, {kSectionAlignment, &headers.section_alignment},
        {kFileAlignment, &headers.file_alignment}, {kSizeOfImage, &headers.size_of_image},
        {kSizeOfHeaders, &headers.size_of_headers}, {kCheckSum, &headers.checksum},
        {count_field, &headers.directory_count}}) {
    if (std::string why = optional.Read<std::uint32_t>(field, *value); !why.empty()) return why;
  }
  headers.checksum_offset = headers.optional_header + kCheckSum;
  if (!IsPowerOfTwo(headers.section_alignment) || !IsPowerOfTwo(headers.file_alignment) ||
      headers.file_alignment > headers.section_alignment) {
    return "its section alignment " + Hex(headers.section_alignment) + " and file alignment " +
           Hex(headers.file_alignment) + " are not powers of two, the first at least the second";
  }
  headers.directories_offset = headers.optional_header + static_cast<std::size_t>(count_field) + 4;
  const std::uint32_t directories = std::min(headers.directory_count, kLargestDirectoryCount);
  for (std::uint32_t index = 0; index < directories; ++index) {
    DataDirectory directory;
    const std::int64_t entry = count_field + 4 + 8 * std::int64_t{index};
    const std::string all = std::to_string(directories) + " data directories";
    std::string why = optional.Read<std::uint32_t>(entry, directory.virtual_address, all);
    if (why.empty()) why = optional.Read<std::uint32_t>(entry + 4, directory.size, all);
    if (!why.empty()) return why;
    headers.directories.push_back(directory);
  }

  headers.section_table = headers.optional_header + headers.optional_size;
  const std::int64_t table_end = static_cast<std::int64_t>(headers.section_table) + kSectionHeaderSize * section_count;
  if (headers.size_of_headers > file_size) return "its headers run past the end of the file";
  if (table_end > headers.size_of_headers) return "its section table does not fit in its headers";
  if (table_end > static_cast<std::int64_t>(start.size())) return "its section table is cut short";
  headers.image_end = headers.size_of_headers;
  for (std::uint32_t index = 0; index < section_count; ++index) {
    const std::size_t at = headers.section_table + static_cast<std::size_t>(kSectionHeaderSize) * index;
    SectionHeader section;
    section.name = std::string(start.substr(at, 8));
    section.name.resize(std::min(section.name.find('\0'), section.name.size()));
    const auto field = [&start, at](std::size_t offset, std::uint32_t& value) {
      return ReadInto<std::uint32_t>(start, static_cast<std::int64_t>(at + offset), value);
    };
    if (!field(8, section.virtual_size) || !field(12, section.virtual_address) || !field(16, section.raw_size) ||
        !field(20, section.raw_offset) || !field(36, section.characteristics)) {
      return "its section table is cut short";
    }
    if (section.raw_size > 0) {
      const std::int64_t end = std::int64_t{section.raw_offset} + section.raw_size;
      if (end > file_size) return "its section " + Printable(section.name) + " runs past the end of the file";
      headers.image_end = std::max(headers.image_end, end);
    }
    headers.sections.push_back(std::move(section));
  }
  return {};
}

}  // namespace

PeHeaders ReadPeHeaders(std::string_view whole_or_start, std::int64_t file_size) {
  const std::string_view start = whole_or_start.substr(0, static_cast<std::size_t>(kHeaderBytes));
  PeHeaders headers;
  std::uint32_t dos_magic = 0;
  if (!ReadInto<std::uint16_t>(start, 0, dos_magic) || dos_magic != kDosMagic) return headers;
  std::uint32_t pe_offset = 0;
  std::uint32_t signature = 0;
  if (!ReadInto<std::uint32_t>(start, kDosPeOffset, pe_offset) || !ReadInto<std::uint32_t>(start, pe_offset, signature) ||
      signature != kPeSignature) {
    headers.what = "not a Windows program (it has no PE header)";
    return headers;
  }
  headers.kind = ProgramKind::kDamaged;
  const std::int64_t coff = std::int64_t{pe_offset} + 4;
  std::uint32_t section_count = 0;
  if (!ReadInto<std::uint16_t>(start, coff, headers.machine) ||
      !ReadInto<std::uint16_t>(start, coff + 2, section_count) ||
      !ReadInto<std::uint16_t>(start, coff + 16, headers.optional_size) ||
      !ReadInto<std::uint16_t>(start, coff + 18, headers.characteristics)) {
    headers.what = "a damaged Windows program (its COFF header is cut short by the end of the file)";
    return headers;
  }
  headers.optional_header = static_cast<std::size_t>(coff + kCoffHeaderSize);
  if (const std::string why = OptionalHeader(start, headers).Read<std::uint16_t>(0, headers.magic); !why.empty()) {
    headers.what = "a damaged Windows program (" + why + ")";
    return headers;
  }
  Identify(start, headers);
  const std::string damage = ReadLayout(start, file_size, section_count, headers);
  headers.intact = damage.empty();
  if (!headers.intact) {
    headers.sections.clear();
    headers.directories.clear();
    if (headers.kind == ProgramKind::kGui32) {
      headers.kind = ProgramKind::kDamaged;
      headers.what = "a damaged Windows program (" + damage + ")";
    }
  }
  return headers;
}

}  // namespace pe
