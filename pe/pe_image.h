// A 32-bit Windows executable as a model: its headers, its sections and what follows them.
// Read from bytes, changed, then laid out and written again: every offset and size is
// worked out before a byte is written, and nothing is patched in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pe_headers.h"

namespace pe {

struct Section {
  std::string name;  // up to 8 bytes
  std::uint32_t virtual_size = 0;
  std::uint32_t virtual_address = 0;
  std::uint32_t characteristics = 0;
  std::string data;  // the raw data, a multiple of the file alignment long
};

struct PeImage {
  std::string headers;  // the first SizeOfHeaders bytes; the fields below are written into them
  std::size_t optional_header = 0;  // offset of the optional header
  std::size_t section_table = 0;
  std::uint32_t section_alignment = 0;
  std::uint32_t file_alignment = 0;
  std::uint32_t size_of_image = 0;
  std::uint32_t size_of_initialized_data = 0;
  std::vector<DataDirectory> directories;
  std::vector<Section> sections;
  std::string overlay;  // the bytes after the last section's raw data
};

// Reads a 32-bit x86 Windows GUI program, its headers as ReadPeHeaders reads them. Throws
// PeError for any other kind of file, and for what this model cannot change safely: a
// signed file (changing it would break the signature), sections that overlap or leave gaps.
PeImage ReadPeImage(std::string_view file);

// The section that `rva` lies in, or sections.size() when none holds it.
std::size_t SectionAt(const PeImage& image, std::uint32_t rva);

// Gives section `index` new contents and moves the sections after it to follow it, in the
// file and in memory. Throws PeError unless each of them can move: only the base
// relocations, which nothing addresses, can.
void ReplaceSectionContents(PeImage& image, std::size_t index, std::string contents);

// Lays the image out and writes it, with its checksum worked out anew.
std::string WritePeImage(const PeImage& image);

}  // namespace pe
