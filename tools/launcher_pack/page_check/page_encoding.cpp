/*
 * Turns the raw bytes of an HTML page into UTF-8 text with LF line breaks, choosing the encoding
 * much as a browser does. DecodePage looks for a byte order mark first, then for a label that
 * PrescannedLabel finds in a meta element near the start, and hands the remaining bytes to the
 * decoder for that encoding. Labels go through one table, which also knows encodings that are not
 * decoded here; pages in those are read as windows-1252 and their label is kept. The decoders
 * write through LineBreakNormalizer, so line numbers counted in the text do not depend on the
 * page's line break style.
 */
#include "page_encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "utf8.h"

namespace launcher_pack::page_check {
namespace {

// windows-1252's 0x80-0x9F; the rest of its bytes are their own code points.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// One row of the label table. The label must be in lower case and without outer whitespace,
// because EncodingNamed trims and lowers its input before it compares for equality.
struct Label {
  std::string_view label;
  std::string_view encoding;
};

// The Encoding Standard's labels of the encodings decoded here, and the names of the others
// that pages commonly give, so that those are told apart from words that are no encoding
// (which the prescan passes over).
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "utf-8"}, {"unicode11utf8", "utf-8"}, {"unicode20utf8", "utf-8"},
    {"utf-8", "utf-8"}, {"utf8", "utf-8"}, {"x-unicode20utf8", "utf-8"},
    {"ansi_x3.4-1968", "windows-1252"}, {"ascii", "windows-1252"}, {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"}, {"csisolatin1", "windows-1252"}, {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"}, {"iso-ir-100", "windows-1252"}, {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"}, {"iso_8859-1", "windows-1252"}, {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"}, {"latin1", "windows-1252"}, {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"}, {"x-cp1252", "windows-1252"},
    {"x-user-defined", "windows-1252"},  // the prescan's rule: such a page is read as windows-1252
    {"csunicode", "utf-16le"}, {"iso-10646-ucs-2", "utf-16le"}, {"ucs-2", "utf-16le"},
    {"unicode", "utf-16le"}, {"unicodefeff", "utf-16le"}, {"utf-16", "utf-16le"},
    {"utf-16le", "utf-16le"}, {"unicodefffe", "utf-16be"}, {"utf-16be", "utf-16be"},
    {"big5", "big5"}, {"euc-jp", "euc-jp"}, {"euc-kr", "euc-kr"}, {"gb18030", "gb18030"},
    {"gb2312", "gbk"}, {"gbk", "gbk"}, {"ibm866", "ibm866"}, {"iso-2022-jp", "iso-2022-jp"},
    {"iso-8859-10", "iso-8859-10"}, {"iso-8859-13", "iso-8859-13"}, {"iso-8859-14", "iso-8859-14"},
    {"iso-8859-15", "iso-8859-15"}, {"iso-8859-16", "iso-8859-16"}, {"iso-8859-2", "iso-8859-2"},
    {"iso-8859-3", "iso-8859-3"}, {"iso-8859-4", "iso-8859-4"}, {"iso-8859-5", "iso-8859-5"},
    {"iso-8859-6", "iso-8859-6"}, {"iso-8859-7", "iso-8859-7"}, {"iso-8859-8", "iso-8859-8"},
    {"iso-8859-8-i", "iso-8859-8-i"}, {"koi8-r", "koi8-r"}, {"koi8-u", "koi8-u"},
    {"latin2", "iso-8859-2"}, {"macintosh", "macintosh"}, {"ms_kanji", "shift_jis"},
    {"shift_jis", "shift_jis"}, {"sjis", "shift_jis"}, {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"}, {"windows-1253", "windows-1253"}, {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"}, {"windows-1256", "windows-1256"}, {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"}, {"windows-31j", "shift_jis"}, {"windows-874", "windows-874"},
    {"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-sjis", "shift_jis"},
};

bool IsAsciiWhitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
// Changes A-Z alone, whatever the locale, so bytes from 0x80 up pass through untouched.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The encoding a label names, by the Standard's name; none when it is no label.
std::optional<std::string_view> EncodingNamed(std::string_view label) {
  while (!label.empty() && IsAsciiWhitespace(label.front())) label.remove_prefix(1);
  while (!label.empty() && IsAsciiWhitespace(label.back())) label.remove_suffix(1);
  // " Latin1 " becomes "latin1" here and gives "windows-1252". The view returned points into the
  // constant table, so it outlives the label passed in.
  std::string lowered(label);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), Lower);
  for (const Label& row : kLabels) {
    if (row.label == lowered) return row.encoding;
  }
  return std::nullopt;
}

