// What list and check make of arbitrary bytes: the report, the reasons, and both listings.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "json_bytes.h"
#include "listing.h"
#include "memory_file.h"
#include "package_pass.h"
#include "table_report.h"
#include "package_table.h"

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

// Stands in for the shell; counts the start pages the launcher itself would open.
class CountingActions final : public launcher::EntryActions {
 public:
  bool OpenStartPage() override {
    ++opens;
    return true;
  }
  void DispatchPendingMessages() override {}
  std::int32_t opens = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  test::MemoryFile file(bytes);
  const launcher_pack::TableCheck check = launcher_pack::CheckTable(file);
  const launcher_pack::TableFacts& facts = check.facts;
  // The facts are the launcher's own: its pass, run alone, opens as often and fails alike.
  CountingActions launcher_run;
  if (launcher::RunPackagePass(file, launcher_run) == facts.reports_invalid_file ||
      launcher_run.opens != facts.start_page_opens) {
    __builtin_trap();
  }
  // A check that passes leaves the launcher nothing to report.
  if (check.verdict.passes() && (facts.reports_invalid_file || facts.start_page_opens == 0)) __builtin_trap();
  launcher_pack::TableDoubt(facts);

  std::ostringstream listing;
  launcher_pack::WriteListing(listing, "fuzz", file);
  if (!IsTerminalSafeUtf8(listing.str())) __builtin_trap();  // nothing reaches the terminal raw

  std::ostringstream json_text;
  launcher_pack::WriteListingAsJson(json_text, "fuzz", file);
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(json_text.str());
  // Written as it streams, the document is still exactly what the JSON library prints.
  if (parsed.dump(2) + "\n" != json_text.str()) __builtin_trap();
  if (static_cast<std::int32_t>(parsed["entries"].size()) != facts.entries_located) __builtin_trap();
  for (const nlohmann::ordered_json& entry : parsed["entries"]) {
    if (!entry.contains("name")) continue;  // cut short: no name to tell
    // Every byte can be told back: the name and text end where the text's size says.
    const std::string name = test::JsonBytes(entry, "name");
    const std::string text = test::JsonBytes(entry, "text");
    const auto offset = entry["offset"].get<std::size_t>();
    // Lines and package code as the launcher splits the text.
    const std::vector<std::string_view> lines = package_table::SplitIntoLines(text);
    if (entry["lines"].get<std::size_t>() != lines.size()) __builtin_trap();
    if (entry["damaged"].is_null() && test::JsonBytes(entry, "package_code") != lines.front()) __builtin_trap();
    if (entry["text_size"].get<std::size_t>() != text.size() || bytes.compare(offset + 8, name.size(), name) != 0 ||
        bytes.compare(offset + 8 + name.size(), text.size(), text) != 0) {
      __builtin_trap();
    }
  }

  std::ostringstream check_text;
  // Written in its own pass, check's document tells what CheckTable tells.
  const launcher_pack::TableCheck written = launcher_pack::WriteCheckAsJson(check_text, "fuzz", file, {});
  if (written.verdict.problems != check.verdict.problems ||
      written.facts.start_page_opens != facts.start_page_opens) {
    __builtin_trap();
  }
  const nlohmann::ordered_json checked = nlohmann::ordered_json::parse(check_text.str());
  if (checked.dump(2) + "\n" != check_text.str() || checked["passes"] != check.verdict.passes()) __builtin_trap();
  return 0;
}
