#include "pe_facts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_view.h"

namespace pe {
namespace {

constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kCertificateDirectory = 4;
constexpr std::int64_t kSectionHeaderSize = 40;

}  // namespace

PeFacts ReadPeFacts(std::string_view start, std::int64_t file_size) {
  PeFacts facts;
  std::uint32_t dos_magic = 0;
  std::uint32_t pe_offset = 0;
  std::uint32_t signature = 0;
  if (!ReadField(start, 0, 2, dos_magic) || dos_magic != 0x5A4D ||  // "MZ"
      !ReadField(start, 0x3C, 4, pe_offset) || !ReadField(start, pe_offset, 4, signature) ||
      signature != 0x00004550) {  // "PE\0\0"
    return facts;
  }
  const std::int64_t coff = std::int64_t{pe_offset} + 4;
  const std::int64_t optional = coff + 20;
  std::uint32_t section_count = 0;
  std::uint32_t optional_size = 0;
  std::uint32_t magic = 0;
  std::uint32_t headers_size = 0;
  if (!ReadField(start, coff + 2, 2, section_count) || !ReadField(start, coff + 16, 2, optional_size) ||
      !ReadField(start, optional, 2, magic) || (magic != kPe32Magic && magic != kPe32PlusMagic) ||
      !ReadField(start, optional + 60, 4, headers_size) || !ReadField(start, optional + 64, 4, facts.checksum)) {
    return facts;
  }
  facts.checksum_offset = optional + 64;

  const std::int64_t directory_count_offset = optional + (magic == kPe32Magic ? 92 : 108);
  std::uint32_t directory_count = 0;
  if (!ReadField(start, directory_count_offset, 4, directory_count)) return facts;
  const std::int64_t entry = directory_count_offset + 4 + 8 * std::int64_t{kCertificateDirectory};
  if (directory_count > kCertificateDirectory && entry + 8 <= optional + optional_size) {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    if (!ReadField(start, entry, 4, offset) || !ReadField(start, entry + 4, 4, size)) return facts;
    facts.certificate_entry_offset = entry;
    facts.certificate_offset = offset;
    facts.certificate_size = size;
  }

  std::int64_t image_end = headers_size;
  const std::int64_t sections = optional + optional_size;
  for (std::uint32_t index = 0; index < section_count; ++index) {
    const std::int64_t header = sections + kSectionHeaderSize * index;
    std::uint32_t raw_size = 0;
    std::uint32_t raw_offset = 0;
    if (!ReadField(start, header + 16, 4, raw_size) || !ReadField(start, header + 20, 4, raw_offset)) return facts;
    if (raw_size > 0) image_end = std::max(image_end, std::int64_t{raw_offset} + raw_size);
  }
  if (image_end > file_size) return facts;
  facts.image_end = image_end;
  facts.is_pe = true;
  return facts;
}

std::uint32_t ComputePeChecksum(std::string_view image, std::int64_t checksum_offset) {
  std::uint64_t sum = 0;
  const std::size_t size = image.size();
  for (std::size_t offset = 0; offset < size; offset += 2) {
    const auto at = static_cast<std::int64_t>(offset);
    if (at >= checksum_offset && at < checksum_offset + 4) continue;
    std::uint32_t word = static_cast<unsigned char>(image[offset]);
    if (offset + 1 < size) word |= std::uint32_t{static_cast<unsigned char>(image[offset + 1])} << 8;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + size);
}

}  // namespace pe