// None means an encoding that has a name but no decoder here, such as "shift_jis"; DecodePage
// relies on this to tell it from the four it can decode.
std::optional<PageEncoding> Decoded(std::string_view encoding) {
  if (encoding == "utf-8") return PageEncoding::kUtf8;
  if (encoding == "windows-1252") return PageEncoding::kWindows1252;
  if (encoding == "utf-16le") return PageEncoding::kUtf16Le;
  if (encoding == "utf-16be") return PageEncoding::kUtf16Be;
  return std::nullopt;
}

// Appends decoded text, each CR LF and lone CR becoming an LF, as the tokenizer's input
// stream has them.
class LineBreakNormalizer {
 public:
  // Keeps a reference to the output, which must outlive it. One normalizer has to serve a whole
  // page, since a CR and its LF can arrive in separate calls.
  explicit LineBreakNormalizer(std::string& out) : out_(out) {}
  void Append(char32_t code_point) {
    if (after_cr_ && code_point == '\n') {
      after_cr_ = false;
      return;
    }
    // The LF is written as soon as the CR is seen, and the flag makes the next call drop an LF
    // that belongs to it. So CR CR LF gives two line breaks, not three.
    after_cr_ = code_point == '\r';
    if (code_point < 0x80) {
      out_ += static_cast<char>(after_cr_ ? '\n' : code_point);
    } else {
      AppendUtf8(out_, code_point);
    }
  }
  // A run of ASCII bytes other than CR, at once.
  void AppendAscii(std::string_view bytes) {
    if (bytes.empty()) return;
    // For "a\r\nb" the run after the CR is "\nb"; its LF was already written for the CR, so "b"
    // alone is added. The check above keeps front() off an empty run.
    std::size_t skip = after_cr_ && bytes.front() == '\n' ? 1 : 0;
    out_.append(bytes.substr(skip));
    after_cr_ = false;
  }

 private:
  std::string& out_;
  bool after_cr_ = false;
};

void DecodeUtf8Page(std::string_view bytes, std::string& out) {
  LineBreakNormalizer normalizer(out);
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Plain ASCII is copied in whole runs. The run stops at a CR, which has to go through Append
    // to become an LF, and at any byte of 0x80 or more, which needs decoding.
    std::size_t plain = at;
    while (plain < bytes.size() && static_cast<unsigned char>(bytes[plain]) < 0x80 && bytes[plain] != '\r') ++plain;
    normalizer.AppendAscii(bytes.substr(at, plain - at));
    at = plain;
    if (at >= bytes.size()) break;
    const Utf8Character character = DecodeUtf8(bytes.substr(at));
    normalizer.Append(character.valid ? character.code_point : kReplacementCharacter);
    // The loop moves on by this length alone, for invalid bytes as well, so it must be at least 1.
    at += character.length;
  }
}

void DecodeWindows1252Page(std::string_view bytes, std::string& out) {
  LineBreakNormalizer normalizer(out);
  for (const char byte : bytes) normalizer.Append(Windows1252Character(static_cast<unsigned char>(byte)));
}

// Expects the byte order mark to be gone already. Units are read two bytes at a time, and unit_at
// needs both of its bytes to be within the page.
void DecodeUtf16Page(std::string_view bytes, bool little_endian, std::string& out) {
  LineBreakNormalizer normalizer(out);
  const auto unit_at = [&](std::size_t at) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char16_t>(little_endian ? first | (second << 8) : (first << 8) | second);
  };
  std::size_t at = 0;
  for (; at + 1 < bytes.size(); at += 2) {
    const char16_t unit = unit_at(at);
    // The second unit must be there in full. A high surrogate followed by a single last byte gives
    // two U+FFFD, one here and one after the loop.
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < bytes.size()) {
      const char16_t next = unit_at(at + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2, on top of
        // the loop's own, passes over the low surrogate.
        normalizer.Append(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        at += 2;
        continue;
      }
    }
    // A surrogate without its pair is one U+FFFD; the unit after it is read on its own.
    normalizer.Append(unit >= 0xD800 && unit <= 0xDFFF ? kReplacementCharacter : unit);
  }
  if (at < bytes.size()) normalizer.Append(kReplacementCharacter);  // an odd last byte
}

