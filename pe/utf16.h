// UTF-8, as texts arrive on a command line, and UTF-16, as Windows resources and disc names
// hold them: the one conversion, and it validates both ways.
#pragma once

#include <string>
#include <string_view>

namespace pe {

// Throws PeError naming `what` when `text` is not valid UTF-8: a stray or missing
// continuation byte, an overlong form, a surrogate or a code point past U+10FFFF.
std::u16string Utf16FromUtf8(std::string_view text, const std::string& what);

// Throws PeError naming `what` when `text` is not valid UTF-16: a surrogate without its pair.
std::string Utf8FromUtf16(std::u16string_view text, const std::string& what);

}  // namespace pe
