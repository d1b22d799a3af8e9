// The one writer of what launcher-pack prints about files: a name on the terminal, escaped so
// that a hostile file cannot drive it and its bytes can be told back; and JSON, written as it
// comes, two spaces an indent, every string escaped by one rule, and every name that is not
// valid UTF-8 with a `_hex` sibling that holds its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "output.h"
#include "text_lines.h"

namespace launcher_pack {

// Sixteen bytes at once: GCC's and Clang's vector extension, which becomes SSE2 or NEON
// where the target has it and plain code where not.
using Lanes = unsigned char __attribute__((vector_size(16)));
inline constexpr std::size_t kLanes = sizeof(Lanes);

// One bit per lane whose comparison held, lane 0 lowest.
inline std::uint32_t LaneBits(const Lanes& held) {
#if defined(__SSE2__)
  return static_cast<std::uint32_t>(__builtin_ia32_pmovmskb128(reinterpret_cast<char __attribute__((vector_size(16)))>(held)));
#else
  std::uint32_t bits = 0;
  for (std::size_t lane = 0; lane < sizeof(Lanes); ++lane) bits |= std::uint32_t{held[lane] != 0} << lane;
  return bits;
#endif
}

// Through a reference, not returned: a vector returned by value would change the calling
// convention on a 32-bit target without SSE.
inline void LoadLanes(const char* bytes, Lanes& lanes) { std::memcpy(&lanes, bytes, sizeof lanes); }

// A name on the terminal: printable characters, ASCII or any other valid UTF-8, stay as they
// are; a backslash becomes \\, a double quote \", CR, LF and tab \r, \n and \t; every other
// byte (control characters, DEL, C1 controls, bytes that are not valid UTF-8) becomes \xHH.
// What the character that starts `rest` (not empty) becomes: at most four bytes, stored at
// `to`, and how many bytes of `rest` they stand for.
struct ShownCharacter {
  std::size_t stored = 0;
  std::size_t used = 0;
};
ShownCharacter StoreShownCharacter(char* to, std::string_view rest);
inline bool ShownAsItIs(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\';
}

// Writes listings and reports as their parts come: names for the terminal, and JSON.
class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& stream) : out_(stream) {}

  Output& out() { return out_; }
  void Finish() { out_.Flush(); }

  // --- Names on the terminal.
  void Escaped(const Bytes& bytes);
  void Quoted(const Bytes& bytes) {
    out_.Put('"');
    Escaped(bytes);
    out_.Put('"');
  }

  // --- JSON.
  void BeginObject() {
    out_.Put('{');
    empty_.push_back(1);
  }
  void EndObject() { End('}'); }
  void BeginArray() {
    out_.Put('[');
    empty_.push_back(1);
  }
  void EndArray() { End(']'); }

  // Starts the next member of the object being written, or the next element of the array:
  // the separator, the indent and the key written in place, as a listing writes seven keys
  // an entry. Inlined, a key given as a literal is copied as a constant.
  [[gnu::always_inline]] void Key(std::string_view key) {
    const std::size_t depth = 2 * empty_.size();
    char* const start = out_.Room(kSeparatorRoom + depth + key.size() + 4);
    char* to = start + StoreSeparator(start, depth);
    *to++ = '"';
    std::memcpy(to, key.data(), key.size());
    to += key.size();
    std::memcpy(to, "\": ", 3);
    out_.Keep(static_cast<std::size_t>(to + 3 - start));
  }
  void Next() {
    const std::size_t depth = 2 * empty_.size();
    out_.Keep(StoreSeparator(out_.Room(kSeparatorRoom + depth), depth));
  }

  void Null() { out_.Put("null"); }
  void Bool(bool value) { out_.Put(value ? "true" : "false"); }
  void Number(std::int64_t value) { out_.Number(value); }
  // A string of the tool's own words (a sentence, a program's kind), which names in it reach
  // already shown as ShownName shows them. Where it is not valid UTF-8, each invalid sequence
  // (DecodeUtf8's length) stands as one U+FFFD, as these strings have always been written.
  void Text(std::string_view text) { JsonString(InMemory(text), nullptr, kEachSequence); }

  // `bytes` as the JSON string `key`. Valid UTF-8 goes in as it is, and JSON's own escapes
  // are the only ones. Where the bytes are not valid UTF-8, each byte that is not part of a
  // character stands as U+FFFD, and `key`_hex holds every byte of the original, two hex
  // digits each; without `key`_hex, the string is the bytes.
  void BytesMember(std::string_view key, const Bytes& bytes) {
    Key(key);
    if (JsonString(bytes, nullptr, kEachByte)) HexMember(key, bytes);
  }
  // The same, counting the text's lines on the way, for an entry's text.
  package_table::TextLines TextMember(std::string_view key, const Bytes& bytes) {
    Key(key);
    package_table::LineCounter counter;
    if (JsonString(bytes, &counter, kEachByte)) HexMember(key, bytes);
    return counter.Finish(bytes.size);
  }
  // The first `size` bytes of `text`, which TextMember has just written: from the buffer it
  // was read into when it was one piece, so that they are not read and copied again.
  Bytes StartOfText(const Bytes& text, std::int64_t size) const {
    if (text.file == nullptr) return InMemory(text.memory.substr(0, static_cast<std::size_t>(size)));
    if (text.size > kPiece) return InFile(*text.file, text.offset, size);
    return InMemory(std::string_view(buffer_.data(), static_cast<std::size_t>(size)));
  }

  std::vector<char>& buffer() { return buffer_; }

 private:
  // The `_hex` sibling of a string that is not valid UTF-8: every byte, as two hex digits.
  void HexMember(std::string_view key, const Bytes& bytes);
  // Writes the string, telling `lines` (when given) of its line ends as they pass; true when
  // a byte that starts no character was replaced, by one U+FFFD for each byte of an invalid
  // sequence or for the whole sequence.
  enum Replacement { kEachByte, kEachSequence };
  bool JsonString(const Bytes& bytes, package_table::LineCounter* lines, Replacement replacement);

  void End(char close) {
    const bool empty = empty_.back();
    empty_.pop_back();
    const std::size_t depth = 2 * empty_.size();
    char* const start = out_.Room(kSeparatorRoom + depth);
    std::size_t used = 0;
    if (!empty) used = StoreLineBreak(start, depth);
    start[used] = close;
    out_.Keep(used + 1);
  }

  // Room for a separator of `depth` spaces is this much more than `depth`: its comma and line
  // break, and the spaces stored as a constant block where they fit one.
  static constexpr std::size_t kSpaceBlock = 16;
  static constexpr std::size_t kSeparatorRoom = 2 + kSpaceBlock;
  // A line break and `depth` spaces at `to`, which has kSeparatorRoom + depth bytes of room;
  // returns how many.
  static std::size_t StoreLineBreak(char* to, std::size_t depth) {
    to[0] = '\n';
    if (depth <= kSpaceBlock) {
      std::memset(to + 1, ' ', kSpaceBlock);
    } else {
      std::memset(to + 1, ' ', depth);
    }
    return 1 + depth;
  }
  // The comma after an earlier member or element, then the line break and the indent.
  std::size_t StoreSeparator(char* to, std::size_t depth) {
    std::size_t used = 0;
    if (!empty_.back()) to[used++] = ',';
    empty_.back() = 0;
    return used + StoreLineBreak(to + used, depth);
  }

  Output out_;
  std::vector<char> empty_;  // per open object or array, whether it has no member yet
  std::vector<char> buffer_;
};

}  // namespace launcher_pack
