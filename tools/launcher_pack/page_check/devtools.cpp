/*
 * Received bytes gather in one buffer, from which TakeMessages cuts whole messages into a batch;
 * Next hands these out in order and reads the browser again only once the batch is used up.
 */
#include "devtools.h"

#include "tool_error.h"

namespace launcher_pack {

std::vector<nlohmann::json> TakeMessages(std::string& buffer) {
  std::vector<nlohmann::json> messages;
  std::size_t begin = 0;
  for (std::size_t end = buffer.find('\0'); end != std::string::npos; end = buffer.find('\0', begin)) {
    nlohmann::json message = nlohmann::json::parse(buffer.begin() + static_cast<std::ptrdiff_t>(begin),
                                                   buffer.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
      FailIo("the browser sent a message that is not a JSON object: " +
             buffer.substr(begin, std::min<std::size_t>(end - begin, 80)));
    }
    messages.push_back(std::move(message));
    begin = end + 1;
  }
  // With {"id":1}, a NUL and {"me in the buffer, begin is 9, so {"me stays for the next call.
  buffer.erase(0, begin);
  return messages;
}

std::int64_t DevTools::Send(std::string_view method, nlohmann::json params, const std::string& session) {
  const std::int64_t id = next_id_++;
  nlohmann::json message{{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  // Invalid UTF-8 is replaced, where dump would throw by default; a NUL inside a string is
  // escaped, so only the terminator is a raw one.
  std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text += '\0';
  browser_.Send(text);
  return id;
}

std::optional<nlohmann::json> DevTools::Next(std::chrono::milliseconds wait) {
  if (taken_ == ready_.size()) {
    ready_.clear();
    taken_ = 0;
    buffer_ += browser_.Receive(wait);
    ready_ = TakeMessages(buffer_);
    // Part of a message may have come; it stays in buffer_.
    if (ready_.empty()) return std::nullopt;
  }
  return std::move(ready_[taken_++]);
}

}  // namespace launcher_pack
