// The client's side of a WebSocket (RFC 6455), as much of it as a browser's protocol on a
// loopback port needs: the opening handshake, masked text frames out, and in, text and
// binary messages whole (fragmented or not), pings, pongs and the close. No extensions and
// no subprotocol are asked for, so a frame that uses either is refused. Bytes in and bytes
// out: the socket itself is the platform's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher_pack::websocket {

// The largest message taken whole: a browser's protocol message is far smaller, and a
// length beyond it is refused before anything is allocated for it.
inline constexpr std::uint64_t kMaxMessage = std::uint64_t{64} << 20;

enum class Opcode : std::uint8_t { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

// Sec-WebSocket-Key: 16 random bytes in base64.
std::string NewKey();

// The opening request for ws://HOST:PORT/PATH.
std::string OpeningRequest(std::string_view host, std::uint16_t port, std::string_view path, std::string_view key);

// What the server must answer to `key` in Sec-WebSocket-Accept.
std::string AcceptFor(std::string_view key);

// The length of the server's answer to the opening request at the front of `bytes`, once
// its head is whole (nullopt before); throws a ToolError when it is not the switch to a
// WebSocket for `key`, with no extension or subprotocol, saying what it was.
std::optional<std::size_t> OpeningAnswerLength(std::string_view bytes, std::string_view key);

// One frame from the client, with its FIN bit set, masked with `mask`.
std::string ClientFrame(Opcode opcode, std::string_view payload, std::array<std::uint8_t, 4> mask);

// A frame from the client with a fresh random mask.
std::string ClientFrame(Opcode opcode, std::string_view payload);

struct Message {
  Opcode opcode = Opcode::kText;  // text, binary, close, ping or pong; never continuation
  std::string payload;            // a close's holds its code and reason as they came
};

// The server's frames, put together into whole messages; control frames come out as they
// arrive, also between the fragments of a message.
class MessageReader {
 public:
  // The whole messages that the front of `buffer` completes, taken out of it; a frame still
  // arriving stays. Throws a ToolError on a frame that breaks the protocol: masked, with a
  // reserved bit or opcode, a control frame fragmented or longer than 125 bytes, a
  // continuation without a start or a new message inside one, a length past kMaxMessage.
  std::vector<Message> Take(std::string& buffer);

 private:
  std::optional<Opcode> started_;  // the opcode of a fragmented message under way
  std::string fragments_;
};

// "1000 going away" from a close frame's payload, for messages.
std::string CloseReason(std::string_view payload);

}  // namespace launcher_pack::websocket
