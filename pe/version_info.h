// The version resource (VS_VERSIONINFO): a tree of keyed blocks, read, changed and
// written back; and the texts a publisher sets in it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pe {

struct VersionBlock {
  std::u16string key;
  bool is_text = false;  // a text value, counted in UTF-16 units; else bytes
  std::string value;     // as stored, a text's terminating NUL included
  std::vector<VersionBlock> children;
};

// Throws PeError when a block's sizes do not fit the data or each other.
VersionBlock ReadVersionBlock(std::string_view data);
// Throws PeError when a block grows past the 65535 bytes its length field can count.
std::string WriteVersionBlock(const VersionBlock& block);

using VersionNumber = std::array<std::uint16_t, 4>;

// "a.b.c.d", each number 0 to 65535; nullopt for anything else.
std::optional<VersionNumber> ParseVersionNumber(std::string_view text);

struct VersionTexts {
  std::optional<std::u16string> product_name;
  std::optional<std::u16string> company;
  std::optional<std::u16string> description;
  std::optional<std::u16string> copyright;
  std::optional<VersionNumber> product_version;
  std::optional<VersionNumber> file_version;

  bool empty() const {
    return !product_name && !company && !description && !copyright && !product_version && !file_version;
  }
};

// Sets the given texts in the first string table (the language the resource already
// uses) and the version numbers in the fixed part as well; the rest keeps its text.
void ApplyVersionTexts(VersionBlock& root, const VersionTexts& texts);

// The text of `key` in the first string table, without its NUL; nullopt when absent.
std::optional<std::u16string> VersionString(const VersionBlock& root, std::u16string_view key);

}  // namespace pe
