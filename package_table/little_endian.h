// Fields of bytes whose length the file decides: read and written only inside those bytes.
// Header-only, without exceptions or allocation, so that the launcher's table reader and the
// tool's PE code share one codec. A field that does not lie wholly inside the bytes is a
// failure that the caller must handle, never a quiet zero.
//
// Every function here is static: each file gets its own copy. MinGW's GCC lets a caller
// keep values in registers that its own file's copy of a shared inline function leaves
// alone, while the linker may keep another file's copy that uses them (seen with -Os on
// i686: a field read at the wrong offset).
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace little_endian {

template <typename T>
concept Field = std::integral<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

static inline std::span<const unsigned char> BytesOf(std::string_view bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

// Whether `width` bytes at `offset` lie inside `size` bytes. A negative offset, widened to
// unsigned, lies past any size.
static constexpr bool Inside(std::size_t size, std::int64_t offset, std::size_t width) {
  return size >= width && static_cast<std::uint64_t>(offset) <= size - width;
}

template <Field T>
static constexpr T Swapped(T value) {
  using Unsigned = std::make_unsigned_t<T>;
  const auto bits = static_cast<Unsigned>(value);
  if constexpr (sizeof(T) == 1) return value;
  if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(bits));
  if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(bits));
  if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(bits));
}

// The field held by exactly sizeof(T) bytes, least significant first; most significant
// first with std::endian::big (as a PNG's header holds its numbers).
template <Field T, std::endian Order = std::endian::little>
static T Decode(std::span<const unsigned char, sizeof(T)> bytes) {
  T value;
  std::memcpy(&value, bytes.data(), sizeof(T));
  if constexpr (Order != std::endian::native) value = Swapped(value);
  return value;
}

// The field at `offset`, or nullopt when any of its bytes lies outside `bytes`.
template <Field T, std::endian Order = std::endian::little>
static std::optional<T> Read(std::span<const unsigned char> bytes, std::int64_t offset) {
  if (!Inside(bytes.size(), offset, sizeof(T))) return std::nullopt;
  return Decode<T, Order>(bytes.subspan(static_cast<std::size_t>(offset)).template first<sizeof(T)>());
}

template <Field T, std::endian Order = std::endian::little>
static std::optional<T> Read(std::string_view bytes, std::int64_t offset) {
  return Read<T, Order>(BytesOf(bytes), offset);
}

// The bytes that hold `value`, least significant first.
template <Field T>
static std::array<char, sizeof(T)> Encode(T value) {
  if constexpr (std::endian::native != std::endian::little) value = Swapped(value);
  std::array<char, sizeof(T)> bytes;
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// Writes `value` at `offset`; false, with nothing written, when the field does not lie
// wholly inside `bytes`.
template <Field T>
[[nodiscard]] static bool Write(std::span<char> bytes, std::int64_t offset, T value) {
  if (!Inside(bytes.size(), offset, sizeof(T))) return false;
  const std::array<char, sizeof(T)> encoded = Encode(value);
  std::memcpy(bytes.data() + offset, encoded.data(), sizeof(T));
  return true;
}

// Appends `value` to anything with append(const char*, count), a std::string in the tool.
template <Field T, typename Bytes>
static void Append(Bytes& out, T value) {
  const std::array<char, sizeof(T)> encoded = Encode(value);
  out.append(encoded.data(), encoded.size());
}

}  // namespace little_endian
