// What branding must do to a program's icon groups, for the unit and the tool tests alike:
// replace the one group Windows shows, which is then the group read back, and leave every
// other group and each icon it lists as it was.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "icon_group.h"
#include "resource_tree.h"

namespace test {

inline std::uint16_t GroupU16(const std::string& bytes, std::size_t offset) {
  if (offset + 2 > bytes.size()) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                    static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

// The icon ids an icon group lists.
inline std::vector<std::uint16_t> GroupIconIds(const std::string& group) {
  std::vector<std::uint16_t> ids;
  for (std::size_t index = 0; index < GroupU16(group, 4); ++index) ids.push_back(GroupU16(group, 6 + 14 * index + 12));
  return ids;
}

inline std::string IconData(const pe::ResourceTree& tree, std::uint16_t id) {
  if (const pe::ResourceType* icons = pe::FindType(tree, pe::kIconResource); icons != nullptr) {
    for (const pe::ResourceName& icon : icons->names) {
      if (icon.name.name.empty() && icon.name.id == id && !icon.languages.empty()) return icon.languages[0].data;
    }
  }
  return "(no icon " + std::to_string(id) + ")";
}

inline std::string GroupName(const pe::ResourceId& id) {
  return id.name.empty() ? std::to_string(id.id) : "a named one";
}

inline const pe::ResourceName* FindGroup(const pe::ResourceTree& tree, const pe::ResourceId& id) {
  const pe::ResourceType* groups = pe::FindType(tree, pe::kIconGroupResource);
  if (groups == nullptr) return nullptr;
  const pe::ResourceName* found = nullptr;
  for (const pe::ResourceName& group : groups->names) {
    if (group.name != id) continue;
    if (found != nullptr || group.languages.empty()) return nullptr;
    found = &group;
  }
  return found;
}

inline testing::AssertionResult ReplacedOnlyTheShownGroup(const pe::ResourceTree& before, const pe::ResourceTree& after,
                                                          const pe::ResourceId& replaced,
                                                          const std::vector<pe::IconImage>& images) {
  const std::vector<pe::IconImage> read = pe::FirstIconGroup(after);
  if (read.size() != images.size()) {
    return testing::AssertionFailure() << "the group read back has " << read.size() << " images, not " << images.size();
  }
  for (std::size_t index = 0; index < read.size(); ++index) {
    if (read[index].data != images[index].data) {
      return testing::AssertionFailure() << "image " << index << " of the group read back is not the one branded";
    }
  }
  const pe::ResourceType* old_groups = pe::FindType(before, pe::kIconGroupResource);
  const pe::ResourceType* new_groups = pe::FindType(after, pe::kIconGroupResource);
  if (old_groups == nullptr || new_groups == nullptr || new_groups->names.size() != old_groups->names.size()) {
    return testing::AssertionFailure() << "branding changed the number of icon groups";
  }
  for (const pe::ResourceName& old_group : old_groups->names) {
    const pe::ResourceName* group = FindGroup(after, old_group.name);
    if (group == nullptr) return testing::AssertionFailure() << "group " << GroupName(old_group.name) << " is gone";
    const std::string& data = group->languages[0].data;
    if (old_group.name == replaced) {
      const std::vector<std::uint16_t> ids = GroupIconIds(data);
      if (ids.size() != images.size()) {
        return testing::AssertionFailure() << "group " << GroupName(replaced) << " was not the one replaced";
      }
      for (std::size_t index = 0; index < ids.size(); ++index) {
        if (IconData(after, ids[index]) != images[index].data) {
          return testing::AssertionFailure() << "group " << GroupName(replaced) << " does not list image " << index;
        }
      }
      continue;
    }
    if (data != old_group.languages.at(0).data) {
      return testing::AssertionFailure() << "group " << GroupName(old_group.name) << " was changed";
    }
    for (const std::uint16_t icon : GroupIconIds(data)) {
      if (IconData(after, icon) != IconData(before, icon)) {
        return testing::AssertionFailure() << "icon " << icon << " of group " << GroupName(old_group.name)
                                           << " was changed";
      }
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace test
