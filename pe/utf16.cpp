#include "utf16.h"

#include <cstddef>
#include <string_view>

#include "pe_error.h"

namespace pe {

std::u16string Utf16FromUtf8(std::string_view text, const std::string& what) {
  std::u16string out;
  for (std::size_t index = 0; index < text.size();) {
    const auto lead = static_cast<unsigned char>(text[index]);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || index + static_cast<std::size_t>(length) > text.size()) Fail(what + " is not valid UTF-8");
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int part = 1; part < length; ++part) {
      const auto next = static_cast<unsigned char>(text[index + static_cast<std::size_t>(part)]);
      if ((next & 0xC0) != 0x80) Fail(what + " is not valid UTF-8");
      code = code << 6 | (next & 0x3F);
    }
    const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      Fail(what + " is not valid UTF-8");
    }
    if (code >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    index += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace pe
