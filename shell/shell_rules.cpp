#include "shell_rules.h"

namespace shell {

std::string ExecutableFolderOf(std::string_view executable_path) {
  const std::size_t separator = executable_path.find_last_of("\\:");
  std::string folder;
  if (separator != std::string_view::npos) {
    const bool cut_before = executable_path[separator] == '\\' && separator > 0 &&
                            executable_path[separator - 1] != '\\' &&
                            executable_path[separator - 1] != ':';
    folder = executable_path.substr(0, cut_before ? separator : separator + 1);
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

std::string CleanRegisteredBrowser(std::string_view value) {
  std::string browser(TrimControlCharacters(value));
  if (!browser.empty()) {
    if (browser.front() == '"') browser.front() = ' ';
    if (browser.back() == '"') browser.back() = ' ';
  }
  return std::string(TrimControlCharacters(browser));
}

std::string ReplacePlaceholder(std::string_view text, std::string_view placeholder,
                               std::string_view replacement, UpperCaseFunction upper_case) {
  if (placeholder.empty()) return std::string(text);
  const std::string upper_text = upper_case(text);
  const std::string upper_placeholder = upper_case(placeholder);
  // Positions found in the upper-cased copies index the original text.
  if (upper_text.size() != text.size() || upper_placeholder.size() != placeholder.size()) {
    return std::string(text);
  }
  std::string result;
  std::size_t copied = 0;
  for (std::size_t found = upper_text.find(upper_placeholder); found != std::string::npos;
       found = upper_text.find(upper_placeholder, copied)) {
    result.append(text.substr(copied, found - copied));
    result.append(replacement);
    copied = found + placeholder.size();
  }
  result.append(text.substr(copied));
  return result;
}

}  // namespace shell
