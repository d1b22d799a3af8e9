#include "pe_facts.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pe {

PeFacts ReadPeFacts(std::string_view start, std::int64_t file_size) {
  const PeHeaders headers = ReadPeHeaders(start, file_size);
  PeFacts facts;
  facts.kind = headers.kind;
  facts.what = headers.what;
  facts.is_pe = headers.intact;
  if (!headers.intact) return facts;
  facts.image_end = headers.image_end;
  facts.checksum_offset = static_cast<std::int64_t>(headers.checksum_offset);
  facts.checksum = headers.checksum;
  if (headers.directories.size() > kCertificateDirectory) {
    const DataDirectory& certificates = headers.directories[kCertificateDirectory];
    facts.certificate_entry_offset = static_cast<std::int64_t>(headers.directories_offset + 8 * kCertificateDirectory);
    // Unlike every other directory, the certificate table's address is a file offset.
    facts.certificate_offset = certificates.virtual_address;
    facts.certificate_size = certificates.size;
  }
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
