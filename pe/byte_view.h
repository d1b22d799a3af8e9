// Little-endian fields of an untrusted file, read and written only inside its bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pe {

// Reads `width` bytes (1 to 4) at `offset`; false when they do not lie inside `bytes`.
inline bool ReadField(std::string_view bytes, std::int64_t offset, int width, std::uint32_t& value) {
  if (offset < 0 || width <= 0 || width > 4 || offset + width > static_cast<std::int64_t>(bytes.size())) return false;
  value = 0;
  for (int index = width - 1; index >= 0; --index) {
    value = value << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(offset + index)]);
  }
  return true;
}

// The field at `offset`, for places already known to lie inside `bytes`.
inline std::uint32_t Field(std::string_view bytes, std::size_t offset, int width) {
  std::uint32_t value = 0;
  ReadField(bytes, static_cast<std::int64_t>(offset), width, value);
  return value;
}

inline void PutField(std::string& bytes, std::size_t offset, int width, std::uint32_t value) {
  for (int index = 0; index < width; ++index) {
    bytes[offset + static_cast<std::size_t>(index)] = static_cast<char>((value >> (8 * index)) & 0xFF);
  }
}

inline void AppendField(std::string& bytes, int width, std::uint32_t value) {
  bytes.append(static_cast<std::size_t>(width), '\0');
  PutField(bytes, bytes.size() - static_cast<std::size_t>(width), width, value);
}

inline std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

}  // namespace pe
