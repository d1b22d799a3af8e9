/*
 * Runs over a style sheet once and records the address of each reference with its line. Run looks
 * at the next character and hands over to the reader for a comment, string or name; each reader
 * leaves `at_` just past what it consumed. `after_import_` carries the one piece of context
 * between tokens: it is set by the `import` at-keyword, survives spaces and comments, and is
 * cleared by any other token. With it set, a string is a reference by itself; a `url(` is one
 * anywhere.
 */
#include "style_sheet.h"

#include <utf8cpp/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

namespace launcher_pack::page_check {
namespace {

bool IsNameChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c >= 0x80;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// An escape's code point as a style sheet's reader takes it: NUL, surrogates and code points
// past U+10FFFF become U+FFFD.
void AppendUtf8(std::string& out, std::uint32_t code) {
  // `utf8::append` throws on a code point that is not valid, so the replacement has to come first.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  utf8::append(code, std::back_inserter(out));
}

// Good for one Run, which moves the references out. It holds a view of the text, which must
// outlive it.
class Tokenizer {
 public:
  Tokenizer(std::string_view css, std::int64_t first_line) : css_(css), line_(first_line) {}

  std::vector<StyleReference> Run() {
    while (at_ < css_.size()) {
      const char c = css_[at_];
      if (c == '/' && Peek(1) == '*') {
        SkipComment();
      } else if (c == '"' || c == '\'') {
        // ReadString consults `after_import_` to decide whether to record the string, so the flag
        // is cleared only afterwards.
        ReadString();
        after_import_ = false;
      } else if (c == '@') {
        ++at_;
        after_import_ = ReadName() == "import";
      } else if (IsNameChar(static_cast<unsigned char>(c)) || (c == '\\' && Peek(1) != '\n')) {
        // Taken before the name is read, since a newline that ends a hex escape moves `line_` on.
        const std::int64_t line = line_;
        // The name comes back decoded and whole: `\75rl(` is a `url(`, as 0x75 is 'u', and
        // `myurl(` is not.
        const std::string name = ReadName();
        if (at_ < css_.size() && css_[at_] == '(' && Lowered(name) == "url") {
          ++at_;
          ReadUrl(line);
        }
        after_import_ = false;
      } else {
        if (!IsSpace(c)) after_import_ = false;
        Advance();
      }
    }
    return std::move(references_);
  }

 private:
  // NUL past the end, so callers can compare without a bounds test of their own.
  char Peek(std::size_t ahead) const { return at_ + ahead < css_.size() ? css_[at_ + ahead] : '\0'; }

  void Advance() {
    // Any character that may be a newline has to be passed through here; a bare `++at_` is only
    // for those known not to be one.
    if (css_[at_] == '\n') ++line_;
    ++at_;
  }

  static std::string Lowered(std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }

  void SkipComment() {
    at_ += 2;
    while (at_ < css_.size() && !(css_[at_] == '*' && Peek(1) == '/')) Advance();
    // Clamped, because an unclosed comment leaves `at_` at the end already.
    at_ = std::min(at_ + 2, css_.size());
  }

  // After a backslash: a hex escape with one optional space after it, or the next character.
  void ReadEscape(std::string& out) {
    ++at_;
    if (at_ >= css_.size()) return;
    if (IsHex(css_[at_])) {
      std::uint32_t code = 0;
      // Six digits at most. In `\26 B` the space ends the escape and is dropped, giving "&B",
      // whereas `\26B` is the single code point U+026B.
      for (int digits = 0; digits < 6 && at_ < css_.size() && IsHex(css_[at_]); ++digits, ++at_) {
        const char h = css_[at_];
        // `| 0x20` turns a capital into its small letter, so 'F' and 'f' both give 15.
        code = code * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
      }
      if (at_ < css_.size() && IsSpace(css_[at_])) Advance();
      AppendUtf8(out, code);
      return;
    }
    // One byte only; the remaining bytes of a multi-byte character are picked up by the caller's
    // loop as ordinary ones.
    out += css_[at_];
    Advance();
  }

  std::string ReadName() {
    std::string name;
    while (at_ < css_.size()) {
      const char c = css_[at_];
      if (c == '\\' && Peek(1) != '\n') {
        ReadEscape(name);
      } else if (IsNameChar(static_cast<unsigned char>(c))) {
        name += c;
        ++at_;
      } else {
        break;
      }
    }
    return name;
  }

  std::string ReadString() {
    const std::int64_t line = line_;
    const char quote = css_[at_++];
    std::string text;
    while (at_ < css_.size() && css_[at_] != quote) {
      if (css_[at_] == '\n') break;  // a bad string: it ends at the line's end
      if (css_[at_] == '\\') {
        if (Peek(1) == '\n') {
          // An escaped newline continues the string on the next line and adds nothing to the text;
          // Advance takes the newline so that it is counted.
          at_ += 1;
          Advance();
          continue;
        }
        ReadEscape(text);
        continue;
      }
      text += css_[at_++];
    }
    // A string cut off by a newline leaves that newline in place for Run to count.
    if (at_ < css_.size() && css_[at_] == quote) ++at_;
    // The `@import "a.css"` form. For a quoted `url(` the flag is off here and ReadUrl records the
    // text.
    if (after_import_) references_.push_back({text, line});
    return text;
  }

  // After "url(": a quoted string, or an unquoted URL up to ')'.
  void ReadUrl(std::int64_t line) {
    while (at_ < css_.size() && IsSpace(css_[at_])) Advance();
    if (at_ < css_.size() && (css_[at_] == '"' || css_[at_] == '\'')) {
      const bool was_import = after_import_;
      // Off while the string is read; otherwise `@import url("a.css")` would be recorded twice,
      // once by ReadString and once below.
      after_import_ = false;
      // The line of the quote, which may be below the line of `url(`; an unquoted address gets the
      // line of the `url` word.
      const std::int64_t string_line = line_;
      std::string text = ReadString();
      references_.push_back({std::move(text), string_line});
      after_import_ = was_import;
      while (at_ < css_.size() && css_[at_] != ')') Advance();
      if (at_ < css_.size()) ++at_;
      return;
    }
    std::string text;
    while (at_ < css_.size() && css_[at_] != ')') {
      if (css_[at_] == '\\') {
        ReadEscape(text);
        continue;
      }
      if (IsSpace(css_[at_])) {
        Advance();
        continue;
      }
      text += css_[at_++];
    }
    if (at_ < css_.size()) ++at_;
    references_.push_back({std::move(text), line});
  }

  std::string_view css_;
  std::size_t at_ = 0;
  std::int64_t line_;
  bool after_import_ = false;
  std::vector<StyleReference> references_;
};

}  // namespace

std::vector<StyleReference> StyleSheetReferences(std::string_view css, std::int64_t first_line) {
  return Tokenizer(css, first_line).Run();
}

}  // namespace launcher_pack::page_check
