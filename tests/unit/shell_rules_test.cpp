#include "shell_rules.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace {

// What the system leaves in the launcher's buffer of 261 characters: the path and its NUL
// when it fits; when it does not, the buffer filled and the count at its size, the last
// character a NUL or the path's own.
TEST(ExecutablePathIn, IsCompleteOnlyWhenThePathLeftRoomForItsNul) {
  constexpr std::size_t kBuffer = 261;
  struct Case {
    const char* name;
    std::string path;   // as the buffer holds it
    std::size_t length;  // as the system returned it
    bool complete;
  };
  const std::string long_path = "C:\\" + std::string(kBuffer, 'x');
  const Case cases[] = {
      {"a short path", R"(C:\Tools\launcher.exe)", 21, true},
      {"a path of 260, its NUL last", long_path.substr(0, kBuffer - 1), kBuffer - 1, true},
      {"cut short without a NUL", long_path.substr(0, kBuffer), kBuffer, false},
      {"cut short, its NUL last", long_path.substr(0, kBuffer - 1), kBuffer, false},
      {"a failed call", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string buffer = c.path;
    buffer.resize(kBuffer, '\0');
    const shell::ExecutablePath path = shell::ExecutablePathIn(buffer, c.length);
    EXPECT_EQ(path.path.view(), c.path);
    EXPECT_EQ(path.complete, c.complete);
  }
}

struct FolderCase {
  const char* path;
  const char* folder;
};

TEST(ExecutableFolderOf, TakesTheDirectoryPartWithoutATrailingSeparator) {
  const FolderCase cases[] = {
      {R"(C:\Tools\launcher.exe)", R"(C:\Tools)"},
      {R"(C:\My Tools\Sub Folder\launcher.exe)", R"(C:\My Tools\Sub Folder)"},
      {R"(\\server\share\launcher.exe)", R"(\\server\share)"},
      {R"(\\server\launcher.exe)", R"(\\server)"},
      {R"(C:\launcher.exe)", "C:"},
      {R"(C:launcher.exe)", "C:"},
      {R"(\launcher.exe)", ""},
      {R"(\\launcher.exe)", R"(\)"},
      {R"(C:\Tools\\launcher.exe)", R"(C:\Tools\)"},
      {R"(C:\Tools/\launcher.exe)", R"(C:\Tools)"},
      {"launcher.exe", ""},
      {"", ""},
      // Bytes above 127 are characters of their own in a single-byte code page.
      {"C:\\Caf\xE9\\launcher.exe", "C:\\Caf\xE9"},
      {"C:\\\x83\\launcher.exe", "C:\\\x83"},
      {"C:\\\x83\\", "C:\\\x83"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(shell::ExecutableFolderOf(c.path, shell::NoLeadBytes).view(), c.folder);
  }
}

// Shift-JIS, code page 932: the lead bytes of its two-byte characters.
bool IsShiftJisLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// ソ 83 5C, 表 95 5C, 十 8F 5C, 能 94 5C: each ends in the byte of a backslash.
TEST(ExecutableFolderOf, FindsSeparatorsByCharacterInADoubleByteCodePage) {
  const FolderCase cases[] = {
      {"C:\\disc\\\x83\x5C\x83\x74\x83\x67.exe", "C:\\disc"},                       // ソフト.exe
      {"C:\\disc\\a\x95\x5C.exe", "C:\\disc"},                                       // a表.exe
      {"C:\\disc\\\x8F\x5C" "a\x94\x5C" ".exe", "C:\\disc"},                         // 十a能.exe
      {"C:\\\x83\x5C\\launcher.exe", "C:\\\x83\x5C"},                                // C:\ソ
      {"C:\\disc\\a\x95\x5C\\launcher.exe", "C:\\disc\\a\x95\x5C"},                  // C:\disc\a表
      {"C:\\\x8F\x5C" "b\\\x94\x5C.exe", "C:\\\x8F\x5C" "b"},                         // C:\十b\能.exe
      {"\\\\server\\\x94\x5C\\launcher.exe", "\\\\server\\\x94\x5C"},                // \\server\能
      {"C:\\\x83\x5C.exe", "C:"},                                                    // C:\ソ.exe
      {"\x83\x5C.exe", ""},                                                          // ソ.exe
      {"C:\\disc\\\x83", "C:\\disc"},                                                // a lone lead byte at the end
      {R"(C:\Tools\launcher.exe)", R"(C:\Tools)"},
      {R"(\\server\share\launcher.exe)", R"(\\server\share)"},
      {R"(C:\launcher.exe)", "C:"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(shell::ExecutableFolderOf(c.path, IsShiftJisLeadByte).view(), c.folder);
  }
}

TEST(CleanRegisteredBrowser, DropsSurroundingSpacesAndOneQuoteAtEachEnd) {
  struct Case {
    const char* name;
    const char* value;
    const char* browser;
  };
  const Case cases[] = {
      {"quoted path", R"("C:\Program Files\Web\browser.exe")", R"(C:\Program Files\Web\browser.exe)"},
      {"quoted path in spaces", "  \"C:\\b.exe\" \t", R"(C:\b.exe)"},
      {"switch after the closing quote", R"("C:\b.exe" -nohome)", R"(C:\b.exe" -nohome)"},
      {"plain path", R"(C:\b.exe)", R"(C:\b.exe)"},
      {"control characters around", "\r\n\x01" "C:\\b.exe\x1f", R"(C:\b.exe)"},
      {"only a pair of quotes", "\"\"", ""},
      {"a single quote", "\"", ""},
      {"only spaces", "    ", ""},
      {"empty", "", ""},
      {"quotes inside stay", R"(C:\a "b" c.exe)", R"(C:\a "b" c.exe)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::CleanRegisteredBrowser(c.value).view(), c.browser);
  }
}

text::Text AsciiUpperCase(std::string_view text) {
  text::Text upper = text;
  for (std::size_t index = 0; index < upper.size(); ++index) {
    upper[index] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[index])));
  }
  return upper;
}

TEST(ReplacePlaceholder, ReplacesEveryOccurrenceInAnyCaseAndNothingElse) {
  struct Case {
    const char* name;
    const char* text;
    const char* replacement;
    const char* result;
  };
  const Case cases[] = {
      {"at the start", R"(%ProgramFiles%\Web\b.exe)", R"(C:\Program Files)", R"(C:\Program Files\Web\b.exe)"},
      {"lower case", R"(%programfiles%\b.exe)", R"(C:\PF)", R"(C:\PF\b.exe)"},
      {"twice", R"(%PROGRAMFILES%\a;%ProgramFiles%\b)", R"(C:\PF)", R"(C:\PF\a;C:\PF\b)"},
      {"another name stays", R"(%SystemRoot%\x;%ProgramFiles%\y)", R"(C:\PF)", R"(%SystemRoot%\x;C:\PF\y)"},
      {"other characters keep their case", "AbC%programFILES%dEf", "pf", "AbCpfdEf"},
      {"inserted text is not searched again", "%ProgramFiles%x", "%ProgramFiles%", "%ProgramFiles%x"},
      {"occurrences do not overlap", "%ProgramFiles%ProgramFiles%", "P", "PProgramFiles%"},
      {"empty replacement", R"(%ProgramFiles%\b.exe)", "", R"(\b.exe)"},
      {"no placeholder", R"(C:\b.exe)", "X", R"(C:\b.exe)"},
      {"empty text", "", "X", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::ReplacePlaceholder(c.text, shell::kProgramFilesPlaceholder, c.replacement, AsciiUpperCase).view(),
              c.result);
  }
}

}  // namespace
