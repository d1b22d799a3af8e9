/*
 * Carries JSON messages to and from the browser over one WebSocket. The constructor must see the
 * opening answered before any frame is sent; after that, Send frames commands, and Next turns
 * received bytes into frames and frames into parsed messages. Bytes wait in buffer_ and parsed
 * messages in ready_, so one receive may serve several calls of Next.
 */
#include "bidi.h"

#include "protocol_json.h"
#include "shown_name.h"
#include "tool_error.h"

namespace launcher_pack {

Bidi::Bidi(BrowserProcess& browser, std::uint16_t port, std::chrono::milliseconds limit) : browser_(browser) {
  browser_.Connect(port);
  const std::string key = websocket::NewKey();
  browser_.Send(websocket::OpeningRequest("127.0.0.1", port, "/session", key));
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (const std::optional<std::size_t> length = websocket::OpeningAnswerLength(buffer_, key)) {
      // Only the answer is taken off: frames that came in the same read stay for the first Next.
      buffer_.erase(0, *length);
      return;
    }
    // Measured against one deadline, so an answer that trickles in cannot stretch the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) FailIo("the browser did not answer the opening of its protocol's WebSocket in time.");
    buffer_ += browser_.Receive(left);
  }
}

std::int64_t Bidi::Send(std::string_view method, nlohmann::json params) {
  const std::int64_t id = next_id_++;
  const nlohmann::json message{{"id", id}, {"method", method}, {"params", std::move(params)}};
  // With `replace`, bytes that are not UTF-8 go out as U+FFFD; dump would otherwise throw on them.
  browser_.Send(websocket::ClientFrame(
      websocket::Opcode::kText, message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  return id;
}

std::optional<nlohmann::json> Bidi::Next(std::chrono::milliseconds wait) {
  // Receives only once each parsed message has been handed out, so clearing ready_ loses none.
  while (taken_ == ready_.size()) {
    ready_.clear();
    taken_ = 0;
    const std::string got = browser_.Receive(wait);
    if (got.empty()) return std::nullopt;
    buffer_ += got;
    for (websocket::Message& message : reader_.Take(buffer_)) {
      if (message.opcode == websocket::Opcode::kPing) {
        // A pong must repeat its ping's payload.
        browser_.Send(websocket::ClientFrame(websocket::Opcode::kPong, message.payload));
      } else if (message.opcode == websocket::Opcode::kClose) {
        FailIo("the browser closed its protocol's connection in the middle of the check (" +
               websocket::CloseReason(message.payload) + ").");
      } else if (message.opcode == websocket::Opcode::kText || message.opcode == websocket::Opcode::kBinary) {
        // The false turns exceptions off: bad JSON comes back as a discarded value, tested next.
        nlohmann::json parsed = nlohmann::json::parse(message.payload, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
          FailIo("the browser sent a message that is not a JSON object: " +
                 ShownName(message.payload.substr(0, std::min<std::size_t>(message.payload.size(), 80))));
        }
        ready_.push_back(std::move(parsed));
      }
    }
    // Only a pong or part of a frame came: wait on, but not for a new `wait` each time.
    if (ready_.empty()) wait = std::chrono::milliseconds(0);
  }
  return std::move(ready_[taken_++]);
}

std::string BidiError(const nlohmann::json& answer) {
  // Await gives a null value when its time runs out, and that lands here.
  if (!answer.is_object()) return "no answer";
  const std::string error = StringAt(answer, "error");
  const std::string message = StringAt(answer, "message");
  return ShownName(message.empty() ? error : error + ": " + message);
}

}  // namespace launcher_pack
