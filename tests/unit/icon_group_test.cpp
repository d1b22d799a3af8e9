// The icon group branding writes: every image gets an icon resource of its own, under an
// id Windows can look up (icon ids start at 1; 0 names no resource).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "icon_group.h"
#include "resource_tree.h"

namespace {

std::uint16_t U16(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                    static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

std::string GroupOf(const std::vector<std::uint16_t>& ids) {
  std::string data = std::string("\0\0\1\0", 4) + static_cast<char>(ids.size()) + '\0';
  for (const std::uint16_t id : ids) {
    data += std::string("\x10\x10\0\0\1\0\x20\0\x04\0\0\0", 12);
    data += static_cast<char>(id & 0xFF);
    data += static_cast<char>(id >> 8);
  }
  return data;
}

pe::ResourceName Icon(std::uint16_t id, const std::string& data) { return {{id, {}}, {{0x409, 0, data}}}; }

struct Row {
  const char* name;
  pe::ResourceTree tree;
};

TEST(IconGroup, EveryIdInTheBrandedGroupNamesItsOwnIcon) {
  const std::vector<Row> rows = {
      {"no icons yet", {}},
      {"the launcher's own group of two",
       {{{pe::kIconResource, {}}, {Icon(1, "old 1"), Icon(2, "old 2")}},
        {{pe::kIconGroupResource, {}}, {{{1, {}}, {{0x409, 0, GroupOf({1, 2})}}}}}}},
      {"icons the group does not list keep their ids",
       {{{pe::kIconResource, {}}, {Icon(1, "other 1"), Icon(2, "other 2"), Icon(5, "listed")}},
        {{pe::kIconGroupResource, {}}, {{{7, {}}, {{0x409, 0, GroupOf({5})}}}}}}},
      {"a group that lists id 0",
       {{{pe::kIconResource, {}}, {Icon(0, "zero")}},
        {{pe::kIconGroupResource, {}}, {{{1, {}}, {{0x409, 0, GroupOf({0})}}}}}}},
  };
  std::vector<pe::IconImage> images(3);
  for (std::size_t index = 0; index < images.size(); ++index) {
    images[index].width = images[index].height = static_cast<std::uint16_t>(16 << index);
    images[index].bit_count = 32;
    images[index].data = "image " + std::to_string(index);
  }
  for (Row row : rows) {
    SCOPED_TRACE(row.name);
    pe::SetFirstIconGroup(row.tree, images);

    const pe::ResourceType* groups = pe::FindType(row.tree, pe::kIconGroupResource);
    const pe::ResourceType* icons = pe::FindType(row.tree, pe::kIconResource);
    ASSERT_NE(groups, nullptr);
    ASSERT_NE(icons, nullptr);
    ASSERT_EQ(groups->names.size(), 1u);
    const std::string& group = groups->names[0].languages.at(0).data;
    ASSERT_EQ(U16(group, 4), images.size());
    std::set<std::uint16_t> seen;
    for (std::size_t index = 0; index < images.size(); ++index) {
      const std::uint16_t id = U16(group, 6 + 14 * index + 12);
      EXPECT_GE(id, 1) << "image " << index;
      EXPECT_TRUE(seen.insert(id).second) << "id " << id << " twice";
      std::size_t named = 0;
      for (const pe::ResourceName& icon : icons->names) {
        if (!icon.name.name.empty() || icon.name.id != id) continue;
        ++named;
        EXPECT_EQ(icon.languages.at(0).data, images[index].data);
      }
      EXPECT_EQ(named, 1u) << "icon resources with id " << id;
    }
  }
}

}  // namespace
