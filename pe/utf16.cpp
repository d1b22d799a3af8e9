#include "utf16.h"

#include <iterator>
#include <string>
#include <string_view>

#include <utf8cpp/utf8.h>

#include "pe_error.h"

namespace pe {

std::u16string Utf16FromUtf8(std::string_view text, const std::string& what) {
  std::u16string out;
  try {
    utf8::utf8to16(text.begin(), text.end(), std::back_inserter(out));
  } catch (const utf8::exception&) {
    Fail(what + " is not valid UTF-8");
  }
  return out;
}

std::string Utf8FromUtf16(std::u16string_view text, const std::string& what) {
  std::string out;
  try {
    utf8::utf16to8(text.begin(), text.end(), std::back_inserter(out));
  } catch (const utf8::exception&) {
    Fail(what + " is not valid UTF-16");
  }
  return out;
}

}  // namespace pe
