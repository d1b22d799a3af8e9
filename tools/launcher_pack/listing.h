// What `list` and `check` print. Every name and text taken from a file goes out escaped,
// so that a hostile file cannot drive the terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "package_report.h"

namespace launcher_pack {

// Printable ASCII stays as it is, a backslash becomes \\, CR, LF and tab become \r, \n
// and \t, and every other byte \xHH: the bytes can always be told back from the text.
std::string EscapeBytes(std::string_view bytes);

std::string DescribePackage(const std::string& file, const PackageFacts& facts);
std::string DescribePackageAsJson(const std::string& file, const PackageFacts& facts);

struct CheckVerdict {
  std::string start_page;  // where the launcher would look for it
  bool start_page_exists = false;
  std::vector<std::string> problems;  // one sentence's worth each
};
std::string DescribeCheckAsJson(const std::string& file, const PackageFacts& facts, const CheckVerdict& verdict);

}  // namespace launcher_pack
