/*
 * The client's side of a WebSocket connection (RFC 6455), worked on byte strings alone: sending
 * and receiving are the caller's. One key runs through the opening: NewKey makes it,
 * OpeningRequest sends it, and OpeningAnswerLength checks the answer against it and tells where
 * the frames begin. From then on ClientFrame builds what goes out, and MessageReader::Take turns
 * the received bytes into messages, keeping a half-received one between calls. A failed opening
 * ends in Refused and a malformed frame in Broken; neither returns.
 */
#include "websocket.h"

#include <algorithm>
#include <cctype>
#include <random>

#include "shown_name.h"
#include "tool_error.h"

namespace launcher_pack::websocket {
namespace {

// `bits` must be from 1 to 31: a shift by 32 is undefined.
std::uint32_t RotateLeft(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

// SHA-1 (FIPS 180-4), which the handshake's answer is made of; nothing here relies on it
// for secrecy.
std::array<std::uint8_t, 20> Sha1(std::string_view text) {
  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string padded(text);
  const std::uint64_t bits = static_cast<std::uint64_t>(text.size()) * 8;
  // Padding to whole 64-byte blocks: one 0x80 byte, zeros up to 8 bytes short of a block's end,
  // then the unpadded length in bits, high byte first. The 60 bytes AcceptFor passes become 61,
  // then 120, then 128: two blocks.
  padded += static_cast<char>(0x80);
  while (padded.size() % 64 != 56) padded += '\0';
  for (int shift = 56; shift >= 0; shift -= 8) padded += static_cast<char>((bits >> shift) & 0xFF);
  for (std::size_t block = 0; block < padded.size(); block += 64) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      for (int byte = 0; byte < 4; ++byte) {
        // Words are big-endian. The cast to `unsigned char` keeps a byte of 0x80 or more from
        // being sign-extended over the bytes already in place.
        w[i] = (w[i] << 8) | static_cast<unsigned char>(padded[block + static_cast<std::size_t>(4 * i + byte)]);
      }
    }
    for (int i = 16; i < 80; ++i) w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f = 0;
      std::uint32_t k = 0;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const std::uint32_t next = RotateLeft(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = RotateLeft(b, 30);
      b = a;
      a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::array<std::uint8_t, 20> digest{};
  // Takes each word's high byte first: byte 5 is `h[1] >> 16`.
  for (std::size_t i = 0; i < 20; ++i) digest[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

std::string Base64(const std::uint8_t* bytes, std::size_t size) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t at = 0; at < size; at += 3) {
    // Bytes in this group, 1 to 3; the missing ones stay zero bits in `group`.
    const std::size_t left = std::min<std::size_t>(3, size - at);
    std::uint32_t group = static_cast<std::uint32_t>(bytes[at]) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(bytes[at + 1]) << 8;
    if (left > 2) group |= bytes[at + 2];
    for (std::size_t digit = 0; digit < 4; ++digit) {
      // `left` bytes fill `left + 1` digits and '=' makes up the four. A 20-byte digest ends in a
      // group of two bytes, so three digits and one '=', 28 characters in all.
      text += digit <= left ? kDigits[(group >> (18 - 6 * digit)) & 63] : '=';
    }
  }
  return text;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The parameter is `unsigned char` because `std::tolower` is undefined for negative values.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether a comma-separated header value holds `token`, in any case.
bool HasToken(std::string_view value, std::string_view token) {
  // `token` must be given in lower case, as only the value is lowered. "keep-alive, Upgrade" holds
  // "upgrade"; "upgraded" does not, since whole items are compared.
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    if (Lower(Trimmed(value.substr(0, comma))) == token) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

[[noreturn]] void Refused(const std::string& why) {
  FailIo("the browser's protocol port did not open a WebSocket: " + why + ".");
}

[[noreturn]] void Broken(const std::string& why) { FailIo("the browser broke the WebSocket protocol: " + why + "."); }

// Bit 3 of the opcode marks the control frames: close (8), ping (9) and pong (10).
bool IsControl(Opcode opcode) { return (static_cast<std::uint8_t>(opcode) & 8) != 0; }

}  // namespace

// 16 random bytes, 24 characters in Base64. The caller has to keep the key until the answer is
// checked.
std::string NewKey() {
  std::random_device random;
  std::array<std::uint8_t, 16> bytes{};
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return Base64(bytes.data(), bytes.size());
}

std::string OpeningRequest(std::string_view host, std::uint16_t port, std::string_view path, std::string_view key) {
  std::string request = "GET ";
  request += path;
  request += " HTTP/1.1\r\nHost: ";
  request += host;
  request += ':' + std::to_string(port);
  request += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
  request += key;
  // The empty line ends the head. No extension or subprotocol is offered, which is why
  // OpeningAnswerLength refuses an answer naming one and Take refuses reserved bits.
  request += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  return request;
}

std::string AcceptFor(std::string_view key) {
  // The fixed GUID that RFC 6455 appends to the key; the key is hashed as its Base64 text, not as
  // the decoded bytes.
  const std::array<std::uint8_t, 20> digest = Sha1(std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
  return Base64(digest.data(), digest.size());
}

// Empty while the head is incomplete: call again with all the bytes so far, not just the new ones.
// The length returned covers the blank line too, and bytes after it already belong to the first
// frames.
std::optional<std::size_t> OpeningAnswerLength(std::string_view bytes, std::string_view key) {
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    // A head that long is no answer to the request.
    if (bytes.size() > 16384) Refused("its answer's head goes on past 16 KiB");
    return std::nullopt;
  }
  std::string_view head = bytes.substr(0, end);
  const std::string_view status = head.substr(0, head.find("\r\n"));
  if (!status.starts_with("HTTP/1.1 101")) Refused("it answered " + ShownName(std::string(status)));
  bool upgrade = false;
  bool connection = false;
  bool accepted = false;
  // With no header after the status line there is no "\r\n" to skip either, and `remove_prefix`
  // past the end is undefined; hence the `min`.
  head.remove_prefix(std::min(head.size(), status.size() + 2));
  while (!head.empty()) {
    const std::size_t line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    // The last header has no line end of its own, because `head` was cut before the blank line.
    head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = Lower(Trimmed(line.substr(0, colon)));
    const std::string_view value = Trimmed(line.substr(colon + 1));
    if (name == "upgrade") upgrade = HasToken(value, "websocket");
    if (name == "connection") connection = HasToken(value, "upgrade");
    // Compared exactly, unlike the tokens above: case matters in Base64.
    if (name == "sec-websocket-accept") accepted = value == AcceptFor(key);
    if (name == "sec-websocket-extensions" || name == "sec-websocket-protocol") {
      Refused("it chose " + name + " " + ShownName(std::string(value)) + ", which were not asked for");
    }
  }
  if (!upgrade || !connection) Refused("its answer does not switch to a WebSocket");
  if (!accepted) Refused("its Sec-WebSocket-Accept does not answer the key that was sent");
  return end + 4;
}

std::string ClientFrame(Opcode opcode, std::string_view payload, std::array<std::uint8_t, 4> mask) {
  std::string frame;
  // 0x80 is the FIN bit: each message goes out as a single frame, never in fragments.
  frame += static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode));
  const std::uint64_t size = payload.size();
  if (size < 126) {
    // The 0x80 here is the mask bit, which a client must set. Sizes below 126 fit beside it; 126
    // and 127 announce a 2-byte or 8-byte length instead. A payload of 300 bytes is written as
    // 126, then 1 and 44 (256 + 44).
    frame += static_cast<char>(0x80 | size);
  } else if (size <= 0xFFFF) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(size >> 8);
    frame += static_cast<char>(size & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xFF);
  }
  for (const std::uint8_t byte : mask) frame += static_cast<char>(byte);
  for (std::size_t at = 0; at < payload.size(); ++at) {
    // The receiver undoes this with the same XOR, using the four mask bytes just written ahead of
    // the payload.
    frame += static_cast<char>(static_cast<std::uint8_t>(payload[at]) ^ mask[at % 4]);
  }
  return frame;
}

std::string ClientFrame(Opcode opcode, std::string_view payload) {
  // A fresh mask for each frame, as the RFC asks of a client.
  static thread_local std::mt19937 random{std::random_device{}()};
  // One 32-bit draw supplies all four mask bytes; the generator is per thread, so callers on
  // different threads do not share its state.
  const auto bits = static_cast<std::uint32_t>(random());
  return ClientFrame(opcode, payload,
                     {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                      static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)});
}

