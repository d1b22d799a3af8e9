// WebDriver BiDi, the protocol Firefox offers on a loopback port: JSON messages in
// WebSocket text frames; commands carry an id that their answer repeats (type "success" or
// "error"), events carry a method and no id.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser_process.h"
#include "websocket.h"

namespace launcher_pack {

class Bidi {
 public:
  // Opens the WebSocket at ws://127.0.0.1:`port`/session, the browser having been told
  // nothing else can have its session: the caller makes the session at once.
  Bidi(BrowserProcess& browser, std::uint16_t port, std::chrono::milliseconds limit);

  // Sends a command; returns its id.
  std::int64_t Send(std::string_view method, nlohmann::json params = nlohmann::json::object());
  // The next message, waiting at most `wait`; nullopt when none came. Answers pings by
  // itself; throws a ToolError when the browser closes the connection or sends what is not
  // a JSON object.
  std::optional<nlohmann::json> Next(std::chrono::milliseconds wait);
  // The answer to command `id`, with every message before it handed to `other`; throws a
  // ToolError when none comes within `limit` or it is an error.
  template <typename Other>
  nlohmann::json Await(std::int64_t id, std::chrono::milliseconds limit, Other&& other);

 private:
  BrowserProcess& browser_;
  std::int64_t next_id_ = 1;
  std::string buffer_;
  websocket::MessageReader reader_;
  std::vector<nlohmann::json> ready_;
  std::size_t taken_ = 0;
};

// The text of a BiDi error answer: "error: message".
std::string BidiError(const nlohmann::json& answer);

template <typename Other>
nlohmann::json Bidi::Await(std::int64_t id, std::chrono::milliseconds limit, Other&& other) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    std::optional<nlohmann::json> message = Next(left);
    if (!message) continue;
    const auto found = message->find("id");
    if (found != message->end() && found->is_number_integer() && found->get<std::int64_t>() == id) return *message;
    other(*message);
  }
  return nullptr;
}

}  // namespace launcher_pack
