// The lines of an entry's text, for tools that show them all; the launcher itself needs only
// to know whether line 0 is there, which ReadPackageEntry tells without this.
#include "package_table.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace package_table {

void SplitIntoLines(std::string_view text, std::vector<std::string_view>& lines) {
  lines.clear();
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t stop = text.find_first_of("\r\n", begin);
    if (stop == std::string_view::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    lines.push_back(text.substr(begin, stop - begin));
    begin = stop + 1;
    if (text[stop] == '\r' && begin < text.size() && text[begin] == '\n') ++begin;
  }
}

std::vector<std::string_view> SplitIntoLines(std::string_view text) {
  std::vector<std::string_view> lines;
  SplitIntoLines(text, lines);
  return lines;
}

}  // namespace package_table
