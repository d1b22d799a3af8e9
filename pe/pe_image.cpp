#include "pe_image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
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
constexpr std::uint64_t kLargestField = 0xFFFFFFFF;

// Offsets inside the optional header of a PE32 image.
constexpr std::size_t kSizeOfInitializedData = 8;
constexpr std::size_t kSizeOfImage = 56;
constexpr std::size_t kSizeOfHeaders = 60;

// Offsets inside a section header.
constexpr std::size_t kVirtualSize = 8;
constexpr std::size_t kVirtualAddress = 12;
constexpr std::size_t kSizeOfRawData = 16;
constexpr std::size_t kPointerToRawData = 20;

std::uint64_t AlignUp64(std::uint64_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// `value` as a 32-bit field; throws PeError naming `what` when it does not fit.
std::uint32_t Fits32(std::uint64_t value, const std::string& what) {
  if (value > kLargestField) Fail(what + " would not fit the 32 bits its header holds");
  return static_cast<std::uint32_t>(value);
}

// How far a section reaches in memory: its virtual size, or its raw data when longer.
std::uint64_t Extent(std::uint32_t virtual_size, std::uint64_t raw_size) {
  return std::max<std::uint64_t>(virtual_size, raw_size);
}

// The section a directory was linked into: the last one that starts at or before it, since
// the sections lie in ascending order and a changed one may now reach past its old end.
std::size_t LinkedSectionOf(const PeImage& image, std::uint32_t rva) {
  for (std::size_t index = image.sections.size(); index > 0; --index) {
    if (image.sections[index - 1].virtual_address <= rva) return index - 1;
  }
  return image.sections.size();
}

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
  image.directories_offset = headers.directories_offset;
  image.checksum_offset = headers.checksum_offset;
  image.section_alignment = headers.section_alignment;
  image.file_alignment = headers.file_alignment;
  image.directories = headers.directories;
  image.headers = std::string(file.substr(0, headers.size_of_headers));

  std::uint64_t raw_end = headers.size_of_headers;
  std::uint64_t virtual_end = 0;
  for (const SectionHeader& header : headers.sections) {
    Section section;
    section.name = header.name;
    section.virtual_size = header.virtual_size;
    section.virtual_address = header.virtual_address;
    section.characteristics = header.characteristics;
    if (section.virtual_address < virtual_end || section.virtual_address % image.section_alignment != 0) {
      Fail("its section " + section.name + " overlaps another in memory or is not aligned");
    }
    virtual_end = std::uint64_t{section.virtual_address} + Extent(section.virtual_size, header.raw_size);
    if (virtual_end > kLargestField) Fail("its section " + section.name + " runs past the end of the address space");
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
    if (rva >= section.virtual_address &&
        rva - section.virtual_address < Extent(section.virtual_size, section.data.size())) {
      return index;
    }
  }
  return image.sections.size();
}

void ReplaceSectionContents(PeImage& image, std::size_t index, std::string contents) {
  const DataDirectory& relocations = image.directories[kBaseRelocationDirectory];
  for (std::size_t later = index + 1; later < image.sections.size(); ++later) {
    const Section& section = image.sections[later];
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
  changed.virtual_size = Fits32(contents.size(), "the size of its section " + changed.name);
  changed.data = std::move(contents);
  for (std::size_t later = index + 1; later < image.sections.size(); ++later) {
    image.sections[later].follows_previous = true;
  }
}

PeLayout LayOutPeImage(const PeImage& image) {
  PeLayout layout;
  layout.size_of_headers = Fits32(AlignUp64(image.headers.size(), image.file_alignment), "the size of its headers");
  layout.checksum_offset = image.checksum_offset;

  std::uint64_t raw_end = layout.size_of_headers;
  std::uint64_t virtual_end = 0;
  std::uint64_t initialized_data = 0;
  for (const Section& section : image.sections) {
    SectionPlace place;
    place.virtual_size = section.virtual_size;
    place.raw_size =
        Fits32(AlignUp64(section.data.size(), image.file_alignment), "the raw size of its section " + section.name);
    if (place.raw_size > 0) {
      place.raw_offset = Fits32(raw_end, "the raw data of its section " + section.name);
      raw_end += place.raw_size;
      Fits32(raw_end, "the raw data of its section " + section.name);
    }
    const std::uint64_t address =
        section.follows_previous ? AlignUp64(virtual_end, image.section_alignment) : section.virtual_address;
    if (address < virtual_end) Fail("its section " + section.name + " would overlap the one before it in memory");
    place.virtual_address = Fits32(address, "the address of its section " + section.name);
    virtual_end =
        Fits32(address + Extent(place.virtual_size, place.raw_size), "the end of its section " + section.name);
    if (section.characteristics & kInitializedData) initialized_data += place.raw_size;
    layout.sections.push_back(place);
  }
  layout.image_end = Fits32(raw_end, "the end of its image");
  layout.size_of_image = Fits32(AlignUp64(virtual_end, image.section_alignment), "the size of its image");
  layout.size_of_initialized_data = Fits32(initialized_data, "the size of its initialized data");

  // A directory moves with the section it lies in; the certificate table's address is a
  // file offset, and a signed image is never read into the model.
  layout.directories = image.directories;
  for (std::size_t entry = 0; entry < layout.directories.size(); ++entry) {
    DataDirectory& directory = layout.directories[entry];
    const std::size_t index = LinkedSectionOf(image, directory.virtual_address);
    if (entry == kCertificateDirectory || directory.virtual_address == 0 || index == image.sections.size()) continue;
    const std::uint64_t moved = std::uint64_t{layout.sections[index].virtual_address} +
                                (directory.virtual_address - image.sections[index].virtual_address);
    directory.virtual_address = Fits32(moved, "the address of its data directory " + std::to_string(entry));
  }
  return layout;
}

std::string WritePeImage(const PeImage& image) {
  const PeLayout layout = LayOutPeImage(image);
  std::string out = image.headers;
  out.resize(layout.size_of_headers, '\0');
  const auto optional = [&image](std::size_t field) { return image.optional_header + field; };
  Put(out, optional(kSizeOfInitializedData), layout.size_of_initialized_data);
  Put(out, optional(kSizeOfImage), layout.size_of_image);
  Put(out, optional(kSizeOfHeaders), layout.size_of_headers);
  for (std::size_t index = 0; index < layout.directories.size(); ++index) {
    const std::size_t entry = image.directories_offset + 8 * index;
    Put(out, entry, layout.directories[index].virtual_address);
    Put(out, entry + 4, layout.directories[index].size);
  }
  for (std::size_t index = 0; index < layout.sections.size(); ++index) {
    const SectionPlace& place = layout.sections[index];
    const std::size_t header = image.section_table + kSectionHeaderSize * index;
    Put(out, header + kVirtualSize, place.virtual_size);
    Put(out, header + kVirtualAddress, place.virtual_address);
    Put(out, header + kSizeOfRawData, place.raw_size);
    Put(out, header + kPointerToRawData, place.raw_offset);
  }
  out.reserve(layout.image_end + image.overlay.size());
  for (std::size_t index = 0; index < layout.sections.size(); ++index) {
    out += image.sections[index].data;
    out.resize(out.size() + (layout.sections[index].raw_size - image.sections[index].data.size()), '\0');
  }
  out += image.overlay;
  Put(out, layout.checksum_offset, ComputePeChecksum(out, static_cast<std::int64_t>(layout.checksum_offset)));
  return out;
}

}  // namespace pe
