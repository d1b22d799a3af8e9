/*
 * Finds where the parts of a Windows executable lie and computes its PE checksum. ReadPeFacts
 * follows the headers from the DOS stub to the section table, each field through ReadUnsignedAt,
 * and stops at the first that cannot be read; what it found by then stays in the result, but is_pe
 * is set only at the very end. ComputePeChecksum works on an image in memory and needs the
 * checksum field's offset, which ReadPeFacts records.
 */
#include "pe_file.h"

#include <algorithm>
#include <array>

namespace launcher_pack {
namespace {

constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kCertificateDirectory = 4;
constexpr std::int64_t kSectionHeaderSize = 40;

// Little-endian, with `width` at most 4, the size of the buffer. On failure `value` keeps what it
// had.
bool ReadUnsignedAt(package_table::ReadableFile& file, std::int64_t offset, int width, std::uint32_t& value) {
  std::array<unsigned char, 4> bytes{};
  if (offset < 0 || offset + width > file.Size() || !file.SetPosition(offset) ||
      !package_table::ReadExactly(file, bytes.data(), width)) {
    return false;
  }
  value = 0;
  // From the last byte down: 4D 5A gives 0x5A, then 0x5A4D.
  for (int index = width - 1; index >= 0; --index) value = value << 8 | bytes[static_cast<std::size_t>(index)];
  return true;
}

}  // namespace

PeFacts ReadPeFacts(package_table::ReadableFile& file) {
  PeFacts facts;
  std::uint32_t dos_magic = 0;
  std::uint32_t pe_offset = 0;
  std::uint32_t signature = 0;
  if (!ReadUnsignedAt(file, 0, 2, dos_magic) || dos_magic != 0x5A4D ||  // "MZ"
      !ReadUnsignedAt(file, 0x3C, 4, pe_offset) || !ReadUnsignedAt(file, pe_offset, 4, signature) ||
      signature != 0x00004550) {  // "PE\0\0"
    return facts;
  }
  // In 64 bits, so that a pe_offset near 4 GiB cannot wrap in the sums below.
  const std::int64_t coff = std::int64_t{pe_offset} + 4;
  const std::int64_t optional = coff + 20;
  std::uint32_t section_count = 0;
  std::uint32_t optional_size = 0;
  std::uint32_t magic = 0;
  std::uint32_t headers_size = 0;
  if (!ReadUnsignedAt(file, coff + 2, 2, section_count) || !ReadUnsignedAt(file, coff + 16, 2, optional_size) ||
      !ReadUnsignedAt(file, optional, 2, magic) || (magic != kPe32Magic && magic != kPe32PlusMagic) ||
      !ReadUnsignedAt(file, optional + 60, 4, headers_size) ||
      !ReadUnsignedAt(file, optional + 64, 4, facts.checksum)) {
    return facts;
  }
  facts.checksum_offset = optional + 64;

  // PE32+ has the count 16 bytes later, so the certificate entry is at 92 + 4 + 32 = 128 or at
  // 144.
  const std::int64_t directory_count_offset = optional + (magic == kPe32Magic ? 92 : 108);
  std::uint32_t directory_count = 0;
  if (!ReadUnsignedAt(file, directory_count_offset, 4, directory_count)) return facts;
  const std::int64_t entry = directory_count_offset + 4 + 8 * std::int64_t{kCertificateDirectory};
  // The entry must be counted and also lie inside the optional header's declared size; otherwise
  // the certificate fields stay as they were.
  if (directory_count > kCertificateDirectory && entry + 8 <= optional + optional_size) {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    if (!ReadUnsignedAt(file, entry, 4, offset) || !ReadUnsignedAt(file, entry + 4, 4, size)) return facts;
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
    if (!ReadUnsignedAt(file, header + 16, 4, raw_size) || !ReadUnsignedAt(file, header + 20, 4, raw_offset)) {
      return facts;
    }
    // A section without raw data has no say, whatever its offset.
    if (raw_size > 0) image_end = std::max(image_end, std::int64_t{raw_offset} + raw_size);
  }
  if (image_end > file.Size()) return facts;
  facts.image_end = image_end;
  facts.is_pe = true;
  return facts;
}

std::uint32_t ComputePeChecksum(const std::string& image, std::int64_t checksum_offset) {
  std::uint64_t sum = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(image.data());
  const std::size_t size = image.size();
  for (std::size_t offset = 0; offset < size; offset += 2) {
    const auto at = static_cast<std::int64_t>(offset);
    // The field itself counts as zero; with an even offset exactly two words are left out.
    if (at >= checksum_offset && at < checksum_offset + 4) continue;
    std::uint32_t word = bytes[offset];
    if (offset + 1 < size) word |= std::uint32_t{bytes[offset + 1]} << 8;
    sum += word;
    // The carry goes back in: 0xFFFF + 2 = 0x10001 becomes 2.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + size);
}

}  // namespace launcher_pack
