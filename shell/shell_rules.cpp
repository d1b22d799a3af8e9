#include "shell_rules.h"

#include <cstddef>
#include <string_view>

namespace shell {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Whether the character that starts at `character` and ends before `next` is a single byte
// and one of `bytes`.
bool IsByteOf(std::string_view text, std::size_t character, std::size_t next, std::string_view bytes) {
  return character != kNone && next - character == 1 && bytes.find(text[character]) != kNone;
}

}  // namespace

ExecutablePath ExecutablePathIn(std::string_view buffer, std::size_t length) {
  return {text::Head(buffer, buffer.find('\0')), length > 0 && length < buffer.size()};
}

text::Text ExecutableFolderOf(std::string_view executable_path, LeadByteFunction is_lead_byte) {
  // Where the last backslash or colon starts, and where the character before it starts.
  std::size_t separator = kNone;
  std::size_t before_separator = kNone;
  std::size_t previous = kNone;
  for (std::size_t at = 0; at < executable_path.size();) {
    const bool pair = is_lead_byte(static_cast<unsigned char>(executable_path[at])) && at + 1 < executable_path.size();
    const std::size_t next = at + (pair ? 2 : 1);
    if (IsByteOf(executable_path, at, next, "\\:")) {
      separator = at;
      before_separator = previous;
    }
    previous = at;
    at = next;
  }
  if (separator == kNone) return text::Text();

  const bool cut_before = executable_path[separator] == '\\' && separator > 0 &&
                          !IsByteOf(executable_path, before_separator, separator, "\\:");
  // The folder ends at a character; a separator there is dropped.
  const std::size_t end = cut_before ? separator : separator + 1;
  const std::size_t last = cut_before ? before_separator : separator;
  return text::Head(executable_path, IsByteOf(executable_path, last, end, "\\/") ? end - 1 : end);
}

std::string_view TrimControlCharacters(std::string_view text) {
  auto is_control = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && is_control(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_control(text.back())) text.remove_suffix(1);
  return text;
}

text::Text CleanRegisteredBrowser(std::string_view value) {
  text::Text browser = TrimControlCharacters(value);
  if (!browser.empty()) {
    if (browser.front() == '"') browser.front() = ' ';
    if (browser.back() == '"') browser.back() = ' ';
  }
  return TrimControlCharacters(browser);
}

text::Text ReplacePlaceholder(std::string_view text, std::string_view placeholder, std::string_view replacement,
                              UpperCaseFunction upper_case) {
  if (placeholder.empty()) return text;
  const text::Text upper_text = upper_case(text);
  const text::Text upper_placeholder = upper_case(placeholder);
  // Positions found in the upper-cased copies index the original text.
  if (upper_text.size() != text.size() || upper_placeholder.size() != placeholder.size()) return text;
  const std::string_view searched = upper_text;
  text::Text result;
  std::size_t copied = 0;
  for (std::size_t found = searched.find(upper_placeholder); found != std::string_view::npos;
       found = searched.find(upper_placeholder, copied)) {
    result += text::Head(text::Tail(text, copied), found - copied);
    result += replacement;
    copied = found + placeholder.size();
  }
  result += text::Tail(text, copied);
  return result;
}

}  // namespace shell
