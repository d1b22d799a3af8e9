// The resource tree: what its reader refuses, each with its words, and the order the
// writer puts every table in, which is the order the system searches.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pe_error.h"
#include "pe_refusal.h"
#include "program_image.h"
#include "resource_tree.h"

namespace {

using tool_test::PutU16;
using tool_test::PutU32;

constexpr std::uint32_t kRva = 0x1000;

pe::ResourceLanguage Leaf(std::uint16_t language, const std::string& data) { return {language, 1252, data}; }

// One icon group (type 14), name 1, language 0x409, as the writer lays it out: the root at
// 0, the type's table at 24, the name's at 48, the leaf's data entry at 72, the data at 88.
std::string OneLeafSection() {
  const pe::ResourceTree tree = {{{pe::kIconGroupResource, {}}, {{{1, {}}, {Leaf(0x409, "group bytes")}}}}};
  return pe::WriteResourceTree(tree, kRva);
}

std::string Refusal(const std::string& section) {
  return test::PeRefusal([&] { pe::ReadResourceTree(section, kRva); });
}

TEST(ResourceTree, ReaderRefusesEachDamage) {
  const std::string outside = "its resource tables run past the end of the resource section";
  const std::string depth = "its resource tree is not three levels deep";
  struct Row {
    const char* field;
    std::function<void(std::string&)> change;
    std::string refusal;
  };
  const std::vector<Row> rows = {
      {"nothing changed", [](std::string&) {}, "(none)"},
      {"cut short inside the root table", [](std::string& s) { s.resize(20); }, outside},
      {"a leaf entry cut short by the section's end", [](std::string& s) { s.resize(80); }, outside},
      {"a type table past the section", [](std::string& s) { PutU32(s, 20, 0x80000000 | 0xFFF0); }, outside},
      {"a name whose text lies past the section", [](std::string& s) { PutU32(s, 40, 0x80000000 | 0xFFF0); }, outside},
      {"a leaf entry past the section", [](std::string& s) { PutU32(s, 68, 0xFFF0); }, outside},
      {"a leaf where the type's table should be", [](std::string& s) { PutU32(s, 20, 24); }, depth},
      {"a table where the leaf should be", [](std::string& s) { PutU32(s, 68, 0x80000000 | 72); }, depth},
      {"an id above 65535", [](std::string& s) { PutU32(s, 16, 0x10000); }, "its resources hold an id above 65535"},
      {"a name of no characters", [](std::string& s) { PutU32(s, 40, 0x80000000 | 84); },
       "its resources hold an empty name"},
      {"a language named by text", [](std::string& s) {
         PutU16(s, 84, 1);
         PutU16(s, 86, 'A');
         PutU32(s, 64, 0x80000000 | 84);
       },
       "its resources name a language by text"},
      {"data before the section", [](std::string& s) { PutU32(s, 72, kRva - 1); },
       "a resource's data lies outside the resource section"},
      {"data longer than the section", [](std::string& s) { PutU32(s, 76, 0xFFFFFFFF); },
       "a resource's data lies outside the resource section"},
      {"a table claiming 131070 entries", [](std::string& s) {
         PutU16(s, 12, 0xFFFF);
         PutU16(s, 14, 0xFFFF);
       },
       "its resource tree claims more resources than it holds"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    std::string section = OneLeafSection();
    row.change(section);
    EXPECT_EQ(Refusal(section), row.refusal);
  }
}

// Three tables of 64 entries, each naming the next for all of them: 262,144 leaves that all
// share one data entry. The count of what was read gives the tree away.
TEST(ResourceTree, ReaderRefusesATreeWhoseTablesAreSharedOverAndOver) {
  constexpr std::size_t kEntries = 64;
  constexpr std::size_t kTable = 16 + 8 * kEntries;
  std::string section(3 * kTable + 16 + 4, '\0');
  for (std::size_t level = 0; level < 3; ++level) {
    const std::size_t table = level * kTable;
    PutU16(section, table + 14, kEntries);
    for (std::size_t entry = 0; entry < kEntries; ++entry) {
      PutU32(section, table + 16 + 8 * entry, static_cast<std::uint32_t>(entry + 1));
      const auto next = static_cast<std::uint32_t>(table + kTable);
      PutU32(section, table + 16 + 8 * entry + 4, level < 2 ? 0x80000000 | next : next);
    }
  }
  PutU32(section, 3 * kTable, kRva + static_cast<std::uint32_t>(3 * kTable + 16));
  PutU32(section, 3 * kTable + 4, 4);
  EXPECT_EQ(Refusal(section), "its resource tree claims more resources than it holds");
}

// The system finds a resource by a binary search of each table, names first, each
// ascending; read back, the tables come in the order they were written.
TEST(ResourceTree, WriterPutsEveryTableInTheSystemsOrder) {
  const pe::ResourceTree tree = {
      {{pe::kVersionResource, {}}, {{{1, {}}, {Leaf(0x409, "v")}}}},
      {{0, u"ZED"}, {{{2, {}}, {Leaf(0, "z")}}}},
      {{pe::kIconResource, {}},
       {{{9, {}}, {Leaf(0x409, "nine")}},
        {{0, u"b"}, {Leaf(0x409, "b")}},
        {{2, {}}, {Leaf(0x411, "two, Japanese"), Leaf(0x407, "two, German"), Leaf(0x409, "two, English")}},
        {{0, u"B"}, {Leaf(0x409, "B")}}}},
      {{0, u"ABC"}, {{{1, {}}, {Leaf(0, "a")}}}},
  };
  const pe::ResourceTree read = pe::ReadResourceTree(pe::WriteResourceTree(tree, kRva), kRva);

  std::vector<pe::ResourceId> types;
  for (const pe::ResourceType& type : read) types.push_back(type.type);
  EXPECT_EQ(types, (std::vector<pe::ResourceId>{
                       {0, u"ABC"}, {0, u"ZED"}, {pe::kIconResource, {}}, {pe::kVersionResource, {}}}));

  const pe::ResourceType* icons = pe::FindType(read, pe::kIconResource);
  ASSERT_NE(icons, nullptr);
  std::vector<pe::ResourceId> names;
  for (const pe::ResourceName& name : icons->names) names.push_back(name.name);
  EXPECT_EQ(names, (std::vector<pe::ResourceId>{{0, u"B"}, {0, u"b"}, {2, {}}, {9, {}}}));

  const pe::ResourceName& two = icons->names[2];
  ASSERT_EQ(two.languages.size(), 3u);
  EXPECT_EQ(two.languages[0].language, 0x407);
  EXPECT_EQ(two.languages[0].data, "two, German");
  EXPECT_EQ(two.languages[1].language, 0x409);
  EXPECT_EQ(two.languages[2].language, 0x411);
  EXPECT_EQ(two.languages[2].code_page, 1252u);
}

TEST(ResourceTree, SearchOrderPutsNamesBeforeNumbersEachAscending) {
  struct Row {
    pe::ResourceId left;
    pe::ResourceId right;
    bool before;
  };
  const std::vector<Row> rows = {
      {{0, u"Z"}, {1, {}}, true},  {{1, {}}, {0, u"Z"}, false},  {{0, u"A"}, {0, u"B"}, true},
      {{0, u"B"}, {0, u"a"}, true}, {{0, u"AB"}, {0, u"A"}, false}, {{1, {}}, {2, {}}, true},
      {{2, {}}, {2, {}}, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(pe::SearchedBefore(row.left, row.right), row.before);
  }
}

}  // namespace
