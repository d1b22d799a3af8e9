// The resources of an executable as a tree of type, name and language, each leaf a blob
// of bytes; read from the resource section and written back as one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pe {

inline constexpr std::uint16_t kIconResource = 3;
inline constexpr std::uint16_t kIconGroupResource = 14;
inline constexpr std::uint16_t kVersionResource = 16;

// A resource's type, name or language: a number, or a UTF-16 name when `name` is not empty.
struct ResourceId {
  std::uint16_t id = 0;
  std::u16string name;
  bool operator==(const ResourceId&) const = default;
};

struct ResourceLanguage {
  std::uint16_t language = 0;
  std::uint32_t code_page = 0;
  std::string data;
};

struct ResourceName {
  ResourceId name;
  std::vector<ResourceLanguage> languages;
};

struct ResourceType {
  ResourceId type;
  std::vector<ResourceName> names;
};

// In the order the system searches: names before numbers, each ascending.
using ResourceTree = std::vector<ResourceType>;

// Whether the system, searching a table of the tree, comes to `left` before `right`: names
// before numbers, each ascending.
bool SearchedBefore(const ResourceId& left, const ResourceId& right);

// Reads the tree of a resource section whose first byte lies at `section_rva`. Throws
// PeError when a table or a blob lies outside `section` or the tree is deeper than three.
ResourceTree ReadResourceTree(std::string_view section, std::uint32_t section_rva);

// Writes the tree as a resource section to be placed at `section_rva`, in the system's
// order whatever the order of the tree.
std::string WriteResourceTree(const ResourceTree& tree, std::uint32_t section_rva);

// The type in `tree`, or nullptr.
ResourceType* FindType(ResourceTree& tree, std::uint16_t type);
const ResourceType* FindType(const ResourceTree& tree, std::uint16_t type);

}  // namespace pe
