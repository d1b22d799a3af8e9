// The lines of an entry's text, for tools that show them all; the launcher itself needs only
// to know whether line 0 is there, which ReadPackageEntry tells without this.
#include "text_lines.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "package_table.h"

namespace package_table {

void SplitIntoLines(std::string_view text, std::vector<std::string_view>& lines) {
  lines.clear();
  LineCounter counter;
  std::size_t begin = 0;  // where the line being read began
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char c = text[index];
    if (static_cast<unsigned char>(c) >= 14) {
      counter.Others();
      continue;
    }
    const std::int64_t ended = counter.ended_lines();
    const bool goes_on = counter.Low(c, static_cast<std::int64_t>(index));
    if (counter.ended_lines() > ended) lines.push_back(text.substr(begin, index - begin));
    if (!goes_on) return;
    if (c == '\r' || c == '\n') begin = index + 1;
  }
  if (counter.Finish(static_cast<std::int64_t>(text.size())).count > static_cast<std::int64_t>(lines.size())) {
    lines.push_back(text.substr(begin));
  }
}

std::vector<std::string_view> SplitIntoLines(std::string_view text) {
  std::vector<std::string_view> lines;
  SplitIntoLines(text, lines);
  return lines;
}

}  // namespace package_table
