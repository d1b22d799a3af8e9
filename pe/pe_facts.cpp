#include "pe_facts.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pe {

PeFacts ReadPeFacts(std::string_view start, std::int64_t file_size) {
  PeFacts facts{ReadPeHeaders(start, file_size)};
  if (facts.directories.size() > kCertificateDirectory) {
    const DataDirectory& certificates = facts.directories[kCertificateDirectory];
    facts.certificate_entry_offset = static_cast<std::int64_t>(facts.directories_offset + 8 * kCertificateDirectory);
    facts.certificate_offset = certificates.virtual_address;
    facts.certificate_size = certificates.size;
  }
  return facts;
}

std::uint32_t ComputePeChecksum(std::string_view image, std::int64_t checksum_offset) {
  PeChecksum checksum(checksum_offset);
  checksum.Add(image);
  return checksum.Value();
}

void PeChecksum::Add(std::string_view bytes) {
  const auto byte = [&bytes](std::size_t index) { return std::uint32_t{static_cast<unsigned char>(bytes[index])}; };
  std::size_t index = 0;
  const auto in_field = [this](std::int64_t at) { return at >= checksum_offset_ && at < checksum_offset_ + 4; };
  if (size_ % 2 != 0 && !bytes.empty()) {
    // The word the last piece began: its low byte came then, its high byte now.
    if (!in_field(size_ - 1)) sum_ += pending_ | byte(0) << 8;
    index = 1;
  }
  for (; index + 1 < bytes.size(); index += 2) {
    if (!in_field(size_ + static_cast<std::int64_t>(index))) sum_ += byte(index) | byte(index + 1) << 8;
  }
  if (index < bytes.size()) pending_ = byte(index);
  size_ += static_cast<std::int64_t>(bytes.size());
}

std::uint32_t PeChecksum::Value() const {
  std::uint64_t sum = sum_;
  // A last word cut short is its one byte.
  if (size_ % 2 != 0 && !(size_ - 1 >= checksum_offset_ && size_ - 1 < checksum_offset_ + 4)) sum += pending_;
  while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + static_cast<std::uint64_t>(size_));
}

}  // namespace pe
