// The version resource: what its reader and writer refuse, each with its words, and the
// texts and numbers that branding sets in it, read back.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pe_error.h"
#include "pe_refusal.h"
#include "program_image.h"
#include "version_info.h"

namespace {

using tool_test::PutU16;
using tool_test::PutU32;
using tool_test::ReadU32;

std::string Text(std::u16string_view text) {
  std::string value;
  for (const char16_t unit : text) value += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  return value + std::string(2, '\0');
}

// VS_VERSION_INFO: its header at 0, its key of 16 units from 6, its fixed part of 52 bytes
// at 40, then StringFileInfo, one string table and one text.
pe::VersionBlock Root() {
  std::string fixed(52, '\0');
  PutU32(fixed, 0, 0xFEEF04BD);
  pe::VersionBlock text{u"CompanyName", true, Text(u"Old"), {}};
  pe::VersionBlock table{u"040904B0", true, "", {text}};
  pe::VersionBlock strings{u"StringFileInfo", true, "", {table}};
  return {u"VS_VERSION_INFO", false, fixed, {strings}};
}

using test::PeRefusal;

TEST(VersionInfo, ReaderRefusesEachDamage) {
  const std::string length = "its version resource has a block whose length does not fit";
  struct Row {
    const char* field;
    std::function<void(std::string&)> change;
    std::string refusal;
  };
  const std::vector<Row> rows = {
      {"nothing changed", [](std::string&) {}, "(none)"},
      {"cut short inside the header", [](std::string& d) { d.resize(4); }, length},
      {"a length past the data", [](std::string& d) { PutU16(d, 0, 0xFFFF); }, length},
      {"a length below the header's", [](std::string& d) { PutU16(d, 0, 5); }, length},
      {"a type of 2", [](std::string& d) { PutU16(d, 4, 2); }, length},
      {"a key that runs to the block's end", [](std::string& d) { PutU16(d, 0, 20); },
       "its version resource has a key without an end"},
      {"a value longer than its block", [](std::string& d) { PutU16(d, 2, 0xFFFF); },
       "its version resource has a value longer than its block"},
      {"another key", [](std::string& d) { d[6] = 'X'; },
       "its version resource does not start with a VS_VERSION_INFO block"},
      {"no fixed part's signature", [](std::string& d) { PutU32(d, 40, 0); },
       "its version resource does not start with a VS_VERSION_INFO block"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    std::string data = pe::WriteVersionBlock(Root());
    row.change(data);
    EXPECT_EQ(PeRefusal([&data] { pe::ReadVersionBlock(data); }), row.refusal);
  }
}

TEST(VersionInfo, ReaderRefusesBlocksNestedTooDeep) {
  pe::VersionBlock root = Root();
  pe::VersionBlock* block = &root.children[0].children[0].children[0];
  for (int depth = 0; depth < 3; ++depth) {
    block->children.push_back({u"deeper", false, "", {}});
    block = &block->children.back();
  }
  const std::string data = pe::WriteVersionBlock(root);
  EXPECT_EQ(PeRefusal([&data] { pe::ReadVersionBlock(data); }), "its version resource nests too deep");
}

TEST(VersionInfo, WriterRefusesTextsPastWhatALengthFieldCounts) {
  pe::VersionTexts texts;
  texts.company = std::u16string(40000, u'C');
  pe::VersionBlock root = Root();
  pe::ApplyVersionTexts(root, texts);
  EXPECT_EQ(PeRefusal([&root] { pe::WriteVersionBlock(root); }),
            "the version texts are too long for a version resource, which holds 64 KiB");

  pe::VersionBlock no_table = Root();
  no_table.children.clear();
  EXPECT_EQ(PeRefusal([&no_table, &texts] { pe::ApplyVersionTexts(no_table, texts); }),
            "its version resource has no string table");
}

TEST(VersionInfo, TextsAndNumbersAreSetAndReadBack) {
  pe::VersionTexts texts;
  texts.company = u"Ünïcode 日本 \U0001F600";
  texts.product_name = u"";
  texts.file_version = pe::VersionNumber{1, 2, 3, 65535};
  pe::VersionBlock root = Root();
  pe::ApplyVersionTexts(root, texts);
  const pe::VersionBlock read = pe::ReadVersionBlock(pe::WriteVersionBlock(root));
  EXPECT_EQ(pe::VersionString(read, u"CompanyName"), texts.company);
  EXPECT_EQ(pe::VersionString(read, u"ProductName"), std::u16string());
  EXPECT_EQ(pe::VersionString(read, u"FileVersion"), u"1.2.3.65535");
  EXPECT_EQ(pe::VersionString(read, u"LegalCopyright"), std::nullopt);
  EXPECT_EQ(ReadU32(read.value, 8), 0x00010002u);
  EXPECT_EQ(ReadU32(read.value, 12), 0x0003FFFFu);
}

}  // namespace
