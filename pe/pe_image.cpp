#include "pe_image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "byte_view.h"
#include "pe_error.h"
#include "pe_facts.h"
#include "pe_headers.h"

namespace pe {
namespace {

constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint32_t kInitializedData = 0x00000040;
constexpr std::uint32_t kLargestAlignment = 0x10000;
constexpr std::uint32_t kLargestDirectoryCount = 16;

// Offsets inside the optional header of a PE32 image.
constexpr std::size_t kSizeOfInitializedData = 8;
constexpr std::size_t kSizeOfImage = 56;
constexpr std::size_t kCheckSum = 64;
constexpr std::size_t kDataDirectories = 96;

}  // namespace

PeImage ReadPeImage(std::string_view file) {
  const PeHeaders headers = ReadPeHeaders(file, static_cast<std::int64_t>(file.size()));
  if (!headers.is_gui32()) Fail("it is " + headers.what);
  if (headers.directory_count <= kBaseRelocationDirectory || headers.directory_count > kLargestDirectoryCount) {
    Fail("its optional header has a data directory table of an unknown size");
  }
  if (headers.section_alignment > kLargestAlignment) Fail("its section alignment is not one a linker writes");
  if (headers.directories[kCertificateDirectory].size != 0) {
    Fail("it is signed, and changing it would break the signature; change it before signing");
  }
  PeImage image;
  image.optional_header = headers.optional_header;
  image.section_table = headers.section_table;
  image.section_alignment = headers.section_alignment;
  image.file_alignment = headers.file_alignment;
  image.size_of_image = headers.size_of_image;
  image.size_of_initialized_data = headers.size_of_initialized_data;
  image.directories = headers.directories;
  image.headers = std::string(file.substr(0, headers.size_of_headers));

  std::uint64_t raw_end = headers.size_of_headers;
  std::uint32_t virtual_end = 0;
  for (const SectionHeader& header : headers.sections) {
    Section section;
    section.name = header.name;
    section.virtual_size = header.virtual_size;
    section.virtual_address = header.virtual_address;
    section.characteristics = header.characteristics;
    if (section.virtual_address < virtual_end || section.virtual_address % image.section_alignment != 0) {
      Fail("its section " + section.name + " overlaps another in memory or is not aligned");
    }
    const std::uint64_t end = std::uint64_t{section.virtual_address} + std::max(section.virtual_size, header.raw_size);
    if (end > 0xFFFFFFFF) Fail("its section " + section.name + " runs past the end of the address space");
    virtual_end = static_cast<std::uint32_t>(end);
    if (header.raw_size > 0) {
      if (header.raw_offset != raw_end || header.raw_size % image.file_alignment != 0) {
        Fail("the raw data of its section " + section.name + " does not follow the one before it");
      }
      section.data = std::string(file.substr(header.raw_offset, header.raw_size));
      raw_end = std::uint64_t{header.raw_offset} + header.raw_size;
    }
    image.sections.push_back(std::move(section));
  }
  image.overlay = std::string(file.substr(static_cast<std::size_t>(raw_end)));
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
