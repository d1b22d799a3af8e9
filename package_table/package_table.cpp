#include "package_table.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace package_table {
namespace {

// The search reads this many bytes per call; a multiple of four keeps every block's
// first byte on a candidate offset.
constexpr std::int64_t kSearchBlock = std::int64_t{64} * 1024;

// The marker is stored inverted and inverted back through a volatile read, which the
// optimiser cannot fold into the constant.
constexpr std::uint32_t kInvertedMarker = ~std::uint32_t{0x3D6B21E3};
volatile std::uint32_t marker_mask = 0xFFFFFFFF;

std::int32_t DecodeInt32(const unsigned char* bytes) {
  const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                              std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
  return static_cast<std::int32_t>(value);
}

bool ReadInt32(ReadableFile& file, std::int32_t& value) {
  std::array<unsigned char, 4> bytes{};
  if (!ReadExactly(file, bytes.data(), 4)) return false;
  value = DecodeInt32(bytes.data());
  return true;
}

bool ReadInt32At(ReadableFile& file, std::int64_t offset, std::int32_t& value) {
  return offset >= 0 && file.SetPosition(offset) && ReadInt32(file, value);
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
  if (size < 4) return {};
  std::vector<unsigned char> block(static_cast<std::size_t>(std::min(size, kSearchBlock)));
  // `end` is one past the last byte still to search; candidates start at size - 4k.
  const std::int32_t marker = TableMarker();
  std::int64_t end = size;
  while (end >= 4) {
    const std::int64_t start = std::max<std::int64_t>(0, end - kSearchBlock);
    if (!file.SetPosition(start) || !ReadExactly(file, block.data(), end - start)) return {};
    std::int64_t offset = end - 4;
    for (; offset >= start; offset -= 4) {
      if (DecodeInt32(block.data() + (offset - start)) == marker) {
        return {true, static_cast<std::int32_t>((size - offset) / 4)};
      }
    }
    end = offset + 4;
  }
  return {};
}

TableHeader ReadPackageTableHeader(ReadableFile& file, std::int32_t k) {
  const std::int64_t length_offset = file.Size() - 4 * (std::int64_t{k} + 1);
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
  entry.text.clear();
  entry.lines.clear();
  entry.name_offset = 0;
  entry.name_length = 0;
  std::int32_t data_size = 0;
  std::int32_t name_length = 0;
  if (!file.SetPosition(position) || !ReadInt32(file, data_size) || !ReadInt32(file, name_length)) {
    position = file.Size();
    return EntryOutcome::kCutShort;
  }
  const std::int64_t name_offset = position + 8;
  const std::int64_t left = file.Size() - name_offset;
  if (data_size < 0 || name_length < 0 || std::int64_t{name_length} + data_size > left) {
    position = file.Size();
    return EntryOutcome::kCutShort;
  }
  entry.name_offset = name_offset;
  entry.name_length = name_length;
  const std::int64_t data_offset = name_offset + name_length;
  entry.text.resize(static_cast<std::size_t>(data_size));
  if (!file.SetPosition(data_offset) || !ReadExactly(file, entry.text.data(), data_size)) {
    position = file.Size();
    return EntryOutcome::kCutShort;
  }
  position = data_offset + data_size;
  SplitIntoLines({entry.text.data(), entry.text.size()}, entry.lines);
  return entry.lines.empty() ? EntryOutcome::kNoLines : EntryOutcome::kGood;
}

void SplitIntoLines(std::string_view text, std::vector<std::string_view>& lines) {
  lines.clear();
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t stop = text.find_first_of("\r\n", begin);
    if (stop == std::string_view::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    lines.push_back(text.substr(begin, stop - begin));
    begin = stop + 1;
    if (text[stop] == '\r' && begin < text.size() && text[begin] == '\n') ++begin;
  }
}

std::vector<std::string_view> SplitIntoLines(std::string_view text) {
  std::vector<std::string_view> lines;
  SplitIntoLines(text, lines);
  return lines;
}

}  // namespace package_table