// The prescan's "get an attribute", from `at`: the name and value, lowered, or none at '>'
// or the end of the bytes.
bool GetAttribute(std::string_view bytes, std::size_t& at, std::string& name, std::string& value) {
  // Name and value are cleared first, so one pair of strings can serve call after call. A result
  // of false also covers an attribute that the end of the bytes cuts off, and what was gathered of
  // it must not be used.
  name.clear();
  value.clear();
  while (at < bytes.size() && (IsAsciiWhitespace(bytes[at]) || bytes[at] == '/')) ++at;
  if (at >= bytes.size() || bytes[at] == '>') return false;
  for (;; ++at) {
    if (at >= bytes.size()) return false;
    const char c = bytes[at];
    // An '=' with no name before it does not end the name but becomes its first character, so "=x"
    // is an attribute named "=x".
    if (c == '=' && !name.empty()) {
      ++at;
      break;
    }
    if (IsAsciiWhitespace(c)) {
      while (at < bytes.size() && IsAsciiWhitespace(bytes[at])) ++at;
      if (at >= bytes.size()) return false;
      // Something other than '=' after the spaces starts the next attribute, so this one has an
      // empty value and `at` stays there for the next call.
      if (bytes[at] != '=') return true;
      ++at;
      break;
    }
    // `at` is left on the '>' so that the next call sees it and returns false, which ends the
    // caller's loop.
    if (c == '/' || c == '>') return true;
    name += Lower(c);
  }
  while (at < bytes.size() && IsAsciiWhitespace(bytes[at])) ++at;
  if (at >= bytes.size()) return false;
  if (bytes[at] == '"' || bytes[at] == '\'') {
    const char quote = bytes[at++];
    for (;; ++at) {
      if (at >= bytes.size()) return false;
      if (bytes[at] == quote) {
        ++at;
        return true;
      }
      value += Lower(bytes[at]);
    }
  }
  if (bytes[at] == '>') return true;
  for (; at < bytes.size(); ++at) {
    if (IsAsciiWhitespace(bytes[at]) || bytes[at] == '>') return true;
    value += Lower(bytes[at]);
  }
  return false;
}

// The label in a content attribute's "charset=...", by the Standard's algorithm for
// extracting a character encoding from a meta element.
std::optional<std::string> CharsetInContent(std::string_view content) {
  // The search is for lower case, which fits values from GetAttribute. In "text/html;
  // charset=utf-8" the word is found at 11, the '=' is at 18 and the label runs from 19 to the
  // end. A "charset" without an '=' after it is passed over and the search goes on.
  std::size_t at = 0;
  for (;;) {
    const std::size_t found = content.find("charset", at);
    if (found == std::string_view::npos) return std::nullopt;
    at = found + 7;
    while (at < content.size() && IsAsciiWhitespace(content[at])) ++at;
    if (at < content.size() && content[at] == '=') break;
  }
  ++at;
  while (at < content.size() && IsAsciiWhitespace(content[at])) ++at;
  if (at >= content.size()) return std::nullopt;
  if (content[at] == '"' || content[at] == '\'') {
    const std::size_t end = content.find(content[at], at + 1);
    // A quote that is not closed gives no label, rather than one running to the end.
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(content.substr(at + 1, end - at - 1));
  }
  std::size_t end = at;
  while (end < content.size() && !IsAsciiWhitespace(content[end]) && content[end] != ';') ++end;
  return std::string(content.substr(at, end - at));
}

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// `word` must be in lower case, and `at` no greater than the size, or the unsigned subtraction
// wraps round.
bool StartsWithLowered(std::string_view bytes, std::size_t at, std::string_view word) {
  if (bytes.size() - at < word.size()) return false;
  for (std::size_t index = 0; index < word.size(); ++index) {
    if (Lower(bytes[at + index]) != word[index]) return false;
  }
  return true;
}

}  // namespace

char32_t Windows1252Character(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte;
}

// None stands both for a word that is no label and for a known encoding without a decoder here; a
// caller cannot tell the two apart from the result.
std::optional<PageEncoding> EncodingOfLabel(std::string_view label) {
  const auto encoding = EncodingNamed(label);
  return encoding ? Decoded(*encoding) : std::nullopt;
}

