#include "json_output.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "utf8.h"

namespace launcher_pack {
namespace {

using package_table::LineCounter;

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kReplacementText = "\xEF\xBF\xBD";  // U+FFFD

bool IsControl(char32_t code_point) { return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F); }

// Which of sixteen bytes need a second look, being other than printable ASCII, a quote or
// a backslash (or, for a terminal, DEL).
std::uint32_t OddLanes(const Lanes& lanes, bool del_too) {
  // Taken as signed, the bytes from 0x80 up are below 0x20 too: one comparison for both.
  using SignedLanes = signed char __attribute__((vector_size(16)));
  const auto signed_lanes = reinterpret_cast<SignedLanes>(lanes);
  Lanes odd = reinterpret_cast<Lanes>((signed_lanes < 0x20) | (signed_lanes == '"') | (signed_lanes == '\\'));
  if (del_too) odd |= reinterpret_cast<Lanes>(lanes == 0x7F);
  return LaneBits(odd);
}

// For a terminal, as ShownAsItIs; for JSON, DEL too.
bool PlainByte(char c, bool del_too) { return ShownAsItIs(c) || (!del_too && c == '\x7F'); }

// Writes the plain bytes that start at `index` straight into `out` and says where they end:
// a word at a time while whole words fit the piece, each stored whole and only its plain
// bytes kept, then byte by byte up to `end`.
std::size_t PutPlainRun(Output& out, std::string_view piece, std::size_t index, std::size_t end, bool del_too) {
  constexpr std::size_t kWordsAtOnce = 256;
  while (index + kLanes <= piece.size()) {
    const std::size_t words = std::min((piece.size() - index) / kLanes, kWordsAtOnce);
    char* const room = out.Room(words * kLanes);
    const char* from = piece.data() + index;
    for (std::size_t word = 0; word < words; ++word, from += kLanes) {
      Lanes lanes;
      LoadLanes(from, lanes);
      std::memcpy(room + word * kLanes, &lanes, kLanes);
      // Plain ASCII bytes are whole characters, so a run may end past `end`.
      if (const std::uint32_t odd = OddLanes(lanes, del_too); odd != 0) {
        const auto plain = static_cast<std::size_t>(__builtin_ctz(odd));
        out.Keep(word * kLanes + plain);
        return static_cast<std::size_t>(from - piece.data()) + plain;
      }
    }
    out.Keep(words * kLanes);
    index = static_cast<std::size_t>(from - piece.data());
  }
  const std::size_t start = index;
  while (index < end && PlainByte(piece[index], del_too)) ++index;
  out.Put(piece.substr(start, index - start));
  return index;
}

// JSON's escape of an ASCII byte that needs one, stored at `to`; returns its length.
std::size_t StoreJsonEscape(char* to, unsigned char byte) {
  char short_form = 0;
  switch (byte) {
    case '"': short_form = '"'; break;
    case '\\': short_form = '\\'; break;
    case '\b': short_form = 'b'; break;
    case '\f': short_form = 'f'; break;
    case '\n': short_form = 'n'; break;
    case '\r': short_form = 'r'; break;
    case '\t': short_form = 't'; break;
    default: break;
  }
  if (short_form != 0) {
    to[0] = '\\';
    to[1] = short_form;
    return 2;
  }
  const char escape[6] = {'\\', 'u', '0', '0', "0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 0xF]};
  std::memcpy(to, escape, sizeof escape);
  return sizeof escape;
}

// Which of the 64 bytes at `bytes` JSON must escape or look at again (ASCII controls, quotes,
// backslashes and bytes from 0x80), a bit each, the first byte lowest.
std::uint64_t JsonOddBits(const char* bytes) {
  std::uint64_t bits = 0;
  for (std::size_t word = 0; word < 4; ++word) {
    Lanes lanes;
    LoadLanes(bytes + word * kLanes, lanes);
    bits |= std::uint64_t{OddLanes(lanes, false)} << (word * kLanes);
  }
  return bits;
}

bool NeedsJsonEscape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

// Writes the ASCII bytes from `index` on as a JSON string holds them, straight into `out`:
// plain runs 64 bytes at a time, each block stored whole and only its plain bytes kept, and
// every other byte as its escape, without leaving the loop, since a text's line ends come
// every few dozen bytes. Says where the first byte from 0x80 lies, or where the bytes before
// `end` run out. When given `lines`, it is told of every byte below 14, at its place in the
// text (`done` bytes came before the piece), and of the bytes between them.
std::size_t PutJsonAscii(Output& out, std::string_view piece, std::size_t index, std::size_t end,
                         LineCounter* lines, std::int64_t done) {
  constexpr std::size_t kBlock = 64;
  constexpr std::size_t kStep = 4096;  // bytes taken between two asks for room
  // An escape writes at most six bytes for one, and a block is stored whole past the last kept.
  constexpr std::size_t kRoom = 6 * kStep + 2 * kBlock;
  const char* const bytes = piece.data();
  while (index < end) {
    char* const room = out.Room(kRoom);
    char* to = room;
    const std::size_t stop = std::min(end, index + kStep);
    while (index < stop) {
      // Plain ASCII bytes are whole characters, so a run may end past `end`.
      if (index + kBlock <= piece.size()) {
        std::memcpy(to, bytes + index, kBlock);
        const std::uint64_t odd = JsonOddBits(bytes + index);
        const std::size_t plain = odd == 0 ? kBlock : static_cast<std::size_t>(__builtin_ctzll(odd));
        index += plain;
        to += plain;
        if (lines != nullptr && plain != 0) lines->Others();
        if (plain == kBlock) continue;
      } else if (PlainByte(bytes[index], false)) {
        *to++ = bytes[index++];
        if (lines != nullptr) lines->Others();
        continue;
      }
      if (index >= stop || static_cast<unsigned char>(bytes[index]) >= 0x80) break;
      // Escapes come in runs (CR LF ends most lines): each is taken without a new block.
      do {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        if (lines != nullptr) {
          if (byte < 14) {
            lines->Low(static_cast<char>(byte), done + static_cast<std::int64_t>(index));
          } else {
            lines->Others();
          }
        }
        to += StoreJsonEscape(to, byte);
        ++index;
      } while (index < stop && NeedsJsonEscape(static_cast<unsigned char>(bytes[index])));
    }
    out.Keep(static_cast<std::size_t>(to - room));
    if (index < stop) return index;  // at a byte from 0x80
  }
  return index;
}

}  // namespace

ShownCharacter StoreShownCharacter(char* to, std::string_view rest) {
  const Utf8Character character = DecodeUtf8(rest);
  const char32_t code_point = character.code_point;
  if (!character.valid || (IsControl(code_point) && code_point != '\r' && code_point != '\n' && code_point != '\t')) {
    // One byte at a time: a control character, or a byte that starts no character.
    const auto byte = static_cast<unsigned char>(rest[0]);
    const char hex[4] = {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
    std::memcpy(to, hex, sizeof hex);
    return {sizeof hex, 1};
  }
  char escape = 0;
  switch (code_point) {
    case '\\': escape = '\\'; break;
    case '"': escape = '"'; break;
    case '\r': escape = 'r'; break;
    case '\n': escape = 'n'; break;
    case '\t': escape = 't'; break;
    default: break;
  }
  if (escape != 0) {
    to[0] = '\\';
    to[1] = escape;
    return {2, 1};
  }
  std::memcpy(to, rest.data(), character.length);
  return {character.length, character.length};
}

void JsonWriter::Escaped(const Bytes& bytes) {
  ForEachPiece(bytes, buffer_, [&](std::string_view piece, bool last) -> std::int64_t {
    const std::size_t end = CharactersEnd(piece, last);
    std::size_t index = 0;
    while (index < end) {
      if (const std::size_t run = PutPlainRun(out_, piece, index, end, true); run > index) {
        index = run;
        continue;
      }
      const ShownCharacter shown = StoreShownCharacter(out_.Room(4), piece.substr(index));
      out_.Keep(shown.stored);
      index += shown.used;
    }
    return static_cast<std::int64_t>(index);
  });
}

void JsonWriter::HexMember(std::string_view key, const Bytes& bytes) {
  Key(std::string(key) + "_hex");
  out_.Put('"');
  ForEachPiece(bytes, buffer_, [&](std::string_view piece, bool) -> std::int64_t {
    for (const char c : piece) {
      const auto byte = static_cast<unsigned char>(c);
      const char hex[2] = {kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
      out_.Put(std::string_view(hex, 2));
    }
    return static_cast<std::int64_t>(piece.size());
  });
  out_.Put('"');
}

bool JsonWriter::JsonString(const Bytes& bytes, LineCounter* lines, Replacement replacement) {
  bool replaced = false;
  std::int64_t done = 0;  // the bytes before this piece
  out_.Put('"');
  ForEachPiece(bytes, buffer_, [&](std::string_view piece, bool last) -> std::int64_t {
    const std::size_t end = CharactersEnd(piece, last);
    std::size_t index = 0;
    while (index < end) {
      index = PutJsonAscii(out_, piece, index, end, lines, done);
      if (index >= end) break;
      // A byte from 0x80: a character of its own, or one that JSON cannot hold.
      if (lines != nullptr) lines->Others();
      const Utf8Character character = DecodeUtf8(piece.substr(index));
      if (!character.valid) {
        out_.Put(kReplacementText);
        replaced = true;
        index += replacement == kEachByte ? 1 : character.length;
      } else {
        out_.Put(piece.substr(index, character.length));
        index += character.length;
      }
    }
    done += static_cast<std::int64_t>(index);
    return static_cast<std::int64_t>(index);
  });
  out_.Put('"');
  return replaced;
}

}  // namespace launcher_pack
