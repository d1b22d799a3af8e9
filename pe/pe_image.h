// A 32-bit Windows executable as a model: its headers, its sections and what follows them.
// Read from bytes, changed, laid out, then written: the layout works out every offset and
// size from the model and checks each against its 32-bit field before a byte is written,
// and the writer only copies.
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
  // The address the section was linked for: where it stays, unless it follows the one before.
  std::uint32_t virtual_address = 0;
  std::uint32_t characteristics = 0;
  // Moved in memory to follow the section before it, wherever that one now ends.
  bool follows_previous = false;
  std::string data;  // the raw data; the layout pads it to a multiple of the file alignment
};

struct PeImage {
  std::string headers;  // the first SizeOfHeaders bytes as read; the layout's fields go into them
  std::size_t optional_header = 0;  // file offsets, as ReadPeHeaders found them
  std::size_t section_table = 0;
  std::size_t directories_offset = 0;
  std::size_t checksum_offset = 0;
  std::uint32_t section_alignment = 0;
  std::uint32_t file_alignment = 0;
  std::vector<DataDirectory> directories;  // addresses as linked, inside the sections as read
  std::vector<Section> sections;
  std::string overlay;  // the bytes after the last section's raw data
};

// Where each section goes, in memory and in the file.
struct SectionPlace {
  std::uint32_t virtual_address = 0;
  std::uint32_t virtual_size = 0;
  std::uint32_t raw_offset = 0;  // 0 when the section has no raw data
  std::uint32_t raw_size = 0;
};

// Every header field the writer sets, worked out from the model.
struct PeLayout {
  std::uint32_t size_of_headers = 0;
  std::vector<SectionPlace> sections;
  std::uint32_t size_of_image = 0;
  std::uint32_t size_of_initialized_data = 0;
  std::vector<DataDirectory> directories;  // each moved with the section it lies in
  std::size_t checksum_offset = 0;
  std::uint32_t image_end = 0;  // end of the last section's raw data: where the overlay starts
};

// Reads a 32-bit x86 Windows GUI program, its headers as ReadPeHeaders reads them. Throws
// PeError for any other kind of file, and for what this model cannot change safely: a
// signed file (changing it would break the signature), sections that overlap in memory, raw
// data that does not follow the headers and each other without a gap.
PeImage ReadPeImage(std::string_view file);

// The section that `rva` lies in, or sections.size() when none holds it.
std::size_t SectionAt(const PeImage& image, std::uint32_t rva);

// Gives section `index` new contents and makes the sections after it follow it, in the file
// and in memory. Throws PeError unless each of them can move: only the base relocations,
// which nothing addresses, can.
void ReplaceSectionContents(PeImage& image, std::size_t index, std::string contents);

// Places every section and works out every size. Throws PeError when a section would
// overlap the one before it in memory, or an offset, an address or a size does not fit
// its 32-bit field.
PeLayout LayOutPeImage(const PeImage& image);

// Lays the image out and writes it, with its checksum worked out anew.
std::string WritePeImage(const PeImage& image);

}  // namespace pe
