// What `list` and `check` print. Every name and text taken from a file goes out escaped
// once: in a text listing so that a hostile file cannot drive the terminal, in JSON as
// JSON escapes it, and in both so that its bytes can be told back exactly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "package_report.h"

namespace launcher_pack {

// For a text listing, which goes to a terminal. Printable characters, ASCII or any other
// valid UTF-8, stay as they are; a backslash becomes \\, a double quote \", CR, LF and
// tab \r, \n and \t; every other byte (control characters, DEL, C1 controls, bytes that
// are not valid UTF-8) becomes \xHH. The bytes can always be told back from the text.
std::string EscapeBytes(std::string_view bytes);

// `--json`'s account of a failure: the file, the sentence and the exit code, so that a
// reader of the output never meets an empty document.
std::string DescribeErrorAsJson(const std::string& file, const std::string& message, int exit_code);

std::string DescribePackage(const std::string& file, const PackageFacts& facts);
std::string DescribePackageAsJson(const std::string& file, const PackageFacts& facts);

struct CheckVerdict {
  std::string start_page;  // where the launcher would look for it
  bool start_page_exists = false;
  std::vector<std::string> problems;  // one sentence's worth each
};
std::string DescribeCheckAsJson(const std::string& file, const PackageFacts& facts, const CheckVerdict& verdict);

}  // namespace launcher_pack