// Consumes the whole frames at the front of `buffer` and leaves an incomplete one there, so the
// caller appends new bytes and calls again. `fragments_` and `started_` carry an unfinished
// message over to the next call.
std::vector<Message> MessageReader::Take(std::string& buffer) {
  std::vector<Message> messages;
  // Start of the first frame not yet taken. It moves only once a frame is complete, so each
  // `break` below leaves that frame to be parsed anew from its first byte.
  std::size_t at = 0;
  while (buffer.size() - at >= 2) {
    const auto first = static_cast<std::uint8_t>(buffer[at]);
    const auto second = static_cast<std::uint8_t>(buffer[at + 1]);
    const bool fin = (first & 0x80) != 0;
    const auto opcode = static_cast<Opcode>(first & 0x0F);
    if ((first & 0x70) != 0) Broken("a frame sets a reserved bit, although no extension was agreed");
    if ((second & 0x80) != 0) Broken("a frame from the server is masked");
    const std::uint8_t code = first & 0x0F;
    if ((code > 2 && code < 8) || code > 10) Broken("a frame has the reserved opcode " + std::to_string(code));
    std::size_t head = 2;
    std::uint64_t size = second & 0x7F;
    if (size == 126) {
      if (buffer.size() - at < 4) break;
      size = (static_cast<std::uint64_t>(static_cast<std::uint8_t>(buffer[at + 2])) << 8) |
             static_cast<std::uint8_t>(buffer[at + 3]);
      head = 4;
    } else if (size == 127) {
      if (buffer.size() - at < 10) break;
      size = 0;
      for (std::size_t byte = 2; byte < 10; ++byte) size = (size << 8) | static_cast<std::uint8_t>(buffer[at + byte]);
      head = 10;
    }
    // A control frame has to be whole, as it may arrive between the fragments of another message.
    if (IsControl(opcode) && (!fin || size > 125)) {
      Broken("a control frame is fragmented or longer than 125 bytes");
    }
    // Judged from the head alone, before the payload is waited for, so an oversized frame is
    // refused without being collected. Fragments count together: each may be small and their sum
    // still too long.
    if (size > kMaxMessage || (!IsControl(opcode) && fragments_.size() + size > kMaxMessage)) {
      Broken("a message is longer than " + std::to_string(kMaxMessage >> 20) + " MiB");
    }
    // Cannot wrap below zero: the `head` bytes were found present above.
    if (buffer.size() - at - head < size) break;
    std::string payload = buffer.substr(at + head, static_cast<std::size_t>(size));
    at += head + static_cast<std::size_t>(size);
    if (IsControl(opcode)) {
      // Handed over at once, with `fragments_` untouched: a ping between two fragments comes out
      // ahead of the message they form.
      messages.push_back({opcode, std::move(payload)});
      continue;
    }
    if (opcode == Opcode::kContinuation) {
      if (!started_) Broken("a continuation frame comes with no message under way");
    } else {
      if (started_) Broken("a new message starts inside a fragmented one");
      // Remembers text or binary from the first frame, since the continuations do not repeat it.
      started_ = opcode;
    }
    fragments_ += payload;
    if (!fin) continue;
    messages.push_back({*started_, std::move(fragments_)});
    // A moved-from string's content is unspecified, so it is cleared before the next message is
    // gathered.
    fragments_.clear();
    started_.reset();
  }
  // Erased once, after the loop, rather than shifting the remaining bytes for each frame.
  buffer.erase(0, at);
  return messages;
}

// A close payload is a 2-byte code, high byte first, and then optional text: 0x03 0xE8 gives
// "1000". A single byte is too short for a code and counts as none.
std::string CloseReason(std::string_view payload) {
  if (payload.size() < 2) return "no code";
  const int code = (static_cast<std::uint8_t>(payload[0]) << 8) | static_cast<std::uint8_t>(payload[1]);
  std::string reason = std::to_string(code);
  if (payload.size() > 2) {
    reason += ' ';
    reason += ShownName(std::string(payload.substr(2)));
  }
  return reason;
}

}  // namespace launcher_pack::websocket
