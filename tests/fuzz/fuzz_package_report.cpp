// What list and check make of arbitrary bytes: the report, the reasons, and both listings.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "listing.h"
#include "memory_file.h"
#include "package_report.h"

namespace {

// True when `text` is valid UTF-8 holding no control character but LF: what a terminal
// shows as text and never obeys. Written apart from the listing's own decoder.
bool IsTerminalSafeUtf8(const std::string& text) {
  for (std::size_t index = 0; index < text.size();) {
    const auto lead = static_cast<unsigned char>(text[index]);
    const std::size_t length =
        lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || index + length > text.size()) return false;
    std::uint32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t next = 1; next < length; ++next) {
      const auto byte = static_cast<unsigned char>(text[index + next]);
      if ((byte & 0xC0) != 0x80) return false;
      code_point = code_point << 6 | (byte & 0x3F);
    }
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    if (code_point < smallest[length] || code_point > 0x10FFFF || surrogate) return false;
    if (code_point != '\n' && (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F))) return false;
    index += length;
  }
  return true;
}

// The bytes a JSON listing's field stands for: its _hex sibling, or the string itself.
std::string JsonBytes(const nlohmann::json& object, const std::string& key) {
  if (!object.contains(key + "_hex")) return object.at(key).get<std::string>();
  const std::string hex = object.at(key + "_hex").get<std::string>();
  std::string bytes;
  for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(index, 2), nullptr, 16));
  }
  return bytes;
}

}  // namespace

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
  if (!IsTerminalSafeUtf8(listing)) __builtin_trap();  // nothing reaches the terminal raw
  const nlohmann::json parsed = nlohmann::json::parse(launcher_pack::DescribePackageAsJson("fuzz", facts));
  if (parsed["entries"].size() != facts.entries.size()) __builtin_trap();
  for (std::size_t index = 0; index < facts.entries.size(); ++index) {
    const nlohmann::json& entry = parsed["entries"][index];
    if (!entry.contains("name")) continue;  // cut short: no name to tell
    if (JsonBytes(entry, "name") != facts.entries[index].name || JsonBytes(entry, "text") != facts.entries[index].text) {
      __builtin_trap();  // every byte can be told back
    }
  }
  return 0;
}
