// The tool's one reading of UTF-8: valid text goes through unchanged both ways, every form
// that is not valid is told as such, and each agrees with a reference codec on any bytes.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <utf8cpp/utf8.h>

#include "utf8.h"

namespace launcher_pack {
namespace {

TEST(Utf8, ValidTextGoesBothWaysAndAnyOtherIsTold) {
  struct Row {
    const char* name;
    std::string utf8;
    std::u16string utf16;  // empty when not valid, but for the empty text
    bool valid;
    std::size_t first_length;  // of the first character, or of what one U+FFFD replaces
  };
  const std::vector<Row> rows = {
      {"empty", "", u"", true, 0},
      {"ASCII", "Acme", u"Acme", true, 1},
      {"two, three and four bytes", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", u"\u00E9\u65E5\U0001F600", true, 2},
      {"the last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true, 4},
      {"a stray continuation byte", "\x80", u"", false, 1},
      {"a lead byte cut short", "\xC3", u"", false, 1},
      {"a lead byte before ASCII", "\xC3(", u"", false, 1},
      {"three bytes cut after two", "\xE6\x97(", u"", false, 2},
      {"four bytes cut after three", "\xF0\x9F\x98", u"", false, 3},
      {"an overlong slash", "\xC0\xAF", u"", false, 1},
      {"an overlong three-byte form", "\xE0\x80\xAF", u"", false, 1},
      {"a surrogate", "\xED\xA0\x80", u"", false, 1},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"", false, 1},
      {"a byte no UTF-8 holds", "\xFF", u"", false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsValidUtf8(row.utf8), row.valid);
    if (!row.utf8.empty()) {
      const Utf8Character first = DecodeUtf8(row.utf8);
      EXPECT_EQ(first.valid, row.valid);
      EXPECT_EQ(first.length, row.first_length);
    }
    if (row.valid) {
      EXPECT_EQ(Utf16FromUtf8(row.utf8), row.utf16);
      EXPECT_EQ(Utf8FromUtf16(row.utf16), row.utf8);
      EXPECT_EQ(Utf16Length(row.utf8), row.utf16.size());
    } else {
      EXPECT_EQ(Utf16FromUtf8(row.utf8), std::nullopt);
    }
  }
  for (const std::u16string& unpaired :
       {std::u16string(1, u'\xD800'), std::u16string(u"a") + u'\xDC00', std::u16string(u"\xD800") + u"a"}) {
    EXPECT_EQ(Utf8FromUtf16(unpaired), std::nullopt);
  }
}

// Random runs of bytes biased towards UTF-8's lead and continuation bytes, so that most
// holders of a bad form come up: the verdict and the conversion match utf8cpp's.
TEST(Utf8, AgreesWithAReferenceCodecOnAnyBytes) {
  std::mt19937 random(20261231);
  const std::string pieces[] = {"a", "\x80", "\xBF", "\xC2", "\xDF", "\xE0", "\xED", "\xEF", "\xF0", "\xF4", "\xF5",
                                "\xA0", "\x90", "\x8F", "\xC0", "\xFF", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"};
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    const int count = static_cast<int>(random() % 6);
    for (int piece = 0; piece < count; ++piece) bytes += pieces[random() % std::size(pieces)];
    SCOPED_TRACE(::testing::PrintToString(bytes));
    const bool valid = utf8::is_valid(bytes.begin(), bytes.end());
    ASSERT_EQ(IsValidUtf8(bytes), valid);
    if (valid) {
      std::u16string expected;
      utf8::utf8to16(bytes.begin(), bytes.end(), std::back_inserter(expected));
      ASSERT_EQ(Utf16FromUtf8(bytes), expected);
    }
  }
}

}  // namespace
}  // namespace launcher_pack
