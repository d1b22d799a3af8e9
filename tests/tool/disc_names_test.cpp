// The rules for names on a disc, as functions: what Windows cannot open, what the image's
// Joliet names cannot hold, which names Windows takes for one, and the volume name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc_names.h"

namespace launcher_pack {
namespace {

// Each test feeds a table of names or labels to one function, WhyNotADiscName, DiscNameKey or
// VolumeName, and compares the answer row by row. The tests make no file or image and share only
// Repeat, which builds the names at the length limit. The checks in the loops are EXPECTs, so a
// failing row is reported under its trace and the rows after it still run.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int turn = 0; turn < times; ++turn) out += text;
  return out;
}

TEST(DiscNames, RefusesWhatWindowsOrTheImageCannotHold) {
  struct Row {
    std::string name;
    // Otherwise a part of the message, looked for with find, so the words around it are free to
    // change. An empty string could not mark a good name here, as find meets it in every text.
    const char* reason;  // nullptr: a name the disc holds
  };
  // 98 letters and the 5 characters of ".html" make 103 and pass; 99 make 104 and are refused. 103
  // times 日 is 309 bytes and passes too, so the limit counts characters, not bytes. Literals such
  // as "a\x7F" "b" are split because the hex escape would otherwise take the b as one more digit.
  const std::vector<Row> rows = {
      {"start.html", nullptr},
      {"Übersicht – Kapitel 1.html", nullptr},
      {"日本語のページ.html", nullptr},
      {".hidden", nullptr},
      {"a b", nullptr},
      {"CONSOLE.html", nullptr},
      {"COM10", nullptr},
      {"LPT", nullptr},
      {"x.con", nullptr},
      {"a\x7F" "b", nullptr},
      {Repeat("a", 98) + ".html", nullptr},
      {Repeat("日", 103), nullptr},
      {"a<b", "less-than sign"},
      {"a>b", "greater-than sign"},
      {"a:b", "colon"},
      {"a\"b", "double quote"},
      {"a\\b", "backslash"},
      {"a|b", "vertical bar"},
      {"a?b", "question mark"},
      {"a*b", "asterisk"},
      {"a;b", "semicolon"},
      {"a\x01" "b", "control character 0x01"},
      {"tab\there", "control character 0x09"},
      {"line\nbreak", "control character 0x0A"},
      {"name.", "ends in a dot"},
      {"name ", "ends in a space"},
      {"CON", "Windows device"},
      {"con.html", "Windows device"},
      {"Prn.txt", "Windows device"},
      {"aux", "Windows device"},
      {"NUL.tar.gz", "Windows device"},
      {"nul .html", "Windows device"},
      {"COM1", "Windows device"},
      {"com9.log", "Windows device"},
      {"LPT1.txt", "Windows device"},
      {"lpt9", "Windows device"},
      {"COM\xC2\xB9", "Windows device"},
      {"emoji\xF0\x9F\x98\x80.html", "beyond U+FFFF"},
      {"\xFF.html", "not valid UTF-8"},
      {"\xC3(", "not valid UTF-8"},
      {Repeat("a", 99) + ".html", "104 characters long"},
      {Repeat("a", 60) + Repeat("日", 44), "104 characters long"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string why = WhyNotADiscName(row.name);
    if (row.reason == nullptr) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(row.reason), std::string::npos) << why;
    }
  }
}

TEST(DiscNames, NamesThatDifferOnlyInCapitalsAreOne) {
  struct Row {
    std::string a;
    std::string b;
    bool one;
  };
  // In two of the false rows one name is nearly the start of the other, or wholly so, as 日本 is of
  // 日本語: a key cut short would make them one.
  const std::vector<Row> rows = {
      {"Page.html", "page.html", true},
      {"README", "readme", true},
      {"Äpfel.html", "äpfel.html", true},
      {"ΣΟΦΙΑ", "σοφια", true},
      {"Москва", "МОСКВА", true},
      {"ＡＢＣ", "ａｂｃ", true},
      {"page.html", "page.htm", false},
      {"a.html", "b.html", false},
      {"日本", "日本語", false},
      {"e\xCC\x81.html", "\xC3\xA9.html", false},  // é in two spellings: Windows does not normalise
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.a + " / " + row.b);
    // Only the equality of two keys is checked, never the text of a key, so its form may change.
    EXPECT_EQ(DiscNameKey(row.a) == DiscNameKey(row.b), row.one);
  }
}

TEST(DiscNames, AVolumeNameHoldsWholeCharactersAsFarAsTheImageDoes) {
  struct Row {
    std::string label;
    std::string volume;
  };
  // Two limits show here: 16 characters, and 32 bytes. Ten Japanese characters take 30 bytes, and
  // the 2 left cannot hold an eleventh of 3. In the last row the name ends before the emoji, and
  // the "cd" after it is not taken up.
  const std::vector<Row> rows = {
      {"Disc", "Disc"},
      {"", ""},
      {"Exactly sixteen!", "Exactly sixteen!"},
      {"Seventeen letters", "Seventeen letter"},
      {"日本語のディスク", "日本語のディスク"},          // 8 characters, 24 bytes
      {"日本語のディスクの名前です", "日本語のディスクの名"},  // 32 bytes hold 10 of them
      {"Ünïcödé lábel ñame", "Ünïcödé lábel ña"},
      {"ab\xF0\x9F\x98\x80" "cd", "ab"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(VolumeName(row.label), row.volume);
  }
}

}  // namespace
}  // namespace launcher_pack
