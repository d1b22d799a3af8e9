// What a script does that Chromium-based browsers block on pages opened with `file:`: reads
// of local files (`fetch(`, `XMLHttpRequest`), workers, service workers and `import(`. And
// the names its string literals hold, which may be pages it opens. Comments are skipped, so
// a word in a comment is no finding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace launcher_pack::page_check {

struct LocalRead {
  std::int64_t line = 0;
  std::string call;  // "fetch", "XMLHttpRequest", "Worker", "SharedWorker", "serviceWorker.register" or "import"
};

struct ScriptFacts {
  std::vector<LocalRead> reads;
  // Each string literal that may name a file: one line, no spaces, with a '.' in it.
  std::vector<std::string> names;
};

ScriptFacts ScanScript(std::string_view script, std::int64_t first_line = 1);

// The reads of ScanScript: each fetch( whose first argument is not an http: or https:
// address, each use of XMLHttpRequest, each new Worker( or SharedWorker(, each
// serviceWorker.register( and each import(. `first_line` is the line the script starts on in
// its file.
std::vector<LocalRead> LocalFileReads(std::string_view script, std::int64_t first_line = 1);

}  // namespace launcher_pack::page_check
