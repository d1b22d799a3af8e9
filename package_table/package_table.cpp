#include "package_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "little_endian.h"

namespace package_table {
namespace {

// The marker is stored inverted and inverted back through a volatile read, which the
// optimiser cannot fold into the constant.
constexpr std::uint32_t kInvertedMarker = ~std::uint32_t{0x3D6B21E3};
volatile std::uint32_t marker_mask = 0xFFFFFFFF;

bool ReadInt32At(ReadableFile& file, std::int64_t offset, std::int32_t& value) {
  std::array<unsigned char, 4> bytes{};
  if (offset < 0 || !file.SetPosition(offset) || !ReadExactly(file, bytes.data(), 4)) return false;
  value = little_endian::Decode<std::int32_t>(bytes);
  return true;
}

// Four words compared at once: GCC's and Clang's vector extension, which becomes SSE2 or
// NEON where the target has it and plain code where not.
using Words = std::uint32_t __attribute__((vector_size(16)));

// True when a chunk of kSearchChunk bytes holds the marker at a multiple of four.
bool ChunkHoldsMarker(const unsigned char* chunk, std::uint32_t marker) {
  // Words loaded as they lie in memory; on a big-endian host the marker's bytes are too.
  const std::uint32_t as_loaded = std::endian::native == std::endian::little ? marker : __builtin_bswap32(marker);
  const Words wanted = Words{} + as_loaded;
  Words hits{};
  for (std::int64_t offset = 0; offset < kSearchChunk; offset += sizeof(Words)) {
    Words words;
    std::memcpy(&words, chunk + offset, sizeof words);
    hits |= words == wanted;
  }
  return (hits[0] | hits[1] | hits[2] | hits[3]) != 0;
}

// The offset of the last marker among the words that end `length` bytes from `block`
// (length a multiple of four), or -1.
std::int64_t LastMarkerIn(const unsigned char* block, std::int64_t length, std::uint32_t marker) {
  const std::span<const unsigned char> words(block, static_cast<std::size_t>(length));
  std::int64_t at = length;
  while (at >= kSearchChunk && !ChunkHoldsMarker(block + at - kSearchChunk, marker)) at -= kSearchChunk;
  // The loop keeps each word inside the block, so it is decoded without a second bound.
  for (at -= 4; at >= 0; at -= 4) {
    const auto word = words.subspan(static_cast<std::size_t>(at)).first<4>();
    if (little_endian::Decode<std::uint32_t>(word) == marker) return at;
  }
  return -1;
}

}  // namespace

std::int32_t TableMarker() { return static_cast<std::int32_t>(kInvertedMarker ^ marker_mask); }

bool ReadExactly(ReadableFile& file, void* buffer, std::int64_t count) {
  auto* bytes = static_cast<char*>(buffer);
  while (count > 0) {
    const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(count, 1 << 30));
    const std::int32_t got = file.Read(bytes, chunk);
    if (got <= 0) return false;
    bytes += got;
    count -= got;
  }
  return true;
}

TableLocation FindPackageTable(ReadableFile& file) {
  const std::int64_t size = file.Size();
  const auto marker = static_cast<std::uint32_t>(TableMarker());
  unsigned char block[kSearchBlock];
  // `end` is one past the last byte still to search; it stays a multiple of four bytes
  // before the end of the file, so every word read from it is a candidate.
  std::int64_t end = size;
  std::int64_t want = kFirstSearchBlock;
  while (end >= 4) {
    const std::int64_t length = std::min(end, want) / 4 * 4;
    const std::int64_t start = end - length;
    if (!file.SetPosition(start) || !ReadExactly(file, block, length)) return {};
    if (const std::int64_t at = LastMarkerIn(block, length, marker); at >= 0) {
      return {true, (size - (start + at)) / 4};
    }
    end = start;
    want = kSearchBlock;
  }
  return {};
}

TableHeader ReadPackageTableHeader(ReadableFile& file, std::int64_t k) {
  const std::int64_t length_offset = file.Size() - 4 * (k + 1);
  std::int32_t length = 0;
  if (!ReadInt32At(file, length_offset, length)) return {};
  // A length below 4 would put Count on or after the length field itself.
  if (length < 4) return {};
  const std::int64_t count_offset = length_offset - length;
  std::int32_t count = 0;
  if (!ReadInt32At(file, count_offset, count)) return {};
  return {true, count, count_offset + 4};
}

EntryOutcome ReadPackageEntry(ReadableFile& file, std::int64_t& position, EntryText& entry) {
  entry.name_offset = 0;
  entry.name_length = 0;
  entry.data_offset = 0;
  entry.data_size = 0;
  entry.head_size = 0;
  entry.package_code = {};
  std::array<unsigned char, 8> sizes{};
  if (position < 0 || !file.SetPosition(position) || !ReadExactly(file, sizes.data(), 8)) {
    position = file.Size();
    return EntryOutcome::kCutShort;
  }
  const auto data_size = little_endian::Decode<std::int32_t>(std::span(sizes).first<4>());
  const auto name_length = little_endian::Decode<std::int32_t>(std::span(sizes).last<4>());
  const std::int64_t name_offset = position + 8;
  const std::int64_t left = file.Size() - name_offset;
  if (data_size < 0 || name_length < 0 || std::int64_t{name_length} + data_size > left) {
    position = file.Size();
    return EntryOutcome::kCutShort;
  }
  entry.name_offset = name_offset;
  entry.name_length = name_length;
  entry.data_offset = name_offset + name_length;
  entry.data_size = data_size;
  const std::int32_t head_size = std::min(data_size, kTextBlock);
  if (head_size > 0 && (!file.SetPosition(entry.data_offset) || !ReadExactly(file, entry.head, head_size))) {
    position = file.Size();
    return EntryOutcome::kCutShort;
  }
  entry.head_size = head_size;
  position = entry.data_offset + data_size;
  const std::string_view head(entry.head, static_cast<std::size_t>(head_size));
  if (head.empty() || head.front() == '\0') return EntryOutcome::kNoLines;
  // A plain loop: find_first_of looks each byte up in the set with a call of its own.
  std::size_t line_end = 0;
  while (line_end < head.size() && head[line_end] != '\r' && head[line_end] != '\n' && head[line_end] != '\0') ++line_end;
  entry.package_code = head.substr(0, line_end);
  return EntryOutcome::kGood;
}

}  // namespace package_table
