#include "pe_image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "byte_view.h"
#include "pe_error.h"
#include "pe_facts.h"

namespace pe {
namespace {

constexpr std::uint32_t kMachineI386 = 0x14C;
constexpr std::uint32_t kPe32Magic = 0x10B;
constexpr std::uint32_t kPe32PlusMagic = 0x20B;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint32_t kInitializedData = 0x00000040;
constexpr std::uint32_t kLargestAlignment = 0x10000;

// Offsets inside the optional header of a PE32 image.
constexpr std::size_t kSizeOfInitializedData = 8;
constexpr std::size_t kSectionAlignment = 32;
constexpr std::size_t kFileAlignment = 36;
constexpr std::size_t kSizeOfImage = 56;
constexpr std::size_t kSizeOfHeaders = 60;
constexpr std::size_t kCheckSum = 64;
constexpr std::size_t kNumberOfRvaAndSizes = 92;
constexpr std::size_t kDataDirectories = 96;

bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

std::uint32_t Need(std::string_view bytes, std::int64_t offset, int width, const char* what) {
  std::uint32_t value = 0;
  if (!ReadField(bytes, offset, width, value)) Fail(std::string("its ") + what + " lies past the end of the file");
  return value;
}

}  // namespace

PeImage ReadPeImage(std::string_view file) {
  if (Need(file, 0, 2, "DOS header") != 0x5A4D) Fail("it is not a Windows program: it does not start with MZ");
  const std::uint32_t pe_offset = Need(file, 0x3C, 4, "DOS header");
  if (Need(file, pe_offset, 4, "PE header") != 0x00004550) Fail("it is not a Windows program: it has no PE header");
  const std::size_t coff = std::size_t{pe_offset} + 4;
  if (Need(file, static_cast<std::int64_t>(coff), 2, "COFF header") != kMachineI386) {
    Fail("it is not a program for 32-bit x86 Windows");
  }
  const std::uint32_t section_count = Need(file, static_cast<std::int64_t>(coff + 2), 2, "COFF header");
  const std::uint32_t optional_size = Need(file, static_cast<std::int64_t>(coff + 16), 2, "COFF header");
  PeImage image;
  image.optional_header = coff + 20;
  const auto at = [&image](std::size_t field) { return static_cast<std::int64_t>(image.optional_header + field); };
  const std::uint32_t magic = Need(file, at(0), 2, "optional header");
  if (magic == kPe32PlusMagic) Fail("it is a 64-bit image, which this tool does not change");
  if (magic != kPe32Magic) Fail("its optional header is of an unknown kind");
  const std::uint32_t directory_count = Need(file, at(kNumberOfRvaAndSizes), 4, "optional header");
  if (directory_count <= kBaseRelocationDirectory || directory_count > 16 ||
      kDataDirectories + 8 * directory_count > optional_size) {
    Fail("its optional header has a data directory table of an unknown size");
  }
  image.section_alignment = Need(file, at(kSectionAlignment), 4, "optional header");
  image.file_alignment = Need(file, at(kFileAlignment), 4, "optional header");
  if (!IsPowerOfTwo(image.section_alignment) || !IsPowerOfTwo(image.file_alignment) ||
      image.file_alignment > image.section_alignment || image.section_alignment > kLargestAlignment) {
    Fail("its section or file alignment is not one a linker writes");
  }
  image.size_of_image = Need(file, at(kSizeOfImage), 4, "optional header");
  image.size_of_initialized_data = Need(file, at(kSizeOfInitializedData), 4, "optional header");
  for (std::uint32_t index = 0; index < directory_count; ++index) {
    const std::int64_t entry = at(kDataDirectories + 8 * index);
    image.directories.push_back({Need(file, entry, 4, "data directory"), Need(file, entry + 4, 4, "data directory")});
  }
  if (image.directories[kCertificateDirectory].size != 0) {
    Fail("it is signed, and changing it would break the signature; change it before signing");
  }

  const std::uint32_t headers_size = Need(file, at(kSizeOfHeaders), 4, "optional header");
  image.section_table = image.optional_header + optional_size;
  if (image.section_table + kSectionHeaderSize * section_count > headers_size || headers_size > file.size()) {
    Fail("its section table does not fit in its headers");
  }
  image.headers = std::string(file.substr(0, headers_size));

  std::uint32_t raw_end = headers_size;
  std::uint32_t virtual_end = 0;
  for (std::uint32_t index = 0; index < section_count; ++index) {
    const std::size_t header = image.section_table + kSectionHeaderSize * index;
    Section section;
    section.name = image.headers.substr(header, 8);
    section.name.resize(section.name.find('\0') == std::string::npos ? 8 : section.name.find('\0'));
    section.virtual_size = Field(image.headers, header + 8, 4);
    section.virtual_address = Field(image.headers, header + 12, 4);
    const std::uint32_t raw_size = Field(image.headers, header + 16, 4);
    const std::uint32_t raw_offset = Field(image.headers, header + 20, 4);
    section.characteristics = Field(image.headers, header + 36, 4);
    if (section.virtual_address < virtual_end || section.virtual_address % image.section_alignment != 0) {
      Fail("its section " + section.name + " overlaps another in memory or is not aligned");
    }
    const std::uint64_t end = std::uint64_t{section.virtual_address} + std::max(section.virtual_size, raw_size);
    if (end > 0xFFFFFFFF) Fail("its section " + section.name + " runs past the end of the address space");
    virtual_end = static_cast<std::uint32_t>(end);
    if (raw_size > 0) {
      if (raw_offset != raw_end || raw_size % image.file_alignment != 0 || std::uint64_t{raw_offset} + raw_size > file.size()) {
        Fail("the raw data of its section " + section.name + " does not follow the one before it");
      }
      section.data = std::string(file.substr(raw_offset, raw_size));
      raw_end = raw_offset + raw_size;
    }
    image.sections.push_back(std::move(section));
  }
  image.overlay = std::string(file.substr(raw_end));
  return image;
}

std::size_t SectionAt(const PeImage& image, std::uint32_t rva) {
  for (std::size_t index = 0; index < image.sections.size(); ++index) {
    const Section& section = image.sections[index];
    const std::uint32_t size = std::max(section.virtual_size, static_cast<std::uint32_t>(section.data.size()));
    if (rva >= section.virtual_address && rva - section.virtual_address < size) return index;
  }
  return image.sections.size();
}

void ReplaceSectionContents(PeImage& image, std::size_t index, std::string contents) {
  for (std::size_t later = index + 1; later < image.sections.size(); ++later) {
    const Section& section = image.sections[later];
    const DataDirectory& relocations = image.directories[kBaseRelocationDirectory];
    const bool only_relocations = relocations.virtual_address == section.virtual_address &&
                                  relocations.size <= section.virtual_size;
    for (std::size_t entry = 0; entry < image.directories.size(); ++entry) {
      const DataDirectory& directory = image.directories[entry];
      if (entry == kCertificateDirectory || entry == kBaseRelocationDirectory || directory.virtual_address == 0) continue;
      if (SectionAt(image, directory.virtual_address) == later) {
        Fail("its section " + section.name + " after the resources holds data that cannot move");
      }
    }
    if (!only_relocations) Fail("its section " + section.name + " after the resources is not one that can move");
  }

  Section& changed = image.sections[index];
  const auto old_raw_size = static_cast<std::uint32_t>(changed.data.size());
  changed.virtual_size = static_cast<std::uint32_t>(contents.size());
  contents.resize(AlignUp(static_cast<std::uint32_t>(contents.size()), image.file_alignment), '\0');
  const auto new_raw_size = static_cast<std::uint32_t>(contents.size());
  changed.data = std::move(contents);
  if (changed.characteristics & kInitializedData) {
    image.size_of_initialized_data = image.size_of_initialized_data - old_raw_size + new_raw_size;
  }

  for (std::size_t later = index + 1; later < image.sections.size(); ++later) {
    const Section& before = image.sections[later - 1];
    Section& section = image.sections[later];
    const std::uint32_t moved_to = AlignUp(
        before.virtual_address + std::max(before.virtual_size, static_cast<std::uint32_t>(before.data.size())),
        image.section_alignment);
    DataDirectory& relocations = image.directories[kBaseRelocationDirectory];
    if (relocations.virtual_address == section.virtual_address) relocations.virtual_address = moved_to;
    section.virtual_address = moved_to;
  }
  const Section& last = image.sections.back();
  image.size_of_image = AlignUp(last.virtual_address + std::max(last.virtual_size, static_cast<std::uint32_t>(last.data.size())),
                                image.section_alignment);
}

std::string WritePeImage(const PeImage& image) {
  std::string out = image.headers;
  const auto field = [&image](std::size_t offset) { return image.optional_header + offset; };
  PutField(out, field(kSizeOfInitializedData), 4, image.size_of_initialized_data);
  PutField(out, field(kSizeOfImage), 4, image.size_of_image);
  for (std::size_t index = 0; index < image.directories.size(); ++index) {
    PutField(out, field(kDataDirectories + 8 * index), 4, image.directories[index].virtual_address);
    PutField(out, field(kDataDirectories + 8 * index + 4), 4, image.directories[index].size);
  }
  auto raw_offset = static_cast<std::uint32_t>(image.headers.size());
  for (std::size_t index = 0; index < image.sections.size(); ++index) {
    const Section& section = image.sections[index];
    const std::size_t header = image.section_table + kSectionHeaderSize * index;
    const auto raw_size = static_cast<std::uint32_t>(section.data.size());
    PutField(out, header + 8, 4, section.virtual_size);
    PutField(out, header + 12, 4, section.virtual_address);
    PutField(out, header + 16, 4, raw_size);
    PutField(out, header + 20, 4, raw_size > 0 ? raw_offset : 0);
    raw_offset += raw_size;
  }
  for (const Section& section : image.sections) out += section.data;
  out += image.overlay;
  PutField(out, field(kCheckSum), 4, ComputePeChecksum(out, static_cast<std::int64_t>(field(kCheckSum))));
  return out;
}

}  // namespace pe