// Returns the label as found, in lower case, and only when EncodingNamed knows it. DecodePage
// depends on that.
std::optional<std::string> PrescannedLabel(std::string_view bytes) {
  // Just the first 1024 bytes are looked at, so a meta element further down has no effect.
  bytes = bytes.substr(0, 1024);
  std::size_t at = 0;
  std::string name;
  std::string value;
  while (at < bytes.size()) {
    if (bytes.substr(at).starts_with("<!--")) {
      // Searching from the comment's own dashes lets "<!-->" count as a whole comment. One that
      // does not end within the bytes ends the scan without a label.
      const std::size_t end = bytes.find("-->", at + 2);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 3;
      continue;
    }
    // The byte after the name is checked so that a longer tag name such as "<metadata" falls to
    // the general tag branch below.
    if (StartsWithLowered(bytes, at, "<meta") && at + 5 < bytes.size() &&
        (IsAsciiWhitespace(bytes[at + 5]) || bytes[at + 5] == '/')) {
      at += 6;
      std::vector<std::string> names;
      bool got_pragma = false;
      std::optional<bool> need_pragma;
      std::optional<std::string> charset;
      while (GetAttribute(bytes, at, name, value)) {
        // The first of several attributes with the same name counts, and later ones are dropped.
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        names.push_back(name);
        if (name == "http-equiv") {
          if (value == "content-type") got_pragma = true;
        } else if (name == "content") {
          // A content attribute gives a label only while there is none, whereas a charset
          // attribute replaces one from content, whichever comes first.
          if (!charset) {
            if (auto label = CharsetInContent(value)) {
              charset = std::move(label);
              need_pragma = true;
            }
          }
        } else if (name == "charset") {
          charset = value;
          need_pragma = false;
        }
      }
      // A label from content needs http-equiv="content-type" in the same element, so a description
      // that happens to say "charset=utf-8" is not taken. Without a usable label the scan goes on
      // after this element.
      if (need_pragma && (!*need_pragma || got_pragma) && charset && EncodingNamed(*charset)) return charset;
      continue;
    }
    if (bytes[at] == '<' && at + 1 < bytes.size() &&
        (IsAsciiAlpha(bytes[at + 1]) || (bytes[at + 1] == '/' && at + 2 < bytes.size() && IsAsciiAlpha(bytes[at + 2])))) {
      while (at < bytes.size() && !IsAsciiWhitespace(bytes[at]) && bytes[at] != '>') ++at;
      // Attributes are read and thrown away, so that a '>' or "<meta" inside a quoted value
      // neither ends the tag nor counts as an element.
      while (GetAttribute(bytes, at, name, value)) {
      }
      ++at;
      continue;
    }
    // Doctypes, processing instructions and odd end tags are skipped to the next '>', with no
    // regard for quotes.
    if (bytes[at] == '<' && at + 1 < bytes.size() && (bytes[at + 1] == '!' || bytes[at + 1] == '/' || bytes[at + 1] == '?')) {
      const std::size_t end = bytes.find('>', at);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 1;
      continue;
    }
    ++at;
  }
  return std::nullopt;
}

DecodedPage DecodePage(std::string_view bytes) {
  DecodedPage page;
  // A byte order mark wins over any label in the page, and is removed so that it does not show up
  // in the text. With neither mark nor label, the encoding stays as DecodedPage starts out.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    page.encoding = PageEncoding::kUtf8;
    bytes.remove_prefix(3);
  } else if (bytes.starts_with("\xFF\xFE")) {
    page.encoding = PageEncoding::kUtf16Le;
    bytes.remove_prefix(2);
  } else if (bytes.starts_with("\xFE\xFF")) {
    page.encoding = PageEncoding::kUtf16Be;
    bytes.remove_prefix(2);
  } else if (const auto label = PrescannedLabel(bytes)) {
    // Can be dereferenced unchecked because PrescannedLabel returns just labels that the table
    // holds.
    const std::string_view encoding = *EncodingNamed(*label);
    // A page that names UTF-16 in ASCII bytes is not UTF-16: the Standard reads it as UTF-8.
    const PageEncoding decoded = Decoded(encoding).value_or(PageEncoding::kWindows1252);
    page.encoding = decoded == PageEncoding::kUtf16Le || decoded == PageEncoding::kUtf16Be ? PageEncoding::kUtf8 : decoded;
    // Kept so that a caller can tell a page read as windows-1252 for want of a decoder from one
    // that asked for it.
    if (!Decoded(encoding)) page.undecoded_label = *label;
  }
  // A starting size, not a limit: a windows-1252 byte such as 0x80 takes three bytes as UTF-8, so
  // the text can outgrow it.
  page.text.reserve(bytes.size());
  switch (page.encoding) {
    case PageEncoding::kUtf8: DecodeUtf8Page(bytes, page.text); break;
    case PageEncoding::kWindows1252: DecodeWindows1252Page(bytes, page.text); break;
    case PageEncoding::kUtf16Le: DecodeUtf16Page(bytes, true, page.text); break;
    case PageEncoding::kUtf16Be: DecodeUtf16Page(bytes, false, page.text); break;
  }
  return page;
}

}  // namespace launcher_pack::page_check
