// A page's bytes decoded as a browser decodes a page opened from a file.
#include "page_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace launcher_pack::page_check {
namespace {

// A byte order mark outranks a declaration: EF BB BF followed by charset=latin1 still gives UTF-8.
// Without either, the page falls back to windows-1252. The check after the loop puts 1020 spaces
// before the tag, so just its first four bytes fall within the 1024 and the declaration goes
// unseen.
TEST(PageEncoding, ChoosesTheEncodingAsABrowserDoes) {
  struct Case {
    const char* what;
    std::string_view bytes;
    PageEncoding encoding;
    // Filled when the page names a real encoding that DecodePage has no decoder for: Shift_JIS
    // comes back in lower case, and the text is decoded as windows-1252. It stays empty for a
    // label that was understood.
    const char* undecoded_label;
  };
  const Case cases[] = {
      {"no declaration", "<p>caf\xE9", PageEncoding::kWindows1252, ""},
      {"a UTF-8 byte order mark", "\xEF\xBB\xBF<meta charset=latin1>", PageEncoding::kUtf8, ""},
      {"a UTF-16LE byte order mark", "\xFF\xFE<\0", PageEncoding::kUtf16Le, ""},
      {"a UTF-16BE byte order mark", "\xFE\xFF\0<", PageEncoding::kUtf16Be, ""},
      {"<meta charset>", "<!DOCTYPE html><meta charset=\"utf-8\">", PageEncoding::kUtf8, ""},
      {"a label in capitals, with spaces", "<META CHARSET=' UTF8 '>", PageEncoding::kUtf8, ""},
      {"the http-equiv form", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">",
       PageEncoding::kUtf8, ""},
      {"content before http-equiv", "<meta content='text/html;charset=\"utf-8\"' http-equiv=content-type>",
       PageEncoding::kUtf8, ""},
      {"content without http-equiv is no declaration", "<meta content=\"charset=utf-8\">", PageEncoding::kWindows1252, ""},
      {"a meta in a comment is none", "<!-- <meta charset=utf-8> --><p>", PageEncoding::kWindows1252, ""},
      {"<!--> ends a comment for the prescan", "<!--><meta charset=utf-8>", PageEncoding::kUtf8, ""},
      {"a word that is no encoding is passed over", "<meta charset=bogus><meta charset=utf-8>", PageEncoding::kUtf8, ""},
      {"ISO-8859-1 is windows-1252", "<meta charset=iso-8859-1>", PageEncoding::kWindows1252, ""},
      {"UTF-16 named in ASCII is UTF-8", "<meta charset=utf-16>", PageEncoding::kUtf8, ""},
      {"x-user-defined is windows-1252", "<meta charset=x-user-defined>", PageEncoding::kWindows1252, ""},
      {"an encoding not decoded here", "<meta charset=Shift_JIS>", PageEncoding::kWindows1252, "shift_jis"},
      {"a meta inside another tag's attribute is none", "<a title='<meta charset=utf-8>'>", PageEncoding::kWindows1252, ""},
  };
  for (const Case& test : cases) {
    const DecodedPage page = DecodePage(test.bytes);
    EXPECT_EQ(page.encoding, test.encoding) << test.what;
    EXPECT_EQ(page.undecoded_label, test.undecoded_label) << test.what;
  }
  // Only the first 1024 bytes are looked at.
  EXPECT_EQ(DecodePage(std::string(1020, ' ') + "<meta charset=utf-8>").encoding, PageEncoding::kWindows1252);
}

TEST(PageEncoding, DecodesEachEncodingAndKeepsTheLines) {
  struct Case {
    const char* what;
    // Rows with zero bytes in them give their length, 16 and 7, because a view made from a plain
    // literal ends at the first zero.
    std::string_view bytes;
    std::string_view text;
  };
  // Literals are split after some hex escapes because a following a, b or c would be read as
  // another hex digit. In the invalid UTF-8 row, the cut-off F0 9F 98 gives one U+FFFD, C0 80
  // gives two and ED A0 80 gives three. In the UTF-16LE row, 3D D8 00 DE is the pair D83D DE00,
  // which becomes the four bytes F0 9F 98 80.
  const Case cases[] = {
      {"windows-1252's 0x80-0x9F", "\x80\x81\x8D\x9F\xE9", "\xE2\x82\xAC\xC2\x81\xC2\x8D\xC5\xB8\xC3\xA9"},
      {"line breaks: CR LF, CR and LF each one LF", "a\r\nb\rc\nd\r", "a\nb\nc\nd\n"},
      {"CR at the end of one run, LF at the start of the next", "\xE9\r\nx", "\xC3\xA9\nx"},
      {"UTF-8 without its mark", "\xEF\xBB\xBF" "caf\xC3\xA9", "caf\xC3\xA9"},
      {"invalid UTF-8: a U+FFFD for each maximal subpart", "\xEF\xBB\xBF" "a\xF0\x9F\x98" "b\xC0\x80" "c\xED\xA0\x80",
       "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"UTF-16LE with a pair and a lone surrogate", std::string_view("\xFF\xFE" "a\0\r\0\n\0=\xD8\0\xDE\0\xD8x\0", 16),
       "a\n\xF0\x9F\x98\x80\xEF\xBF\xBDx"},
      {"UTF-16BE with an odd last byte", std::string_view("\xFE\xFF\0a\0\xE9z", 7), "a\xC3\xA9\xEF\xBF\xBD"},
  };
  for (const Case& test : cases) EXPECT_EQ(DecodePage(test.bytes).text, test.text) << test.what;
}

TEST(PageEncoding, KnowsTheLabelsOfWhatItDecodes) {
  EXPECT_EQ(EncodingOfLabel("latin1"), PageEncoding::kWindows1252);
  EXPECT_EQ(EncodingOfLabel("US-ASCII"), PageEncoding::kWindows1252);
  EXPECT_EQ(EncodingOfLabel("\tunicode-1-1-utf-8\n"), PageEncoding::kUtf8);
  // A label alone is taken at its word; reading UTF-16 as UTF-8 is a rule for a meta tag, not for
  // the label lookup.
  EXPECT_EQ(EncodingOfLabel("utf-16be"), PageEncoding::kUtf16Be);
  // A real encoding without a decoder and a made-up name both give nullopt, so a caller can't tell
  // them apart by this result.
  EXPECT_EQ(EncodingOfLabel("koi8-r"), std::nullopt);
  EXPECT_EQ(EncodingOfLabel("utf-9"), std::nullopt);
}

}  // namespace
}  // namespace launcher_pack::page_check
