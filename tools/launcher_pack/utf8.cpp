#include "utf8.h"

namespace launcher_pack {

Utf8Character DecodeUtf8(std::string_view bytes) {
  const auto at = [&bytes](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte, which rules out the bad forms
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return {kReplacementCharacter, 1, false};
  }
  char32_t code_point = lead & (0xFF >> (length + 1));
  for (std::size_t index = 1; index < length; ++index) {
    const bool fits = index < bytes.size() && (index == 1 ? at(1) >= low && at(1) <= high : (at(index) & 0xC0) == 0x80);
    if (!fits) return {kReplacementCharacter, index, false};
    code_point = code_point << 6 | (at(index) & 0x3F);
  }
  return {code_point, length, true};
}

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t index = 0; index < bytes.size();) {
    if (static_cast<unsigned char>(bytes[index]) < 0x80) {
      ++index;
      continue;
    }
    const Utf8Character character = DecodeUtf8(bytes.substr(index));
    if (!character.valid) return false;
    index += character.length;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t code_point) {
  const auto put = [&out](char32_t bits) { out += static_cast<char>(bits); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | code_point >> 6);
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    put(0xE0 | code_point >> 12);
    put(0x80 | (code_point >> 6 & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | code_point >> 18);
    put(0x80 | (code_point >> 12 & 0x3F));
    put(0x80 | (code_point >> 6 & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
}

std::optional<std::u16string> Utf16FromUtf8(std::string_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (std::size_t index = 0; index < text.size();) {
    const Utf8Character character = DecodeUtf8(text.substr(index));
    if (!character.valid) return std::nullopt;
    index += character.length;
    if (character.code_point < 0x10000) {
      units += static_cast<char16_t>(character.code_point);
    } else {
      const char32_t above = character.code_point - 0x10000;
      units += static_cast<char16_t>(0xD800 + (above >> 10));
      units += static_cast<char16_t>(0xDC00 + (above & 0x3FF));
    }
  }
  return units;
}

std::optional<std::string> Utf8FromUtf16(std::u16string_view units) {
  std::string text;
  text.reserve(units.size());
  for (std::size_t index = 0; index < units.size(); ++index) {
    char32_t code_point = units[index];
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) return std::nullopt;
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      if (index + 1 == units.size() || units[index + 1] < 0xDC00 || units[index + 1] > 0xDFFF) return std::nullopt;
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (units[index + 1] - 0xDC00);
      ++index;
    }
    AppendUtf8(text, code_point);
  }
  return text;
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t length = 0;
  for (std::size_t index = 0; index < text.size();) {
    const Utf8Character character = DecodeUtf8(text.substr(index));
    index += character.length;
    length += character.code_point >= 0x10000 ? 2 : 1;
  }
  return length;
}

}  // namespace launcher_pack
