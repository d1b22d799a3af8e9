// Icons: what the .ico reader refuses, each with its words, and the icon group branding
// writes: every image gets an icon resource of its own, under an id Windows can look up
// (icon ids start at 1; 0 names no resource), and the group says what each image is.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "icon_bytes.h"
#include "icon_group.h"
#include "icon_group_check.h"
#include "pe_error.h"
#include "pe_refusal.h"
#include "resource_tree.h"

namespace {

using tool_test::BitmapImage;
using tool_test::IconFile;
using tool_test::PngImage;
using tool_test::PutU16;
using tool_test::PutU32;

std::string Refusal(const std::string& file) {
  return test::PeRefusal([&] { pe::ReadIconFile(file); });
}

// An 8-bit bitmap of 16x16 pixels whose header says it uses `used` colours (0: all 256),
// with a palette of `palette` colours.
std::string EightBitBitmap(std::uint32_t used, std::uint32_t palette) {
  std::string b = BitmapImage(16, 8).substr(0, 40);
  PutU32(b, 32, used);
  return b + std::string(4 * palette, '\x40') + std::string(16 * 16 + 4 * 16, '\x01');
}

TEST(IconFile, ReaderRefusesEachDamage) {
  const std::string bitmap = BitmapImage(16, 32);
  struct Row {
    const char* field;
    std::function<std::string()> file;
    std::string refusal;
  };
  const std::vector<Row> rows = {
      {"one bitmap",
       [&] {
         return IconFile({{16, 32, bitmap}});
       },
       "(none)"},
      {"a PNG of 256",
       [] {
         return IconFile({{0, 32, PngImage(256, 256)}});
       },
       "(none)"},
      {"empty file", [] { return std::string(); }, "it is not an icon file: it does not start with an icon directory"},
      {"a cursor file",
       [&] {
         std::string file = IconFile({{16, 32, bitmap}});
         PutU16(file, 2, 2);
         return file;
       },
       "it is not an icon file: it does not start with an icon directory"},
      {"no images",
       [&] {
         std::string file = IconFile({{16, 32, bitmap}});
         PutU16(file, 4, 0);
         return file;
       },
       "it holds no image"},
      {"a directory past the file",
       [&] {
         return IconFile({{16, 32, bitmap}}).substr(0, 20);
       },
       "its directory lists 1 images but is cut short"},
      {"an empty image",
       [] {
         return IconFile({{16, 32, ""}});
       },
       "image 1 is empty"},
      {"an image inside the directory",
       [&] {
         std::string file = IconFile({{16, 32, bitmap}});
         PutU32(file, 6 + 12, 6);
         return file;
       },
       "image 1 lies inside the directory, which lists 1 images"},
      {"an image past the file",
       [&] {
         std::string file = IconFile({{16, 32, bitmap}});
         PutU32(file, 6 + 8, 0xFFFFFFFF);
         return file;
       },
       "image 1 claims 4294967295 bytes at offset 22, outside the file's " + std::to_string(22 + bitmap.size())},
      {"a PNG without its header",
       [] {
         return IconFile({{16, 32, PngImage(16, 16).substr(0, 20)}});
       },
       "image 1 is a PNG without its header"},
      {"a PNG of another size",
       [] {
         return IconFile({{16, 32, PngImage(16, 32)}});
       },
       "image 1 is a PNG of 16x32 pixels, not the 16x16 the directory says"},
      {"a bitmap header of 12 bytes",
       [&] {
         std::string image = bitmap;
         PutU32(image, 0, 12);
         return IconFile({{16, 32, image}});
       },
       "image 1 is neither a PNG nor a bitmap with a header"},
      {"neither PNG nor bitmap",
       [] {
         return IconFile({{16, 32, "GIF89a"}});
       },
       "image 1 is neither a PNG nor a bitmap with a header"},
      {"a bitmap of another size",
       [] {
         return IconFile({{16, 32, BitmapImage(32, 32)}});
       },
       "image 1 is a bitmap whose size is not the 16x16 the directory says"},
      {"a bitmap of two planes",
       [&] {
         std::string image = bitmap;
         PutU16(image, 12, 2);
         return IconFile({{16, 32, image}});
       },
       "image 1 is a bitmap whose size is not the 16x16 the directory says"},
      {"a bitmap of 3 bits per pixel",
       [&] {
         std::string image = bitmap;
         PutU16(image, 14, 3);
         return IconFile({{16, 32, image}});
       },
       "image 1 is a bitmap of 3 bits per pixel"},
      {"the second image cut short",
       [&] {
         return IconFile({{16, 32, bitmap}, {16, 32, bitmap.substr(0, 1000)}});
       },
       "image 2 holds 1000 bytes, fewer than the 1128 its pixels need"},
      // The palette counts: all 2^bits colours, or as many as the header says it uses.
      {"an 8-bit bitmap with its whole palette",
       [] {
         return IconFile({{16, 8, EightBitBitmap(0, 256)}});
       },
       "(none)"},
      {"an 8-bit bitmap without its palette",
       [] {
         return IconFile({{16, 8, EightBitBitmap(0, 0)}});
       },
       "image 1 holds 360 bytes, fewer than the 1384 its pixels need"},
      {"an 8-bit bitmap of the 16 colours it uses",
       [] {
         return IconFile({{16, 8, EightBitBitmap(16, 16)}});
       },
       "(none)"},
      {"an 8-bit bitmap of 15 of the 16 colours it uses",
       [] {
         return IconFile({{16, 8, EightBitBitmap(16, 15)}});
       },
       "image 1 holds 420 bytes, fewer than the 424 its pixels need"},
      {"a 4-bit bitmap that claims 1000 colours",
       [] {
         std::string image = BitmapImage(16, 4);
         PutU32(image, 32, 1000);
         return IconFile({{16, 4, image}});
       },
       "(none)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    EXPECT_EQ(Refusal(row.file()), row.refusal);
  }
}

// What the directory says of each image (colour count, planes, bits) reaches the group
// Explorer reads, and the bits per pixel come from the image when the directory leaves them 0.
TEST(IconFile, TheGroupSaysWhatEachImageIs) {
  std::string file = IconFile({{16, 4, BitmapImage(16, 4)}, {32, 0, BitmapImage(32, 8)}, {0, 0, PngImage(256, 256)}});
  file[6 + 2] = 16;  // the first image's colour count
  pe::ResourceTree tree;
  pe::SetFirstIconGroup(tree, pe::ReadIconFile(file));
  const std::vector<pe::IconImage> group = pe::FirstIconGroup(tree);
  ASSERT_EQ(group.size(), 3u);
  const std::vector<std::vector<unsigned>> expected = {{16, 16, 16, 1, 4}, {32, 32, 0, 1, 8}, {256, 256, 0, 1, 32}};
  for (std::size_t index = 0; index < group.size(); ++index) {
    SCOPED_TRACE(index);
    const pe::IconImage& image = group[index];
    EXPECT_EQ((std::vector<unsigned>{image.width, image.height, image.color_count, image.planes, image.bit_count}),
              expected[index]);
  }
}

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

pe::ResourceName Group(pe::ResourceId name, const std::vector<std::uint16_t>& ids) {
  return {std::move(name), {{0x409, 0, GroupOf(ids)}}};
}

// Of several groups, branding replaces the one Windows shows, named groups before numbered
// ones and then the lowest id, wherever it lies in the file; the group read back is that
// one, and every other group keeps its bytes and the icons it lists, one it shares too.
TEST(IconGroup, BrandingReplacesTheGroupWindowsShowsAndNoOther) {
  struct Case {
    const char* name;
    pe::ResourceTree tree;
    pe::ResourceId replaced;
  };
  const pe::ResourceType icons = {{pe::kIconResource, {}}, {Icon(1, "old 1"), Icon(2, "old 2"), Icon(3, "old 3")}};
  const auto groups = [](std::vector<pe::ResourceName> names) {
    return pe::ResourceType{{pe::kIconGroupResource, {}}, std::move(names)};
  };
  const std::vector<Case> cases = {
      {"a named group between numbered ones",
       {icons, groups({Group({1, {}}, {1}), Group({0, u"PUBLISHER"}, {2}), Group({3, {}}, {3})})}, {0, u"PUBLISHER"}},
      {"two numbered groups, the lower id second", {icons, groups({Group({7, {}}, {1}), Group({3, {}}, {2, 3})})},
       {3, {}}},
      {"a group that shares an icon with the one replaced",
       {icons, groups({Group({2, {}}, {2, 3}), Group({1, {}}, {1, 2})})}, {1, {}}},
  };
  std::vector<pe::IconImage> images(2);
  for (std::size_t index = 0; index < images.size(); ++index) {
    images[index].width = images[index].height = static_cast<std::uint16_t>(16 << index);
    images[index].bit_count = 32;
    images[index].data = "new " + std::to_string(index);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pe::ResourceTree tree = c.tree;
    pe::SetFirstIconGroup(tree, images);

    EXPECT_TRUE(test::ReplacedOnlyTheShownGroup(c.tree, tree, c.replaced, images));
  }
}

}  // namespace
