// The ignore file on any bytes: it parses, or fails as a usage error, and every glob of its
// rules matches each text of the input exactly as a plain table of every split of the text
// says, the oracle here, which no star can make slow on inputs of this size.
//
// The input: the ignore file, then a NUL, then texts one a line, each held to every glob.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ignore_file.h"
#include "tool_error.h"

namespace {

// Whether `pattern` matches `text`: reach[j] after i pattern bytes is whether they match the
// first j bytes of the text.
bool TableMatches(std::string_view pattern, std::string_view text) {
  std::vector<char> reach(text.size() + 1, 0);
  reach[0] = 1;
  for (std::size_t at = 0; at < pattern.size();) {
    std::vector<char> next(text.size() + 1, 0);
    if (pattern[at] == '*') {
      const bool any = at + 1 < pattern.size() && pattern[at + 1] == '*';
      at += any ? 2 : 1;
      for (std::size_t j = 0; j <= text.size(); ++j) {
        next[j] = reach[j] || (j > 0 && next[j - 1] && (any || text[j - 1] != '/'));
      }
    } else {
      for (std::size_t j = 1; j <= text.size(); ++j) next[j] = reach[j - 1] && text[j - 1] == pattern[at];
      ++at;
    }
    reach = std::move(next);
  }
  return reach[text.size()] != 0;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace launcher_pack;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  const std::string_view rules = bytes.substr(0, nul);
  const std::string_view texts = nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);
  IgnoreFile file;
  try {
    file = ParseIgnoreFile(rules, "fuzz.ignore");
  } catch (const ToolError& error) {
    if (error.exit_code() != kExitUsageOrIo || std::string_view(error.what()).substr(0, 11) != "fuzz.ignore") std::abort();
    return 0;
  }
  for (const IgnoreRule& rule : file.rules) {
    // The rule's fields, as it keeps them: one space between each.
    const std::vector<std::string_view> fields = Split(rule.text, ' ');
    if (fields.size() < 2 || fields.size() > 3 || fields[0] != rule.kind->name || (fields.size() == 3) != rule.reference.has_value()) {
      std::abort();
    }
    for (const std::string_view text : Split(texts, '\n')) {
      if (rule.page.Matches(text) != TableMatches(fields[1], text)) {
        std::fprintf(stderr, "page glob %.*s\n", static_cast<int>(fields[1].size()), fields[1].data());
        std::abort();
      }
      if (rule.reference && rule.reference->Matches(text) != TableMatches(fields[2], text)) {
        std::fprintf(stderr, "reference glob %.*s\n", static_cast<int>(fields[2].size()), fields[2].data());
        std::abort();
      }
    }
  }
  return 0;
}
