// Small but complete 32-bit Windows program images, standing in for the bare launcher:
// headers, one section, and optionally a checksum that is set as a linker sets it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tool_test {

inline constexpr std::size_t kImageSize = 0x400;
inline constexpr std::size_t kChecksumOffset = 0x58 + 64;

// The PE checksum, worked out here on its own: 16-bit words summed with end-around
// carry, the checksum field left out, plus the file's length.
inline std::uint32_t ExpectedChecksum(const std::string& bytes, std::size_t checksum_offset = kChecksumOffset) {
  std::uint32_t sum = 0;
  for (std::size_t offset = 0; offset < bytes.size(); offset += 2) {
    if (offset == checksum_offset || offset == checksum_offset + 2) continue;
    std::uint32_t word = static_cast<unsigned char>(bytes[offset]);
    if (offset + 1 < bytes.size()) word |= std::uint32_t{static_cast<unsigned char>(bytes[offset + 1])} << 8;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum + static_cast<std::uint32_t>(bytes.size());
}

inline std::uint32_t ReadU32(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int index = 3; index >= 0; --index) {
    value = value << 8 | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(index)]);
  }
  return value;
}

inline void PutU16(std::string& bytes, std::size_t offset, std::uint32_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

inline void PutU32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  PutU16(bytes, offset, value & 0xFFFF);
  PutU16(bytes, offset + 2, value >> 16);
}

inline std::string ProgramImage(bool with_checksum) {
  std::string b(kImageSize, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  PutU32(b, 0x3C, 0x40);
  b.replace(0x40, 4, std::string("PE\0\0", 4));
  PutU16(b, 0x44, 0x14C);  // i386
  PutU16(b, 0x46, 1);      // one section
  PutU16(b, 0x54, 224);    // size of the optional header
  PutU16(b, 0x56, 0x0102);
  const std::size_t optional = 0x58;
  PutU16(b, optional, 0x10B);  // PE32
  PutU32(b, optional + 16, 0x1000);  // entry point
  PutU32(b, optional + 28, 0x400000);
  PutU32(b, optional + 32, 0x1000);
  PutU32(b, optional + 36, 0x200);
  PutU16(b, optional + 40, 4);
  PutU16(b, optional + 48, 4);
  PutU32(b, optional + 56, 0x2000);
  PutU32(b, optional + 60, 0x200);  // size of the headers
  PutU16(b, optional + 68, 2);       // GUI
  PutU32(b, optional + 92, 16);      // data directories
  const std::size_t section = optional + 224;
  b.replace(section, 5, ".text");
  PutU32(b, section + 8, 0x10);
  PutU32(b, section + 12, 0x1000);
  PutU32(b, section + 16, 0x200);  // raw size
  PutU32(b, section + 20, 0x200);  // raw offset
  PutU32(b, section + 36, 0x60000020);
  b[0x200] = '\xC3';  // ret
  if (with_checksum) PutU32(b, kChecksumOffset, ExpectedChecksum(b));
  return b;
}

}  // namespace tool_test
