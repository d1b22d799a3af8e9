// Reads of local files in a script: `fetch(` and `XMLHttpRequest`, which Chromium-based
// browsers block on pages opened with `file:`. Comments and strings are skipped, so a
// word in a comment is no finding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace launcher_pack::page_check {

struct LocalRead {
  std::int64_t line = 0;
  std::string call;  // "fetch" or "XMLHttpRequest"
};

// Each fetch( whose first argument is not an http: or https: address, and each use of
// XMLHttpRequest. `first_line` is the line the script starts on in its file.
std::vector<LocalRead> LocalFileReads(std::string_view script, std::int64_t first_line = 1);

}  // namespace launcher_pack::page_check
