#include "version_info.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "byte_view.h"
#include "pe_error.h"

namespace pe {
namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::size_t kFixedSize = 52;

std::size_t Align4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

VersionBlock ReadBlock(std::string_view data, std::size_t& offset, std::size_t end, int depth) {
  if (depth > 4) Fail("its version resource nests too deep");
  std::uint32_t length = 0;
  std::uint32_t value_length = 0;
  std::uint32_t type = 0;
  const auto at_offset = static_cast<std::int64_t>(offset);
  if (!ReadInto<std::uint16_t>(data, at_offset, length) ||
      !ReadInto<std::uint16_t>(data, at_offset + 2, value_length) ||
      !ReadInto<std::uint16_t>(data, at_offset + 4, type) || length < kHeaderSize || offset + length > end ||
      type > 1) {
    Fail("its version resource has a block whose length does not fit");
  }
  const std::size_t block_end = offset + length;
  VersionBlock block;
  block.is_text = type == 1;
  std::size_t at = offset + kHeaderSize;
  for (;; at += 2) {
    const std::string no_end = "its version resource has a key without an end";
    if (at + 2 > block_end) Fail(no_end);
    const auto unit = static_cast<char16_t>(Need<std::uint16_t>(data, static_cast<std::int64_t>(at), no_end));
    if (unit == 0) break;
    block.key += unit;
  }
  at = Align4(at + 2);
  const std::size_t value_size = block.is_text ? 2 * std::size_t{value_length} : value_length;
  if (value_size > 0) {
    if (at + value_size > block_end) Fail("its version resource has a value longer than its block");
    block.value = std::string(data.substr(at, value_size));
    at = Align4(at + value_size);
  }
  while (at + kHeaderSize <= block_end) {
    std::size_t child = at;
    block.children.push_back(ReadBlock(data, child, block_end, depth + 1));
    at = Align4(child);
  }
  offset = block_end;
  return block;
}

void WriteBlock(const VersionBlock& block, std::string& out) {
  const std::size_t start = out.size();
  out.append(kHeaderSize, '\0');
  for (const char16_t unit : block.key) Append(out, std::uint16_t{unit});
  Append(out, std::uint16_t{0});
  out.resize(Align4(out.size()), '\0');
  out += block.value;
  for (const VersionBlock& child : block.children) {
    out.resize(Align4(out.size()), '\0');
    WriteBlock(child, out);
  }
  const std::size_t length = out.size() - start;
  if (length > 0xFFFF) Fail("the version texts are too long for a version resource, which holds 64 KiB");
  Put(out, start, static_cast<std::uint16_t>(length));
  Put(out, start + 2, static_cast<std::uint16_t>(block.is_text ? block.value.size() / 2 : block.value.size()));
  Put(out, start + 4, static_cast<std::uint16_t>(block.is_text ? 1 : 0));
}

std::string TextValue(std::u16string_view text) {
  std::string value;
  for (const char16_t unit : text) Append(value, std::uint16_t{unit});
  Append(value, std::uint16_t{0});
  return value;
}

std::u16string VersionText(const VersionNumber& number) {
  std::u16string text;
  for (std::size_t part = 0; part < number.size(); ++part) {
    if (part > 0) text += u'.';
    for (const char digit : std::to_string(number[part])) text += static_cast<char16_t>(digit);
  }
  return text;
}

template <typename Block>
Block* FirstStringTable(Block& root) {
  for (Block& child : root.children) {
    if (child.key == u"StringFileInfo" && !child.children.empty()) return &child.children.front();
  }
  return nullptr;
}

void SetString(VersionBlock& table, std::u16string_view key, std::u16string_view text) {
  for (VersionBlock& entry : table.children) {
    if (entry.key == key) {
      entry.is_text = true;
      entry.value = TextValue(text);
      return;
    }
  }
  table.children.push_back({std::u16string(key), true, TextValue(text), {}});
}

}  // namespace

VersionBlock ReadVersionBlock(std::string_view data) {
  std::size_t offset = 0;
  VersionBlock root = ReadBlock(data, offset, data.size(), 0);
  if (root.key != u"VS_VERSION_INFO" || root.value.size() != kFixedSize ||
      little_endian::Read<std::uint32_t>(root.value, 0) != kFixedSignature) {
    Fail("its version resource does not start with a VS_VERSION_INFO block");
  }
  return root;
}

std::string WriteVersionBlock(const VersionBlock& block) {
  std::string out;
  WriteBlock(block, out);
  return out;
}

std::optional<VersionNumber> ParseVersionNumber(std::string_view text) {
  VersionNumber number{};
  for (std::size_t part = 0; part < number.size(); ++part) {
    const bool last = part + 1 == number.size();
    const std::size_t stop = last ? text.size() : text.find('.');
    if (stop == std::string_view::npos || stop == 0) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + stop, value);
    if (error != std::errc() || end != text.data() + stop || value > 0xFFFF) return std::nullopt;
    number[part] = static_cast<std::uint16_t>(value);
    text.remove_prefix(last ? stop : stop + 1);
  }
  return number;
}

void ApplyVersionTexts(VersionBlock& root, const VersionTexts& texts) {
  VersionBlock* table = FirstStringTable(root);
  if (table == nullptr) Fail("its version resource has no string table");
  if (texts.product_name) SetString(*table, u"ProductName", *texts.product_name);
  if (texts.company) SetString(*table, u"CompanyName", *texts.company);
  if (texts.description) SetString(*table, u"FileDescription", *texts.description);
  if (texts.copyright) SetString(*table, u"LegalCopyright", *texts.copyright);
  const auto set_number = [&root, table](const VersionNumber& number, std::size_t fixed_offset, std::u16string_view key) {
    Put(root.value, fixed_offset, std::uint32_t{number[0]} << 16 | number[1]);
    Put(root.value, fixed_offset + 4, std::uint32_t{number[2]} << 16 | number[3]);
    SetString(*table, key, VersionText(number));
  };
  if (texts.file_version) set_number(*texts.file_version, 8, u"FileVersion");
  if (texts.product_version) set_number(*texts.product_version, 16, u"ProductVersion");
}

std::optional<std::u16string> VersionString(const VersionBlock& root, std::u16string_view key) {
  const VersionBlock* table = FirstStringTable(root);
  if (table == nullptr) return std::nullopt;
  for (const VersionBlock& entry : table->children) {
    if (entry.key != key) continue;
    std::u16string text;
    for (std::int64_t offset = 0;; offset += 2) {
      const std::optional<std::uint16_t> unit = little_endian::Read<std::uint16_t>(entry.value, offset);
      if (!unit || *unit == 0) break;
      text += static_cast<char16_t>(*unit);
    }
    return text;
  }
  return std::nullopt;
}

}  // namespace pe
