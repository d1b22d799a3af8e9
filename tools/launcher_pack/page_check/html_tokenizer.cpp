/*
 * Cuts a decoded page into tags, runs of text, comments and doctypes with the state machine of the
 * HTML Standard. Run loops over a switch on state_ and hands each finished token to the sink from
 * inside the loop, so a sink's StartTag may change how the very next byte is read. Text gathers in
 * text_run_ across character references, CDATA sections and stray '<' signs, and is flushed before
 * another token goes out, which keeps the page's order. Positions noted on the way, such as
 * token_start_, are turned into line numbers by LineAt.
 */
#include "html_tokenizer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "page_encoding.h"
#include "utf8.h"

namespace launcher_pack::page_check {

// The states carry the Standard's names. Its character reference states have no entry, because
// AppendCharacterReference does their work in one call and leaves state_ as it was.
enum class HtmlTokenizer::State : std::uint8_t {
  kData,
  kRcdata,
  kRawText,
  kScriptData,
  kPlainText,
  kTagOpen,
  kEndTagOpen,
  kTagName,
  kRcdataLessThan,
  kRcdataEndTagOpen,
  kRcdataEndTagName,
  kRawTextLessThan,
  kRawTextEndTagOpen,
  kRawTextEndTagName,
  kScriptDataLessThan,
  kScriptDataEndTagOpen,
  kScriptDataEndTagName,
  kScriptDataEscapeStart,
  kScriptDataEscapeStartDash,
  kScriptDataEscaped,
  kScriptDataEscapedDash,
  kScriptDataEscapedDashDash,
  kScriptDataEscapedLessThan,
  kScriptDataEscapedEndTagOpen,
  kScriptDataEscapedEndTagName,
  kScriptDataDoubleEscapeStart,
  kScriptDataDoubleEscaped,
  kScriptDataDoubleEscapedDash,
  kScriptDataDoubleEscapedDashDash,
  kScriptDataDoubleEscapedLessThan,
  kScriptDataDoubleEscapeEnd,
  kBeforeAttributeName,
  kAttributeName,
  kAfterAttributeName,
  kBeforeAttributeValue,
  kAttributeValueDoubleQuoted,
  kAttributeValueSingleQuoted,
  kAttributeValueUnquoted,
  kAfterAttributeValueQuoted,
  kSelfClosingStartTag,
  kBogusComment,
  kMarkupDeclarationOpen,
  kCommentStart,
  kCommentStartDash,
  kComment,
  kCommentLessThan,
  kCommentLessThanBang,
  kCommentLessThanBangDash,
  kCommentLessThanBangDashDash,
  kCommentEndDash,
  kCommentEnd,
  kCommentEndBang,
  kDoctype,
  kBeforeDoctypeName,
  kDoctypeName,
  kAfterDoctypeName,
  kAfterDoctypePublicKeyword,
  kBeforeDoctypePublicIdentifier,
  kDoctypePublicIdentifierDoubleQuoted,
  kDoctypePublicIdentifierSingleQuoted,
  kAfterDoctypePublicIdentifier,
  kBetweenDoctypePublicAndSystemIdentifiers,
  kAfterDoctypeSystemKeyword,
  kBeforeDoctypeSystemIdentifier,
  kDoctypeSystemIdentifierDoubleQuoted,
  kDoctypeSystemIdentifierSingleQuoted,
  kAfterDoctypeSystemIdentifier,
  kBogusDoctype,
  kCdataSection,
  kCdataSectionBracket,
  kCdataSectionEnd,
};

namespace {

// One named reference. The name has no '&' but does include its ';', so a legacy name that also
// works without one needs a row of its own. `second` is 0 when the reference gives a single code
// point.
struct NamedReferenceRow {
  std::string_view name;
  char32_t first;
  char32_t second;
};

// Must be sorted by name, byte by byte: both lookups are binary searches and would miss names in a
// table out of order.
constexpr NamedReferenceRow kNamedReferences[] = {
#include "named_references.inc"
};

// Stands for the end of the text. Bytes are widened through unsigned char to 0..255, so none of
// them can equal it.
constexpr int kEnd = -1;
// U+FFFD in UTF-8, put in place of a NUL in most states.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool IsAsciiAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(int c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlphanumeric(int c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }
bool IsAsciiHexDigit(int c) { return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Tab, LF, FF and space: CR never reaches the tokenizer.
bool IsWhitespace(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
// Changes ASCII capitals only; other bytes, including those of UTF-8 sequences, come back as they
// were.
char Lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// The longest name in the table that the text at `text` starts with: its row, or none. The
// rows sharing a prefix are a range of the sorted table, narrowed a character at a time.
const NamedReferenceRow* LongestNamedReference(std::string_view text) {
  // For "notit;" the range shrinks to names starting with "n", "no", "not", and the row "not" is
  // noted as found. "noti" still leaves "notin;", "notit" leaves nothing, so the loop ends and
  // "not" is the answer.
  const NamedReferenceRow* low = std::begin(kNamedReferences);
  const NamedReferenceRow* high = std::end(kNamedReferences);
  const NamedReferenceRow* found = nullptr;
  for (std::size_t at = 0; at < text.size() && low != high; ++at) {
    // A byte outside ASCII matches no name, so the range becomes empty and the search stops there.
    const char c = text[at];
    // Within the range every name has the same first `at` characters; those no longer than
    // that sort first.
    low = std::partition_point(low, high, [&](const NamedReferenceRow& row) {
      return row.name.size() <= at || row.name[at] < c;
    });
    // Reads name[at] without a length check: the step before has moved `low` past the names that
    // are too short.
    high = std::partition_point(low, high, [&](const NamedReferenceRow& row) { return row.name[at] == c; });
    // A name that ends exactly here sorts first in the range, so looking at `low` is enough. A
    // longer match found later replaces it.
    if (low != high && low->name.size() == at + 1) found = low;
  }
  return found;
}

void AppendCodePoint(std::string& out, char32_t code_point) { AppendUtf8(out, code_point); }

}  // namespace

// Wants the whole name as the table spells it, ';' included, unlike the search above, which takes
// the longest name a text begins with.
std::optional<std::u32string> NamedReference(std::string_view name) {
  const auto* found = std::lower_bound(std::begin(kNamedReferences), std::end(kNamedReferences), name,
                                       [](const NamedReferenceRow& row, std::string_view wanted) { return row.name < wanted; });
  if (found == std::end(kNamedReferences) || found->name != name) return std::nullopt;
  std::u32string code_points(1, found->first);
  if (found->second != 0) code_points += found->second;
  return code_points;
}

char32_t NumericReference(std::uint32_t code_point) {
  // Zero, values past the last code point and surrogates have no character of their own to give,
  // so they become U+FFFD.
  if (code_point == 0 || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return kReplacementCharacter;
  }
  // References to the C1 control range are read as Windows-1252 bytes, as browsers do: &#128;
  // gives the euro sign, not U+0080.
  if (code_point >= 0x80 && code_point <= 0x9F) return Windows1252Character(static_cast<unsigned char>(code_point));
  return code_point;
}

// A linear search for an exact match. Names in tags are stored in lower case, so a name with
// capitals finds nothing.
const HtmlAttribute* HtmlTag::Find(std::string_view attribute_name) const {
  for (const HtmlAttribute& attribute : attributes) {
    if (attribute.name == attribute_name) return &attribute;
  }
  return nullptr;
}

// Meant to be called by the sink during StartTag. EmitTag has set state_ to data just before, so
// the value chosen here is the one the next byte is read in.
void HtmlTokenizer::SwitchTo(TextState state) {
  switch (state) {
    case TextState::kData: state_ = State::kData; break;
    case TextState::kRcdata: state_ = State::kRcdata; break;
    case TextState::kRawText: state_ = State::kRawText; break;
    case TextState::kScriptData: state_ = State::kScriptData; break;
    case TextState::kPlainText: state_ = State::kPlainText; break;
  }
}

// Counts line breaks just between the last position asked for and this one, forwards or backwards,
// so a long page is not counted from its start for each token. line_ and line_position_ must
// change together, or later answers drift.
std::int64_t HtmlTokenizer::LineAt(std::size_t position) {
  // Keeps both ranges below inside the text.
  position = std::min(position, text_.size());
  if (position >= line_position_) {
    line_ += std::count(text_.begin() + static_cast<std::ptrdiff_t>(line_position_),
                        text_.begin() + static_cast<std::ptrdiff_t>(position), '\n');
  } else {
    line_ -= std::count(text_.begin() + static_cast<std::ptrdiff_t>(position),
                        text_.begin() + static_cast<std::ptrdiff_t>(line_position_), '\n');
  }
  line_position_ = position;
  return line_;
}

// Moves past `word` only when all of it matches; otherwise position_ stays, so the caller can try
// another word. With any_case the word itself must be in lower case, since only the text's side is
// lowered.
bool HtmlTokenizer::Next(std::string_view word, bool any_case) {
  if (text_.size() - position_ < word.size()) return false;
  for (std::size_t at = 0; at < word.size(); ++at) {
    const char c = text_[position_ + at];
    if (any_case ? Lower(c) != word[at] : c != word[at]) return false;
  }
  position_ += word.size();
  return true;
}

// The character reference state and the states it leads to, from just after the '&': what
// the reference gives appended to `out` and the position past what it consumed. Where no
// reference is made, the '&' alone is appended and the characters after it are read again
// in the state that was left, which gives what the Standard's flushing and ambiguous
// ampersand state give.
void HtmlTokenizer::AppendCharacterReference(std::string& out, bool in_attribute) {
  const std::string_view rest = text_.substr(position_);
  if (!rest.empty() && IsAsciiAlphanumeric(rest.front())) {
    // The search ends at the longest name anyway; the cut merely bounds how much text it is given,
    // and the names are far shorter than 64 characters.
    const NamedReferenceRow* row = LongestNamedReference(rest.substr(0, 64));
    if (row == nullptr) {
      out += '&';
      return;
    }
    const std::size_t after = row->name.size();
    // In an attribute, a legacy name without ';' that runs on into letters, digits or '=' is
    // text: "?a=1&copy=2" keeps its "&copy".
    if (in_attribute && row->name.back() != ';' && after < rest.size() &&
        (rest[after] == '=' || IsAsciiAlphanumeric(rest[after]))) {
      out += '&';
      return;
    }
    AppendCodePoint(out, row->first);
    if (row->second != 0) AppendCodePoint(out, row->second);
    // Moves past the name alone, not the whole run of letters: after "&notit;" matched "not",
    // "it;" is read again as ordinary text.
    position_ += after;
    return;
  }
  if (rest.empty() || rest.front() != '#') {
    out += '&';
    return;
  }
  // Index 0 is the '#'. For "#x41;" the 'x' moves `at` to 2, the digits give 4 * 16 + 1 = 65, the
  // ';' is taken, and 'A' is appended with position_ moved on by 5.
  std::size_t at = 1;
  const bool hexadecimal = at < rest.size() && (rest[at] == 'x' || rest[at] == 'X');
  if (hexadecimal) ++at;
  const std::size_t digits_start = at;
  std::uint32_t value = 0;
  while (at < rest.size() && (hexadecimal ? IsAsciiHexDigit(rest[at]) : IsAsciiDigit(rest[at]))) {
    const int c = rest[at];
    // Turns 'b' or 'B' into 11. The digit is added to a value of at most 0x110000, and 0x110000 *
    // 16 + 15 is 0x110000F, well within 32 bits.
    const std::uint32_t digit = IsAsciiDigit(c) ? c - '0' : (Lower(c) - 'a' + 10);
    // Past U+10FFFF every value gives the same; staying there keeps it from overflowing.
    value = std::min<std::uint32_t>(value * (hexadecimal ? 16 : 10) + digit, 0x110000);
    ++at;
  }
  if (at == digits_start) {  // absence of digits: nothing is a reference
    out += '&';
    return;
  }
  // The ';' is optional: "&#65 " gives 'A' and leaves the space to be read.
  if (at < rest.size() && rest[at] == ';') ++at;
  AppendCodePoint(out, NumericReference(value));
  position_ += at;
}

// The sink gets a view of text_run_, which is cleared right after, so it has to copy what it wants
// to keep. An empty run sends nothing, and the sink is not called with empty text.
void HtmlTokenizer::FlushText() {
  if (text_run_.empty()) return;
  sink_->Text(text_run_, LineAt(text_start_));
  text_run_.clear();
}

void HtmlTokenizer::StartAttribute() {
  // The previous attribute is stored only now or in EmitTag, since its value may come long after
  // its name.
  CommitAttribute();
  has_attribute_ = true;
  attribute_name_.clear();
  attribute_value_.clear();
  attribute_value_start_ = 0;
}

void HtmlTokenizer::CommitAttribute() {
  // Lets EmitTag and StartAttribute call this without knowing whether an attribute is under way.
  if (!has_attribute_) return;
  has_attribute_ = false;
  // The first of two attributes with one name is the one kept. A tag rarely has many: a
  // set only when it does, so a tag of a million attributes is not a million scans.
  const std::vector<HtmlAttribute>& attributes = tag_.attributes;
  bool duplicate = false;
  if (attributes.size() < 32) {
    duplicate = std::any_of(attributes.begin(), attributes.end(),
                            [&](const HtmlAttribute& attribute) { return attribute.name == attribute_name_; });
  } else {
    thread_local std::unordered_set<std::string> names;
    // At exactly 32 stored attributes the set is filled afresh from this tag, which clears the
    // names of an earlier one. From then on each insert records the name and tells in one step
    // whether it was there.
    if (attributes.size() == 32) {
      names.clear();
      for (const HtmlAttribute& attribute : attributes) names.insert(attribute.name);
    }
    duplicate = !names.insert(attribute_name_).second;
  }
  // The tag remembers that something was dropped, but not the name or value.
  if (duplicate) {
    tag_.dropped_duplicate = true;
    return;
  }
  // The line is where the value starts, not the name, which matters when a tag is spread over
  // several lines.
  tag_.attributes.push_back({attribute_name_, attribute_value_, LineAt(attribute_value_start_)});
}

void HtmlTokenizer::EmitTag() {
  // Text before the tag goes out first. The order further down matters too: the last attribute is
  // stored before the sink sees the tag, and state_ is set before the call so that a SwitchTo made
  // in it is not overwritten.
  FlushText();
  tag_.line = LineAt(token_start_);
  CommitAttribute();
  state_ = State::kData;
  if (is_end_tag_) {
    sink_->EndTag(tag_);
  } else {
    // Taken from start tags alone. By the Standard, raw text ends at an end tag with the name of
    // the last start tag, so </b> inside a script stays text.
    last_start_tag_ = tag_.name;
    sink_->StartTag(tag_);
  }
}

// Used for real comments and for bogus ones such as "<?xml ...>"; callers set or keep state_
// themselves.
void HtmlTokenizer::EmitComment() {
  FlushText();
  sink_->Comment(comment_, LineAt(token_start_));
}

void HtmlTokenizer::EmitDoctype() {
  FlushText();
  sink_->Doctype(doctype_);
}

// Reads the whole text in one call and returns only at its end, through the kEnd branch of a
// state. Those branches flush the text run first, so text before an unfinished token is not lost.
void HtmlTokenizer::Run(HtmlTokenSink& sink) {
  sink_ = &sink;
  // The text of a state that only appends characters, up to the next that matters, at once.
  const auto take_text_until = [&](std::string_view stops) {
    // Called after the current byte has been taken, hence position_ - 1 throughout. The byte is
    // known not to be a stop, so at least one byte is appended and the loop moves on.
    if (text_run_.empty()) text_start_ = position_ - 1;
    const std::size_t end = text_.find_first_of(stops, position_ - 1);
    const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
    text_run_.append(text_.substr(position_ - 1, stop - (position_ - 1)));
    position_ = stop;
  };
  // Characters for the text run; `from` is where the first of them stood in the text.
  const auto emit_from = [&](std::size_t from, std::string_view characters) {
    // The start is noted only for the first characters of a run; later pieces join it and keep its
    // line.
    if (text_run_.empty()) text_start_ = from;
    text_run_ += characters;
  };
  const auto emit = [&](std::string_view characters) { emit_from(position_ - 1, characters); };
  const auto start_tag_token = [&](bool end_tag) {
    is_end_tag_ = end_tag;
    // Clears the one tag object that is used for every tag, so a reference the sink received for
    // an earlier tag now shows this one.
    tag_.name.clear();
    tag_.attributes.clear();
    tag_.self_closing = false;
    tag_.dropped_duplicate = false;
    has_attribute_ = false;
  };
  const auto new_doctype = [&] { doctype_ = HtmlDoctype{}; };
  // The length is given because a NUL would otherwise end the literal at once and leave an empty
  // view.
  static constexpr std::string_view kNul("\0", 1);

  for (;;) {
    // The cast keeps bytes from 0x80 up from turning negative and being taken for the end.
    const int c = position_ < text_.size() ? static_cast<unsigned char>(text_[position_]) : kEnd;
    if (c != kEnd) ++position_;
    // Gives the byte back so that the new state reads it again. At the end nothing was taken, so
    // nothing is given back and the new state meets kEnd too.
    const auto reconsume = [&](State state) {
      if (c != kEnd) --position_;
      state_ = state;
    };
    // The end tag states of RCDATA, raw text and script data, which share everything but
    // the state that they fall back to.
    const auto end_tag_name = [&](State fallback) {
      // The name counts as an end tag only if it fits the open element; otherwise each of these
      // characters falls to the last branch and all of it becomes text.
      if (IsWhitespace(c) && IsAppropriateEndTag()) {
        state_ = State::kBeforeAttributeName;
      } else if (c == '/' && IsAppropriateEndTag()) {
        state_ = State::kSelfClosingStartTag;
      } else if (c == '>' && IsAppropriateEndTag()) {
        EmitTag();
      } else if (IsAsciiAlpha(c)) {
        tag_.name += Lower(c);
        end_tag_name_ += Lower(c);
      } else {
        emit_from(token_start_, "</");
        // Taken from the page, not from end_tag_name_, which is lowered. Lowering keeps the
        // length, so its size tells how many bytes to copy: for "</SCR1" in a script the text gets
        // "</", then "SCR", and '1' is read again.
        emit(end_tag_name_.empty() ? std::string_view() : std::string_view(text_.data() + token_start_ + 2, end_tag_name_.size()));
        reconsume(fallback);
      }
    };
    // A letter after "</" may begin the awaited end tag, so the text is held back until the name
    // is complete. Anything else makes "</" plain text at once.
    const auto end_tag_open = [&](State name_state, State fallback) {
      if (IsAsciiAlpha(c)) {
        start_tag_token(true);
        end_tag_name_.clear();
        reconsume(name_state);
      } else {
        emit_from(token_start_, "</");
        reconsume(fallback);
      }
    };

    switch (state_) {
      case State::kData:
        if (c == '&') {
          // A reference can be the first thing in a run, and AppendCharacterReference does not set
          // the start itself.
          if (text_run_.empty()) text_start_ = position_ - 1;
          AppendCharacterReference(text_run_, false);
        } else if (c == '<') {
          // Remembered for the tag's line, and as the place of the '<' should it turn out to be
          // text.
          token_start_ = position_ - 1;
          state_ = State::kTagOpen;
        } else if (c == kEnd) {
          FlushText();
          return;
        } else if (c == 0) {
          emit(kNul);  // the tree builder drops it
        } else {
          // Three stops with the NUL among them, hence the explicit length.
          take_text_until(std::string_view("&<\0", 3));
        }
        break;
      case State::kRcdata:
        if (c == '&') {
          if (text_run_.empty()) text_start_ = position_ - 1;
          AppendCharacterReference(text_run_, false);
        } else if (c == '<') {
          token_start_ = position_ - 1;
          state_ = State::kRcdataLessThan;
        } else if (c == kEnd) {
          FlushText();
          return;
        } else if (c == 0) {
          emit(kReplacement);
        } else {
          take_text_until(std::string_view("&<\0", 3));
        }
        break;
      // Neither state looks at '&', so "a && b" in a script stays as it is. They differ in the
      // state after '<', because only script data knows the "<!--" escapes.
      case State::kRawText:
      case State::kScriptData:
        if (c == '<') {
          token_start_ = position_ - 1;
          state_ = state_ == State::kRawText ? State::kRawTextLessThan : State::kScriptDataLessThan;
        } else if (c == kEnd) {
          FlushText();
          return;
        } else if (c == 0) {
          emit(kReplacement);
        } else {
          take_text_until(std::string_view("<\0", 2));
        }
        break;
      // No '<' is looked for, so nothing after a plaintext start tag can end this state but the
      // end of the page.
      case State::kPlainText:
        if (c == kEnd) {
          FlushText();
          return;
        } else if (c == 0) {
          emit(kReplacement);
        } else {
          take_text_until(kNul);
        }
        break;
      case State::kTagOpen:
        if (c == '!') {
          state_ = State::kMarkupDeclarationOpen;
        } else if (c == '/') {
          state_ = State::kEndTagOpen;
        } else if (IsAsciiAlpha(c)) {
          // The letter is read again by kTagName, which lowers it and makes it the first of the
          // name.
          start_tag_token(false);
          reconsume(State::kTagName);
        } else if (c == '?') {
          comment_.clear();
          reconsume(State::kBogusComment);
        } else {
          // A '<' before anything else is text: "a < b" stays one run, with no flush in between.
          emit_from(token_start_, "<");
          reconsume(State::kData);
        }
        break;
      case State::kEndTagOpen:
        if (IsAsciiAlpha(c)) {
          start_tag_token(true);
          reconsume(State::kTagName);
        } else if (c == '>') {
          state_ = State::kData;  // "</>" is nothing
        } else if (c == kEnd) {
          emit_from(token_start_, "</");
          reconsume(State::kData);
        } else {
          // "</" before something other than a letter, such as "</ div>", becomes a comment
          // holding the rest up to '>'.
          comment_.clear();
          reconsume(State::kBogusComment);
        }
        break;
      case State::kTagName:
        if (IsWhitespace(c)) {
          state_ = State::kBeforeAttributeName;
        } else if (c == '/') {
          state_ = State::kSelfClosingStartTag;
        } else if (c == '>') {
          EmitTag();
        } else if (c == 0) {
          tag_.name += kReplacement;
        } else if (c == kEnd) {
          FlushText();
          return;  // a tag cut short by the end is no tag
        } else {
          tag_.name += Lower(c);
        }
        break;
      // The '<' is held back until the next byte shows whether an end tag may follow; in "a < b"
      // within a title it goes back into the text.
      case State::kRcdataLessThan:
        if (c == '/') {
          end_tag_name_.clear();
          state_ = State::kRcdataEndTagOpen;
        } else {
          emit_from(token_start_, "<");
          reconsume(State::kRcdata);
        }
        break;
      case State::kRcdataEndTagOpen:
        end_tag_open(State::kRcdataEndTagName, State::kRcdata);
        break;
      case State::kRcdataEndTagName:
        end_tag_name(State::kRcdata);
        break;
      case State::kRawTextLessThan:
        if (c == '/') {
          end_tag_name_.clear();
          state_ = State::kRawTextEndTagOpen;
        } else {
          emit_from(token_start_, "<");
          reconsume(State::kRawText);
        }
        break;
      case State::kRawTextEndTagOpen:
        end_tag_open(State::kRawTextEndTagName, State::kRawText);
        break;
      case State::kRawTextEndTagName:
        end_tag_name(State::kRawText);
        break;
      case State::kScriptDataLessThan:
        if (c == '/') {
          end_tag_name_.clear();
          state_ = State::kScriptDataEndTagOpen;
        } else if (c == '!') {
          // "<!" is surely text here, so it is sent at once. Two dashes after it lead to the
          // escaped states, where "<script" inside the comment changes what ends the script.
          emit_from(token_start_, "<!");
          state_ = State::kScriptDataEscapeStart;
        } else {
          emit_from(token_start_, "<");
          reconsume(State::kScriptData);
        }
        break;
      case State::kScriptDataEndTagOpen:
        end_tag_open(State::kScriptDataEndTagName, State::kScriptData);
        break;
      case State::kScriptDataEndTagName:
        end_tag_name(State::kScriptData);
        break;
      // Either dash missing after "<!" means no escape: the text sent so far stands and the byte
      // is read as plain script data.
      case State::kScriptDataEscapeStart:
        if (c == '-') {
          emit("-");
          state_ = State::kScriptDataEscapeStartDash;
        } else {
          reconsume(State::kScriptData);
        }
        break;
      case State::kScriptDataEscapeStartDash:
        if (c == '-') {
          emit("-");
          // Goes straight to the state after two dashes, so "<!-->" leaves the escape again at its
          // '>'.
          state_ = State::kScriptDataEscapedDashDash;
        } else {
          reconsume(State::kScriptData);
        }
        break;
      // Still text of the script, but "<" is treated differently: "</script>" ends the script, and
      // "<script" leads to the double escaped states, where it does not.
      case State::kScriptDataEscaped:
        if (c == '-') {
          emit("-");
          state_ = State::kScriptDataEscapedDash;
        } else if (c == '<') {
          token_start_ = position_ - 1;
          state_ = State::kScriptDataEscapedLessThan;
        } else if (c == 0) {
          emit(kReplacement);
        } else if (c == kEnd) {
          FlushText();
          return;
        } else {
          take_text_until(std::string_view("-<\0", 3));
        }
        break;
      // The two states differ only at '>': after two or more dashes it ends the escape, after one
      // it is plain text. A further dash keeps the second state, so "--->" ends it too.
      case State::kScriptDataEscapedDash:
      case State::kScriptDataEscapedDashDash:
        if (c == '-') {
          emit("-");
          state_ = State::kScriptDataEscapedDashDash;
        } else if (c == '<') {
          token_start_ = position_ - 1;
          state_ = State::kScriptDataEscapedLessThan;
        } else if (c == '>' && state_ == State::kScriptDataEscapedDashDash) {
          emit(">");
          state_ = State::kScriptData;
        } else if (c == 0) {
          emit(kReplacement);
          state_ = State::kScriptDataEscaped;
        } else if (c == kEnd) {
          FlushText();
          return;
        } else {
          emit(std::string_view(text_.data() + position_ - 1, 1));
          state_ = State::kScriptDataEscaped;
        }
        break;
      case State::kScriptDataEscapedLessThan:
        if (c == '/') {
          end_tag_name_.clear();
          state_ = State::kScriptDataEscapedEndTagOpen;
        } else if (IsAsciiAlpha(c)) {
          // Here end_tag_name_ gathers the name after a '<' that opens, not an end tag, to compare
          // it with "script".
          end_tag_name_.clear();
          emit_from(token_start_, "<");
          reconsume(State::kScriptDataDoubleEscapeStart);
        } else {
          emit_from(token_start_, "<");
          reconsume(State::kScriptDataEscaped);
        }
        break;
      case State::kScriptDataEscapedEndTagOpen:
        end_tag_open(State::kScriptDataEscapedEndTagName, State::kScriptDataEscaped);
        break;
      case State::kScriptDataEscapedEndTagName:
        end_tag_name(State::kScriptDataEscaped);
        break;
      // Both states read a name and compare it with "script"; they differ in direction. In
      // "<!--<script></script>--></script>" the first name enters the double escape, the second
      // leaves it, and the last </script> ends the element.
      case State::kScriptDataDoubleEscapeStart:
      case State::kScriptDataDoubleEscapeEnd: {
        const bool starting = state_ == State::kScriptDataDoubleEscapeStart;
        if (IsWhitespace(c) || c == '/' || c == '>') {
          emit(std::string_view(text_.data() + position_ - 1, 1));
          // The name must be exactly "script", ended by a blank, '/' or '>'; "scripts" leaves
          // things in the state they came from.
          if (end_tag_name_ == "script") {
            state_ = starting ? State::kScriptDataDoubleEscaped : State::kScriptDataEscaped;
          } else {
            state_ = starting ? State::kScriptDataEscaped : State::kScriptDataDoubleEscaped;
          }
        } else if (IsAsciiAlpha(c)) {
          end_tag_name_ += Lower(c);
          emit(std::string_view(text_.data() + position_ - 1, 1));
        } else {
          reconsume(starting ? State::kScriptDataEscaped : State::kScriptDataDoubleEscaped);
        }
        break;
      }
      // No end tag is recognised here. A "</script" brings the reader back to the escaped state
      // and is itself part of the text.
      case State::kScriptDataDoubleEscaped:
        if (c == '-') {
          emit("-");
          state_ = State::kScriptDataDoubleEscapedDash;
        } else if (c == '<') {
          // Sent at once, unlike in the escaped state, since no tag can begin here.
          emit("<");
          state_ = State::kScriptDataDoubleEscapedLessThan;
        } else if (c == 0) {
          emit(kReplacement);
        } else if (c == kEnd) {
          FlushText();
          return;
        } else {
          take_text_until(std::string_view("-<\0", 3));
        }
        break;
      // As in the escaped states, '>' after two dashes returns to plain script data, leaving both
      // levels of escape together.
      case State::kScriptDataDoubleEscapedDash:
      case State::kScriptDataDoubleEscapedDashDash:
        if (c == '-') {
          emit("-");
          state_ = State::kScriptDataDoubleEscapedDashDash;
        } else if (c == '<') {
          emit("<");
          state_ = State::kScriptDataDoubleEscapedLessThan;
        } else if (c == '>' && state_ == State::kScriptDataDoubleEscapedDashDash) {
          emit(">");
          state_ = State::kScriptData;
        } else if (c == 0) {
          emit(kReplacement);
          state_ = State::kScriptDataDoubleEscaped;
        } else if (c == kEnd) {
          FlushText();
          return;
        } else {
          emit(std::string_view(text_.data() + position_ - 1, 1));
          state_ = State::kScriptDataDoubleEscaped;
        }
        break;
      case State::kScriptDataDoubleEscapedLessThan:
        if (c == '/') {
          end_tag_name_.clear();
          emit("/");
          state_ = State::kScriptDataDoubleEscapeEnd;
        } else {
          reconsume(State::kScriptDataDoubleEscaped);
        }
        break;
      case State::kBeforeAttributeName:
        if (IsWhitespace(c)) {
        } else if (c == '/' || c == '>' || c == kEnd) {
          reconsume(State::kAfterAttributeName);
        } else if (c == '=') {
          // An '=' where a name should begin is taken as part of it: <a =x> has an attribute named
          // "=x".
          StartAttribute();
          attribute_name_ += '=';
          state_ = State::kAttributeName;
        } else {
          StartAttribute();
          reconsume(State::kAttributeName);
        }
        break;
      case State::kAttributeName:
        if (IsWhitespace(c) || c == '/' || c == '>' || c == kEnd) {
          // For an attribute without a value this is the place just after its name; with a value
          // it is replaced once the value begins. At the end of the text no byte was taken, so
          // position_ is used as it is.
          attribute_value_start_ = c == kEnd ? position_ : position_ - 1;
          reconsume(State::kAfterAttributeName);
        } else if (c == '=') {
          attribute_value_start_ = position_ - 1;
          state_ = State::kBeforeAttributeValue;
        } else if (c == 0) {
          attribute_name_ += kReplacement;
        } else {
          attribute_name_ += Lower(c);
        }
        break;
      // Blanks may stand between name and '=', so the attribute is not stored yet: in "a = b" the
      // value still belongs to "a". A new name stores it through StartAttribute.
      case State::kAfterAttributeName:
        if (IsWhitespace(c)) {
        } else if (c == '/') {
          state_ = State::kSelfClosingStartTag;
        } else if (c == '=') {
          state_ = State::kBeforeAttributeValue;
        } else if (c == '>') {
          EmitTag();
        } else if (c == kEnd) {
          FlushText();
          return;
        } else {
          StartAttribute();
          reconsume(State::kAttributeName);
        }
        break;
      case State::kBeforeAttributeValue:
        if (IsWhitespace(c)) {
        } else if (c == '"') {
          // The line of an attribute is that of its opening quote, even when '=' stands on an
          // earlier line.
          attribute_value_start_ = position_ - 1;
          state_ = State::kAttributeValueDoubleQuoted;
        } else if (c == '\'') {
          attribute_value_start_ = position_ - 1;
          state_ = State::kAttributeValueSingleQuoted;
        } else if (c == '>') {
          EmitTag();  // a missing value: the attribute's is empty
        } else {
          attribute_value_start_ = c == kEnd ? position_ : position_ - 1;
          reconsume(State::kAttributeValueUnquoted);
        }
        break;
      case State::kAttributeValueDoubleQuoted:
      case State::kAttributeValueSingleQuoted: {
        // One body serves both quotes; the other kind of quote, '>' and line breaks are all part
        // of the value.
        const char quote = state_ == State::kAttributeValueDoubleQuoted ? '"' : '\'';
        if (c == quote) {
          state_ = State::kAfterAttributeValueQuoted;
        } else if (c == '&') {
          AppendCharacterReference(attribute_value_, true);
        } else if (c == 0) {
          attribute_value_ += kReplacement;
        } else if (c == kEnd) {
          FlushText();
          return;
        } else {
          // Ordinary stretches are copied at once, up to the closing quote, a reference or a NUL,
          // which the next turns of the loop handle.
          const char stops[] = {quote, '&', '\0'};
          const std::size_t end = text_.find_first_of(std::string_view(stops, 3), position_ - 1);
          const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
          attribute_value_.append(text_.substr(position_ - 1, stop - (position_ - 1)));
          position_ = stop;
        }
        break;
      }
      // A '/' has no meaning of its own here: <a href=x/> has the value "x/" and is not
      // self-closing.
      case State::kAttributeValueUnquoted:
        if (IsWhitespace(c)) {
          state_ = State::kBeforeAttributeName;
        } else if (c == '&') {
          AppendCharacterReference(attribute_value_, true);
        } else if (c == '>') {
          EmitTag();
        } else if (c == 0) {
          attribute_value_ += kReplacement;
        } else if (c == kEnd) {
          FlushText();
          return;
        } else {
          attribute_value_ += static_cast<char>(c);
        }
        break;
      case State::kAfterAttributeValueQuoted:
        if (IsWhitespace(c)) {
          state_ = State::kBeforeAttributeName;
        } else if (c == '/') {
          state_ = State::kSelfClosingStartTag;
        } else if (c == '>') {
          EmitTag();
        } else if (c == kEnd) {
          FlushText();
          return;
        } else {
          // A missing blank between attributes is accepted: in a="1"b="2" the 'b' starts a second
          // attribute.
          reconsume(State::kBeforeAttributeName);
        }
        break;
      case State::kSelfClosingStartTag:
        if (c == '>') {
          tag_.self_closing = true;
          EmitTag();
        } else if (c == kEnd) {
          FlushText();
          return;
        } else {
          // A '/' not followed by '>' is skipped as if it were a blank, and the attributes go on.
          reconsume(State::kBeforeAttributeName);
        }
        break;
      // Everything up to the next '>' belongs to the comment; dashes and quotes have no meaning
      // here.
      case State::kBogusComment:
        if (c == '>') {
          state_ = State::kData;
          EmitComment();
        } else if (c == kEnd) {
          EmitComment();
          FlushText();
          return;
        } else if (c == 0) {
          comment_ += kReplacement;
        } else {
          comment_ += static_cast<char>(c);
        }
        break;
      case State::kMarkupDeclarationOpen:
        if (c != kEnd) --position_;  // the character after "<!" is looked at, not taken
        comment_.clear();
        // The first two characters after "<!" decide for a comment. Next takes the word only when
        // it matches in full, so a failed try leaves the position right for the one after it.
        if (Next("--", false)) {
          state_ = State::kCommentStart;
        } else if (Next("doctype", true)) {
          state_ = State::kDoctype;
        } else if (Next("[CDATA[", false)) {
          // The sink sets this through AllowCdata: in svg or math the section is text, elsewhere
          // it is a comment.
          if (cdata_allowed_) {
            state_ = State::kCdataSection;
          } else {
            // Next has already moved past these characters, so they are put back as the start of
            // the comment.
            comment_ = "[CDATA[";
            state_ = State::kBogusComment;
          }
        } else {
          state_ = State::kBogusComment;
        }
        break;
      case State::kCommentStart:
        if (c == '-') {
          state_ = State::kCommentStartDash;
        } else if (c == '>') {
          state_ = State::kData;  // "<!-->"
          EmitComment();
        } else {
          reconsume(State::kComment);
        }
        break;
      case State::kCommentStartDash:
        if (c == '-') {
          state_ = State::kCommentEnd;
        } else if (c == '>') {
          state_ = State::kData;  // "<!--->"
          EmitComment();
        } else if (c == kEnd) {
          EmitComment();
          FlushText();
          return;
        } else {
          // The dash was held back as a possible part of the end; since the comment goes on, it is
          // added now.
          comment_ += '-';
          reconsume(State::kComment);
        }
        break;
      // Dashes are not added when met, since they may belong to "-->". The states after them add
      // what they held back if the comment does not end.
      case State::kComment:
        if (c == '<') {
          comment_ += '<';
          state_ = State::kCommentLessThan;
        } else if (c == '-') {
          state_ = State::kCommentEndDash;
        } else if (c == 0) {
          comment_ += kReplacement;
        } else if (c == kEnd) {
          EmitComment();
          FlushText();
          return;
        } else {
          const std::size_t end = text_.find_first_of(std::string_view("<-\0", 3), position_ - 1);
          const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
          comment_.append(text_.substr(position_ - 1, stop - (position_ - 1)));
          position_ = stop;
        }
        break;
      // These states follow a '<' in a comment to notice a nested "<!--". In "<!--a<!--b-->" the
      // inner dashes are held back, 'b' brings them back through kCommentEnd, and the comment is
      // "a<!--b".
      case State::kCommentLessThan:
        if (c == '!') {
          comment_ += '!';
          state_ = State::kCommentLessThanBang;
        } else if (c == '<') {
          comment_ += '<';
        } else {
          reconsume(State::kComment);
        }
        break;
      case State::kCommentLessThanBang:
        if (c == '-') {
          state_ = State::kCommentLessThanBangDash;
        } else {
          reconsume(State::kComment);
        }
        break;
      case State::kCommentLessThanBangDash:
        if (c == '-') {
          state_ = State::kCommentLessThanBangDashDash;
        } else {
          // One dash has been taken but not added; kCommentEndDash is the state that stands for
          // just that, and it adds the dash if needed.
          reconsume(State::kCommentEndDash);
        }
        break;
      case State::kCommentLessThanBangDashDash:
        reconsume(State::kCommentEnd);  // "<!--" inside a comment is a parse error, nothing more
        break;
      case State::kCommentEndDash:
        if (c == '-') {
          state_ = State::kCommentEnd;
        } else if (c == kEnd) {
          EmitComment();
          FlushText();
          return;
        } else {
          comment_ += '-';
          reconsume(State::kComment);
        }
        break;
      case State::kCommentEnd:
        if (c == '>') {
          state_ = State::kData;
          EmitComment();
        } else if (c == '!') {
          state_ = State::kCommentEndBang;
        } else if (c == '-') {
          // With a third dash the first is surely contents and two remain held back, so the
          // comment in "<!--a--->" is "a-".
          comment_ += '-';
        } else if (c == kEnd) {
          EmitComment();
          FlushText();
          return;
        } else {
          comment_ += "--";
          reconsume(State::kComment);
        }
        break;
      case State::kCommentEndBang:
        if (c == '-') {
          // The "--!" held back was contents after all, and the new dash is now the one held back.
          comment_ += "--!";
          state_ = State::kCommentEndDash;
        } else if (c == '>') {
          state_ = State::kData;  // "--!>" ends a comment too
          EmitComment();
        } else if (c == kEnd) {
          EmitComment();
          FlushText();
          return;
        } else {
          comment_ += "--!";
          reconsume(State::kComment);
        }
        break;
      case State::kDoctype:
        if (IsWhitespace(c)) {
          state_ = State::kBeforeDoctypeName;
        } else if (c == '>') {
          reconsume(State::kBeforeDoctypeName);
        } else if (c == kEnd) {
          new_doctype();
          doctype_.force_quirks = true;
          EmitDoctype();
          FlushText();
          return;
        } else {
          // A missing blank does not matter: "<!doctypehtml>" still has the name "html".
          reconsume(State::kBeforeDoctypeName);
        }
        break;
      case State::kBeforeDoctypeName:
        if (IsWhitespace(c)) {
        } else if (c == '>') {
          // The doctype object is reused, so it is cleared before the first thing is known of a
          // new one; otherwise the identifiers of an earlier doctype would remain.
          new_doctype();
          doctype_.force_quirks = true;
          state_ = State::kData;
          EmitDoctype();
        } else if (c == kEnd) {
          new_doctype();
          doctype_.force_quirks = true;
          EmitDoctype();
          FlushText();
          return;
        } else {
          new_doctype();
          doctype_.name.emplace(c == 0 ? std::string(kReplacement) : std::string(1, Lower(c)));
          state_ = State::kDoctypeName;
        }
        break;
      case State::kDoctypeName:
        if (IsWhitespace(c)) {
          state_ = State::kAfterDoctypeName;
        } else if (c == '>') {
          state_ = State::kData;
          EmitDoctype();
        } else if (c == kEnd) {
          doctype_.force_quirks = true;
          EmitDoctype();
          FlushText();
          return;
        } else if (c == 0) {
          *doctype_.name += kReplacement;
        } else {
          *doctype_.name += Lower(c);
        }
        break;
      case State::kAfterDoctypeName:
        if (IsWhitespace(c)) {
        } else if (c == '>') {
          state_ = State::kData;
          EmitDoctype();
        } else if (c == kEnd) {
          doctype_.force_quirks = true;
          EmitDoctype();
          FlushText();
          return;
        } else {
          // Gives the byte back so that Next can compare the keyword from its first letter.
          --position_;
          if (Next("public", true)) {
            state_ = State::kAfterDoctypePublicKeyword;
          } else if (Next("system", true)) {
            state_ = State::kAfterDoctypeSystemKeyword;
          } else {
            // Undoes the step back, because reconsume takes one step back of its own.
            ++position_;
            doctype_.force_quirks = true;
            reconsume(State::kBogusDoctype);
          }
        }
        break;
      // These four states share one body, as a blank between the keyword and its quoted identifier
      // is optional. The opening quote creates an empty identifier, so "" counts as present, which
      // ModeOfDoctype tells apart from a missing one.
      case State::kAfterDoctypePublicKeyword:
      case State::kBeforeDoctypePublicIdentifier:
      case State::kAfterDoctypeSystemKeyword:
      case State::kBeforeDoctypeSystemIdentifier: {
        const bool is_public = state_ == State::kAfterDoctypePublicKeyword || state_ == State::kBeforeDoctypePublicIdentifier;
        const bool after_keyword = state_ == State::kAfterDoctypePublicKeyword || state_ == State::kAfterDoctypeSystemKeyword;
        if (IsWhitespace(c)) {
          if (after_keyword) state_ = is_public ? State::kBeforeDoctypePublicIdentifier : State::kBeforeDoctypeSystemIdentifier;
        } else if (c == '"' || c == '\'') {
          (is_public ? doctype_.public_id : doctype_.system_id).emplace();
          if (is_public) {
            state_ = c == '"' ? State::kDoctypePublicIdentifierDoubleQuoted : State::kDoctypePublicIdentifierSingleQuoted;
          } else {
            state_ = c == '"' ? State::kDoctypeSystemIdentifierDoubleQuoted : State::kDoctypeSystemIdentifierSingleQuoted;
          }
        } else if (c == '>') {
          doctype_.force_quirks = true;
          state_ = State::kData;
          EmitDoctype();
        } else if (c == kEnd) {
          doctype_.force_quirks = true;
          EmitDoctype();
          FlushText();
          return;
        } else {
          doctype_.force_quirks = true;
          reconsume(State::kBogusDoctype);
        }
        break;
      }
      case State::kDoctypePublicIdentifierDoubleQuoted:
      case State::kDoctypePublicIdentifierSingleQuoted:
      case State::kDoctypeSystemIdentifierDoubleQuoted:
      case State::kDoctypeSystemIdentifierSingleQuoted: {
        const bool is_public = state_ == State::kDoctypePublicIdentifierDoubleQuoted ||
                               state_ == State::kDoctypePublicIdentifierSingleQuoted;
        const char quote = state_ == State::kDoctypePublicIdentifierDoubleQuoted ||
                                   state_ == State::kDoctypeSystemIdentifierDoubleQuoted
                               ? '"'
                               : '\'';
        // Has a value here, because the opening quote that led to this state created it.
        std::string& identifier = *(is_public ? doctype_.public_id : doctype_.system_id);
        if (c == quote) {
          state_ = is_public ? State::kAfterDoctypePublicIdentifier : State::kAfterDoctypeSystemIdentifier;
        } else if (c == 0) {
          identifier += kReplacement;
        } else if (c == '>') {
          // A '>' ends the doctype even inside the quotes; the identifier read so far is kept, but
          // the document is forced into quirks mode.
          doctype_.force_quirks = true;
          state_ = State::kData;
          EmitDoctype();
        } else if (c == kEnd) {
          doctype_.force_quirks = true;
          EmitDoctype();
          FlushText();
          return;
        } else {
          identifier += static_cast<char>(c);
        }
        break;
      }
      // A quoted string here is the system identifier. Without one the doctype is still valid and
      // system_id stays empty, which decides between the two quirks modes for HTML 4.01
      // Transitional.
      case State::kAfterDoctypePublicIdentifier:
      case State::kBetweenDoctypePublicAndSystemIdentifiers:
        if (IsWhitespace(c)) {
          state_ = State::kBetweenDoctypePublicAndSystemIdentifiers;
        } else if (c == '>') {
          state_ = State::kData;
          EmitDoctype();
        } else if (c == '"' || c == '\'') {
          doctype_.system_id.emplace();
          state_ = c == '"' ? State::kDoctypeSystemIdentifierDoubleQuoted : State::kDoctypeSystemIdentifierSingleQuoted;
        } else if (c == kEnd) {
          doctype_.force_quirks = true;
          EmitDoctype();
          FlushText();
          return;
        } else {
          doctype_.force_quirks = true;
          reconsume(State::kBogusDoctype);
        }
        break;
      case State::kAfterDoctypeSystemIdentifier:
        if (IsWhitespace(c)) {
        } else if (c == '>') {
          state_ = State::kData;
          EmitDoctype();
        } else if (c == kEnd) {
          doctype_.force_quirks = true;
          EmitDoctype();
          FlushText();
          return;
        } else {
          reconsume(State::kBogusDoctype);  // not force-quirks
        }
        break;
      // Skips to '>' without touching the doctype. Whether it forces quirks was settled by the
      // state that led here.
      case State::kBogusDoctype:
        if (c == '>') {
          state_ = State::kData;
          EmitDoctype();
        } else if (c == kEnd) {
          EmitDoctype();
          FlushText();
          return;
        }
        break;
      case State::kCdataSection:
        if (c == ']') {
          state_ = State::kCdataSectionBracket;
        } else if (c == kEnd) {
          FlushText();
          return;
        } else {
          // Neither '&' nor '<' nor NUL is special in a CDATA section, so everything up to a ']'
          // is copied as it stands.
          take_text_until("]");
        }
        break;
      case State::kCdataSectionBracket:
        if (c == ']') {
          state_ = State::kCdataSectionEnd;
        } else {
          // A single ']' was held back as a possible start of "]]>" and is text after all.
          emit("]");
          reconsume(State::kCdataSection);
        }
        break;
      case State::kCdataSectionEnd:
        if (c == ']') {
          // Of three brackets in a row the first is text and two are still held back, so
          // "<![CDATA[a]]]>" gives "a]".
          emit("]");
        } else if (c == '>') {
          // Nothing is flushed, so the text joins what stands around it: "a<![CDATA[b]]>c" reaches
          // the sink as one run, "abc".
          state_ = State::kData;
        } else {
          emit("]]");
          reconsume(State::kCdataSection);
        }
        break;
    }
  }
}

}  // namespace launcher_pack::page_check
