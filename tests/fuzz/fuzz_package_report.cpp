// What list and check make of arbitrary bytes: the report, the reasons, and both listings.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "listing.h"
#include "memory_file.h"
#include "package_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  test::MemoryFile file(std::string(reinterpret_cast<const char*>(data), size));
  const launcher_pack::PackageFacts facts = launcher_pack::InspectPackage(file, launcher_pack::EntryTexts::kRead);
  const auto problems = launcher_pack::LauncherProblems(facts);
  // Check passes exactly when the file is a program that can be the launcher, and the
  // launcher opens every entry and reports nothing.
  if (problems.empty() != (facts.pe.is_gui32() && !facts.reports_invalid_file && facts.count > 0 &&
                           facts.start_page_opens == facts.count)) {
    __builtin_trap();
  }
  launcher_pack::TableDoubt(facts);
  const std::string listing = launcher_pack::DescribePackage("fuzz", facts);
  for (const char c : listing) {
    const auto byte = static_cast<unsigned char>(c);
    if (c != '\n' && (byte < 0x20 || byte >= 0x7F)) __builtin_trap();  // nothing reaches the terminal raw
  }
  const nlohmann::json parsed = nlohmann::json::parse(launcher_pack::DescribePackageAsJson("fuzz", facts));
  if (parsed["entries"].size() != facts.entries.size()) __builtin_trap();
  return 0;
}
