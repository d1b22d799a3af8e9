#include "shell_rules.h"

namespace shell {

text::Text ExecutableFolderOf(std::string_view executable_path) {
  const std::size_t separator = executable_path.find_last_of("\\:");
  text::Text folder;
  if (separator != std::string_view::npos) {
    const bool cut_before = executable_path[separator] == '\\' && separator > 0 &&
                            executable_path[separator - 1] != '\\' && executable_path[separator - 1] != ':';
    folder = text::Head(executable_path, cut_before ? separator : separator + 1);
  }
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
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
