// The one UTF-8/UTF-16 conversion: valid text goes through unchanged both ways, and every
// form that is not valid is refused with the name of what it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe_error.h"
#include "utf16.h"

namespace {

TEST(Utf16, ValidTextGoesBothWaysAndAnyOtherIsRefused) {
  struct Row {
    const char* name;
    std::string utf8;
    std::u16string utf16;  // empty when refused, but for the empty text
    bool valid;
  };
  const std::vector<Row> rows = {
      {"empty", "", u"", true},
      {"ASCII", "Acme", u"Acme", true},
      {"two, three and four bytes", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", u"\u00E9\u65E5\U0001F600", true},
      {"the last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
      {"a stray continuation byte", "\x80", u"", false},
      {"a lead byte cut short", "A\xC3", u"", false},
      {"a lead byte before ASCII", "\xC3(", u"", false},
      {"an overlong slash", "\xC0\xAF", u"", false},
      {"an overlong three-byte form", "\xE0\x80\xAF", u"", false},
      {"a surrogate", "\xED\xA0\x80", u"", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"", false},
      {"a byte no UTF-8 holds", "\xFF", u"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.valid) {
      EXPECT_EQ(pe::Utf16FromUtf8(row.utf8, "the text"), row.utf16);
      EXPECT_EQ(pe::Utf8FromUtf16(row.utf16, "the text"), row.utf8);
    } else {
      try {
        pe::Utf16FromUtf8(row.utf8, "--company");
        ADD_FAILURE() << "taken";
      } catch (const pe::PeError& error) {
        EXPECT_EQ(std::string(error.what()), "--company is not valid UTF-8");
      }
    }
  }
  for (const std::u16string& unpaired : {std::u16string(1, u'\xD800'), std::u16string(u"a") + u'\xDC00'}) {
    try {
      pe::Utf8FromUtf16(unpaired, "the name");
      ADD_FAILURE() << "taken";
    } catch (const pe::PeError& error) {
      EXPECT_EQ(std::string(error.what()), "the name is not valid UTF-16");
    }
  }
}

}  // namespace
