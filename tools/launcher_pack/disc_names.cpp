#include "disc_names.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "utf8.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unicase.h>
#endif

namespace launcher_pack {
namespace {

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

char16_t AsciiUpper(char16_t unit) { return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 0x20) : unit; }

// CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to LPT9 (also with the superscript digits ¹ ² ³)
// name devices in every folder, whatever follows the first dot: "nul.html" opens no file.
bool IsDeviceName(std::u16string_view name) {
  std::u16string base(name.substr(0, std::min(name.find(u'.'), name.size())));
  while (!base.empty() && base.back() == u' ') base.pop_back();
  std::transform(base.begin(), base.end(), base.begin(), AsciiUpper);
  if (base == u"CON" || base == u"PRN" || base == u"AUX" || base == u"NUL") return true;
  if (base.size() != 4 || (base.substr(0, 3) != u"COM" && base.substr(0, 3) != u"LPT")) return false;
  const char16_t digit = base[3];
  return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
}

// The characters Windows refuses in a name, and the semicolon, which Joliet names cannot hold
// (xorriso writes "_" in its place).
const char* ForbiddenCharacter(char16_t unit) {
  switch (unit) {
    case u'<': return "a less-than sign";
    case u'>': return "a greater-than sign";
    case u':': return "a colon";
    case u'"': return "a double quote";
    case u'/': return "a slash";
    case u'\\': return "a backslash";
    case u'|': return "a vertical bar";
    case u'?': return "a question mark";
    case u'*': return "an asterisk";
    default: return nullptr;
  }
}

}  // namespace

std::string WhyNotADiscName(std::string_view name) {
  const std::optional<std::u16string> valid = Utf16FromUtf8(name);
  if (!valid) return "is not valid UTF-8, so the disc cannot spell it";
  const std::u16string& units = *valid;
  if (units.empty()) return "is empty";
  for (const char16_t unit : units) {
    if (unit < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(unit));
      return std::string("holds the control character ") + code + ", which Windows does not allow in a name";
    }
    if (const char* what = ForbiddenCharacter(unit)) {
      return std::string("holds ") + what + ", which Windows does not allow in a name";
    }
    if (unit == u';') return "holds a semicolon, which the disc's Joliet names (the ones Windows reads) cannot hold";
    if (IsSurrogate(unit)) {
      return "holds a character beyond U+FFFF, which the disc's Joliet names (the ones Windows reads) cannot hold";
    }
  }
  if (units.back() == u'.' || units.back() == u' ') {
    return std::string("ends in a ") + (units.back() == u'.' ? "dot" : "space") + ", which Windows drops from a name";
  }
  if (IsDeviceName(units)) return "is the name of a Windows device, which opens no file in any folder";
  if (units.size() > kLongestDiscName) {
    return "is " + std::to_string(units.size()) + " characters long, more than the " +
           std::to_string(kLongestDiscName) + " that a name on the disc holds";
  }
  return {};
}

std::u16string DiscNameKey(std::string_view name) {
  std::u16string units = Utf16FromUtf8(name).value_or(u"");
#ifdef _WIN32
  // The file system's own casing, which is what LCMapStringEx uses without
  // LCMAP_LINGUISTIC_CASING.
  std::u16string upper(units.size(), u'\0');
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, reinterpret_cast<LPCWSTR>(units.data()),
                                   static_cast<int>(units.size()), reinterpret_cast<LPWSTR>(upper.data()),
                                   static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (length == static_cast<int>(units.size())) return upper;
  std::transform(units.begin(), units.end(), units.begin(), AsciiUpper);
  return units;
#else
  // Unicode's simple upper-case mapping, one unit for one: the mapping Windows' table of
  // upper-case letters is made from. Every unit is a whole character here.
  for (char16_t& unit : units) unit = static_cast<char16_t>(uc_toupper(unit));
  return units;
#endif
}

std::string VolumeName(std::string_view label) {
  constexpr std::size_t kIsoBytes = 32;
  constexpr std::size_t kJolietUnits = 16;
  std::size_t end = 0;
  std::size_t units = 0;
  while (end < label.size()) {
    const auto lead = static_cast<unsigned char>(label[end]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length == 4 || end + length > kIsoBytes || units + 1 > kJolietUnits) break;
    end += length;
    ++units;
  }
  return std::string(label.substr(0, end));
}

}  // namespace launcher_pack
