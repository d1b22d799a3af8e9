// The HTML tokenizer, state by state as a browser tokenizes a page: decoded text in, each
// token handed to a sink as it ends, and no tree. What the sink does with a start tag can
// switch the tokenizer's state (raw text after <script>, CDATA only in foreign content), as
// a browser's tree builder does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher_pack::page_check {

struct HtmlAttribute {
  std::string name;       // in lower case
  std::string value;      // character references decoded
  std::int64_t line = 0;  // where the value starts; where the name ends when it has none
};

struct HtmlTag {
  std::string name;                       // in lower case
  std::vector<HtmlAttribute> attributes;  // in order; of two with one name, the first only
  bool self_closing = false;
  bool dropped_duplicate = false;  // the parse error of a second attribute with one name
  std::int64_t line = 0;  // of its '<'

  const HtmlAttribute* Find(std::string_view attribute_name) const;
};

struct HtmlDoctype {
  std::optional<std::string> name;  // in lower case
  std::optional<std::string> public_id;
  std::optional<std::string> system_id;
  bool force_quirks = false;
};

// The states a tree builder switches the tokenizer to, after the start tag that calls for it.
enum class TextState : std::uint8_t { kData, kRcdata, kRawText, kScriptData, kPlainText };

class HtmlTokenSink {
 public:
  virtual void StartTag(const HtmlTag& tag) = 0;
  virtual void EndTag(const HtmlTag& tag) = 0;
  // A run of characters between two other tokens, with the line of its first.
  virtual void Text(std::string_view text, std::int64_t line) = 0;
  virtual void Comment(std::string_view /*text*/, std::int64_t /*line*/) {}
  virtual void Doctype(const HtmlDoctype& /*doctype*/) {}

 protected:
  ~HtmlTokenSink() = default;
};

// The code points a named character reference stands for, by its name with its ';' where it
// has one ("amp;", "amp"); none for a name not in the table.
std::optional<std::u32string> NamedReference(std::string_view name);

// What a numeric character reference to `code_point` gives: U+FFFD for 0, a surrogate or
// past U+10FFFF, windows-1252's character for 0x80-0x9F, else the code point.
char32_t NumericReference(std::uint32_t code_point);

class HtmlTokenizer {
 public:
  // `text` is valid UTF-8 whose line breaks are each one LF, as a decoded page is.
  explicit HtmlTokenizer(std::string_view text) : text_(text) {}
  HtmlTokenizer(const HtmlTokenizer&) = delete;
  HtmlTokenizer& operator=(const HtmlTokenizer&) = delete;

  // Tokenizes the whole text into `sink`, up to and including its end.
  void Run(HtmlTokenSink& sink);

  // For the sink, during StartTag: the state the text after this tag is read in.
  void SwitchTo(TextState state);
  // For the sink: whether <![CDATA[ opens a CDATA section (in foreign content) or a bogus
  // comment (in HTML content).
  void AllowCdata(bool allowed) { cdata_allowed_ = allowed; }

  enum class State : std::uint8_t;

 private:
  std::int64_t LineAt(std::size_t position);
  void AppendCharacterReference(std::string& out, bool in_attribute);
  void FlushText();
  void StartAttribute();
  void CommitAttribute();
  void EmitTag();
  void EmitComment();
  void EmitDoctype();
  bool IsAppropriateEndTag() const { return end_tag_name_ == last_start_tag_; }
  bool Next(std::string_view word, bool any_case);

  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t line_position_ = 0;  // lines counted up to here
  std::int64_t line_ = 1;
  HtmlTokenSink* sink_ = nullptr;
  State state_{};
  bool cdata_allowed_ = false;

  std::string text_run_;
  std::size_t text_start_ = 0;
  bool is_end_tag_ = false;
  HtmlTag tag_;
  std::string attribute_name_;
  std::string attribute_value_;
  std::size_t attribute_value_start_ = 0;
  bool has_attribute_ = false;
  std::string last_start_tag_;
  std::string end_tag_name_;  // the temporary buffer of the raw-text end tag states
  std::string comment_;
  std::size_t token_start_ = 0;
  HtmlDoctype doctype_;
};

}  // namespace launcher_pack::page_check
