// Chromium's DevTools protocol over its pipe: JSON messages, each ended by a NUL byte;
// commands carry an id that their reply repeats, events carry a method, and both carry the
// sessionId of the page they belong to.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser_process.h"

namespace launcher_pack {

// The whole messages at the front of `buffer`, taken out of it; a message still arriving
// stays. Throws a ToolError when one is not JSON.
std::vector<nlohmann::json> TakeMessages(std::string& buffer);

class DevTools {
 public:
  explicit DevTools(BrowserProcess& browser) : browser_(browser) {}

  // Sends a command, to the browser or (with `session`) to one page; returns its id.
  std::int64_t Send(std::string_view method, nlohmann::json params = nlohmann::json::object(),
                    const std::string& session = {});
  // The next message, waiting at most `wait`; nullopt when none came.
  std::optional<nlohmann::json> Next(std::chrono::milliseconds wait);

 private:
  BrowserProcess& browser_;
  std::int64_t next_id_ = 1;
  std::string buffer_;
  std::vector<nlohmann::json> ready_;
  std::size_t taken_ = 0;
};

}  // namespace launcher_pack
