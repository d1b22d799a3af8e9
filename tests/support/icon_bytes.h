// .ico files for the tests: bitmaps whose pixels a size needs, PNG images whose header
// names their size, and directories that list them, honestly or not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program_image.h"

namespace tool_test {

struct IconPart {
  std::uint8_t width_field;  // 0 stands for 256
  std::uint16_t bit_count;
  std::string data;
};

inline std::string BitmapImage(std::uint32_t size, std::uint16_t bits) {
  std::string b(40, '\0');
  PutU32(b, 0, 40);
  PutU32(b, 4, size);
  PutU32(b, 8, 2 * size);
  PutU16(b, 12, 1);
  PutU16(b, 14, bits);
  if (bits <= 8) b += std::string(4u << bits, '\x40');  // palette
  const std::uint32_t colour_row = (size * bits + 31) / 32 * 4;
  const std::uint32_t mask_row = (size + 31) / 32 * 4;
  for (std::uint32_t row = 0; row < size; ++row) b += std::string(colour_row, static_cast<char>(row));
  b += std::string(mask_row * size, '\0');
  return b;
}

// The signature and the header chunk, which is all the tool reads of a PNG; the rest is
// carried as it is.
inline std::string PngImage(std::uint32_t width, std::uint32_t height) {
  std::string b = "\x89PNG\r\n\x1A\n";
  const auto big = [&b](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((value >> shift) & 0xFF);
  };
  big(13);
  b += "IHDR";
  big(width);
  big(height);
  b += std::string("\x08\x06\0\0\0", 5);
  big(0);  // CRC, not read
  big(0);
  b += "IEND";
  big(0);
  return b;
}

inline std::string IconFile(const std::vector<IconPart>& parts) {
  std::string file(6, '\0');
  PutU16(file, 2, 1);
  PutU16(file, 4, static_cast<std::uint32_t>(parts.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(parts.size());
  std::string data;
  for (const IconPart& part : parts) {
    std::string entry(16, '\0');
    entry[0] = static_cast<char>(part.width_field);
    entry[1] = static_cast<char>(part.width_field);
    PutU16(entry, 4, 1);
    PutU16(entry, 6, part.bit_count);
    PutU32(entry, 8, static_cast<std::uint32_t>(part.data.size()));
    PutU32(entry, 12, offset + static_cast<std::uint32_t>(data.size()));
    file += entry;
    data += part.data;
  }
  return file + data;
}

}  // namespace tool_test
