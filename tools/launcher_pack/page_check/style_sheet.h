// The references of a style sheet: each url() and @import, found by a tokenizer that skips
// comments and reads strings and escapes as a browser does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace launcher_pack::page_check {

struct StyleReference {
  std::string url;  // escapes decoded
  std::int64_t line = 0;
};

// `first_line` is the line the text starts on in its file.
std::vector<StyleReference> StyleSheetReferences(std::string_view css, std::int64_t first_line = 1);

}  // namespace launcher_pack::page_check
