// What the tool needs to know of a Windows executable from its headers alone: the headers
// themselves (what kind of program it is, where its image ends, where its checksum lies),
// and where its Authenticode signature lies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pe_headers.h"

namespace pe {

struct PeFacts : PeHeaders {
  // Known only when the headers are intact:
  // the certificate table's data directory entry (8 bytes), or 0 when the headers have none;
  std::int64_t certificate_entry_offset = 0;
  // the certificate table itself, whose address, unlike every other directory's, is a file
  // offset; size 0 when unsigned.
  std::int64_t certificate_offset = 0;
  std::int64_t certificate_size = 0;

  bool is_signed() const { return certificate_size > 0; }
  std::int64_t certificate_end() const { return certificate_offset + certificate_size; }
};

// The facts of the headers in `start`, the first bytes of a file of `file_size` bytes (up
// to kHeaderBytes of them), as ReadPeHeaders reads them.
PeFacts ReadPeFacts(std::string_view start, std::int64_t file_size);

// The PE checksum of `image`, whose checksum field lies at `checksum_offset`: the 16-bit
// one's-complement sum of the file with that field taken as zero, plus the file's length.
std::uint32_t ComputePeChecksum(std::string_view image, std::int64_t checksum_offset);

// The same checksum summed a piece at a time, for a file that is written as a stream.
class PeChecksum {
 public:
  explicit PeChecksum(std::int64_t checksum_offset) : checksum_offset_(checksum_offset) {}
  void Add(std::string_view bytes);
  std::uint32_t Value() const;

 private:
  std::int64_t checksum_offset_;
  std::int64_t size_ = 0;
  std::uint64_t sum_ = 0;  // folded only at the end: 16-bit words cannot overflow it
  std::uint32_t pending_ = 0;  // the low byte of a word cut by the end of the last piece
};

}  // namespace pe
