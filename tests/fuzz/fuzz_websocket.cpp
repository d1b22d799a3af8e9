// What the browser check makes of arbitrary bytes from a browser's protocol port: the
// answer to the WebSocket's opening, the frames after it, put together into messages however
// the bytes are cut, and each message that is JSON taken as Firefox's event about a page.
// The first byte says where the bytes are cut; a refusal is a ToolError, nothing else.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "firefox_check.h"
#include "tool_error.h"
#include "websocket.h"

namespace {

using launcher_pack::ToolError;
namespace websocket = launcher_pack::websocket;

struct Taken {
  std::vector<websocket::Message> messages;
  bool refused = false;
  std::string left;
};

// The messages of `bytes` fed to one reader `piece` bytes at a time.
Taken Take(const std::string& bytes, std::size_t piece) {
  Taken taken;
  websocket::MessageReader reader;
  std::string buffer;
  try {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      buffer += bytes.substr(at, piece);
      for (websocket::Message& message : reader.Take(buffer)) taken.messages.push_back(std::move(message));
    }
  } catch (const ToolError&) {
    taken.refused = true;
  }
  taken.left = buffer;
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  try {
    if (const std::optional<std::size_t> length = websocket::OpeningAnswerLength(bytes, key)) {
      if (*length > bytes.size()) __builtin_trap();
      bytes.erase(0, *length);
    }
  } catch (const ToolError&) {
  }
  const Taken whole = Take(bytes, bytes.size() + 1);
  const Taken cut = Take(bytes, piece);
  // However the bytes come, the same refusal, or the same messages and the same bytes left
  // (a refusal ends the run, so what came before it in the same read is of no account).
  if (whole.refused != cut.refused) __builtin_trap();
  if (whole.refused) return 0;
  if (whole.messages.size() != cut.messages.size() || whole.left != cut.left) __builtin_trap();
  for (std::size_t at = 0; at < whole.messages.size(); ++at) {
    const websocket::Message& message = whole.messages[at];
    if (message.opcode != cut.messages[at].opcode || message.payload != cut.messages[at].payload) __builtin_trap();
    if (message.opcode == websocket::Opcode::kContinuation || message.payload.size() > websocket::kMaxMessage) {
      __builtin_trap();
    }
    websocket::CloseReason(message.payload);
    const nlohmann::json event = nlohmann::json::parse(message.payload, nullptr, false);
    if (event.is_discarded()) continue;
    launcher_pack::FirefoxWatch watch("a.html", "file:///disc/a.html");
    watch.Take(event);
    for (const launcher_pack::PageFinding& finding : watch.Findings()) {
      if (finding.line < 0 || finding.engine != "firefox") __builtin_trap();
    }
  }
  return 0;
}
