// UTF-8 as launcher-pack meets it (command lines, file names, pages, table texts) and UTF-16
// as Windows resources and disc names hold it: one reading of UTF-8 for the whole tool, so
// that every part of it takes the same bytes for valid.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace launcher_pack {

// The character that starts a text: its code point and length when it is valid; when it is
// not (a stray or missing continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF, a sequence cut short), `valid` is false and `length` is the bytes of its longest
// start that could have begun a valid character, at least 1: what a decoder replaces with
// one U+FFFD, as the Encoding Standard does.
struct Utf8Character {
  char32_t code_point = 0;
  std::size_t length = 0;
  bool valid = false;
};

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The first character of `bytes`, which must not be empty.
Utf8Character DecodeUtf8(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);

// `code_point` (at most U+10FFFF, no surrogate) appended to `out` in UTF-8.
void AppendUtf8(std::string& out, char32_t code_point);

// None when `text` is not valid UTF-8, or `units` not valid UTF-16 (a surrogate without its
// pair): the caller words what that means for the text it holds.
std::optional<std::u16string> Utf16FromUtf8(std::string_view text);
std::optional<std::string> Utf8FromUtf16(std::u16string_view units);

// The UTF-16 units of `text`, as Windows counts a path's length; an invalid sequence counts
// as the one U+FFFD it becomes.
std::size_t Utf16Length(std::string_view text);

}  // namespace launcher_pack
