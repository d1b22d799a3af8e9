// The fields of an executable, an icon or a resource, through the one little-endian codec:
// a field outside its bytes is a PeError in the reader's own words, never a quiet zero.
// Static, each file its own copy, as little_endian.h says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "little_endian.h"
#include "pe_error.h"

namespace pe {

using little_endian::Field;

// Reads the field at `offset` into `value`; false when it does not lie inside `bytes`.
template <Field T, typename Value>
static bool ReadInto(std::string_view bytes, std::int64_t offset, Value& value) {
  const std::optional<T> field = little_endian::Read<T>(bytes, offset);
  if (!field) return false;
  value = *field;
  return true;
}

// The field at `offset`; throws PeError(why) when it does not lie inside `bytes`.
template <Field T>
static T Need(std::string_view bytes, std::int64_t offset, const std::string& why) {
  const std::optional<T> field = little_endian::Read<T>(bytes, offset);
  if (!field) Fail(why);
  return *field;
}

// Writes into bytes that the writer sized itself, so a field outside them is the writer's
// fault; it still fails rather than write past them.
template <Field T>
static void Put(std::string& bytes, std::size_t offset, T value) {
  if (!little_endian::Write(std::span<char>(bytes), static_cast<std::int64_t>(offset), value)) {
    Fail("a field lies outside the bytes laid out for it");
  }
}

template <Field T>
static void Append(std::string& bytes, T value) {
  little_endian::Append(bytes, value);
}

static inline std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

}  // namespace pe
