#include "listing.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tool_error.h"
#include "utf8.h"
#include "wording.h"

namespace launcher_pack {
namespace {

using package_table::EntryOutcome;
using Json = nlohmann::ordered_json;

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kReplacementText = "\xEF\xBF\xBD";  // U+FFFD

bool IsControl(char32_t code_point) { return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F); }

// Sixteen bytes at once: GCC's and Clang's vector extension, which becomes SSE2 or NEON
// where the target has it and plain code where not.
using Lanes = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t kLanes = sizeof(Lanes);

// One bit per lane whose comparison held, lane 0 lowest.
std::uint32_t LaneBits(const Lanes& held) {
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
void LoadLanes(const char* bytes, Lanes& lanes) { std::memcpy(&lanes, bytes, sizeof lanes); }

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

bool PlainByte(char c, bool del_too) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\' && !(del_too && byte == 0x7F);
}

// What is written, gathered into blocks before it reaches the stream.
class Output {
 public:
  explicit Output(std::ostream& stream) : stream_(stream), buffer_(kBlock) {}
  void Put(std::string_view bytes) {
    if (bytes.size() > kBlock - used_) {
      Flush();
      if (bytes.size() >= kBlock) {
        stream_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return;
      }
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  void Put(char c) {
    if (used_ == kBlock) Flush();
    buffer_[used_++] = c;
  }
  // Written in place: a listing writes three numbers an entry.
  void Number(std::int64_t value) {
    auto magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::size_t digits = 1;
    for (std::uint64_t rest = magnitude / 10; rest != 0; rest /= 10) ++digits;
    char* const to = Room(digits + 1);
    std::size_t at = digits + (value < 0 ? 1 : 0);
    Keep(at);
    do {
      to[--at] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) to[0] = '-';
  }
  // As Plural words it, without making a string: the text listing words two counts an entry.
  void Counted(std::int64_t count, std::string_view one, std::string_view many) {
    Number(count);
    Put(' ');
    Put(count == 1 ? one : many);
  }
  void Flush() {
    stream_.write(buffer_.data(), static_cast<std::streamsize>(used_));
    used_ = 0;
  }
  // Room for `count` bytes (at most a block) after what is gathered: the caller writes them
  // there and keeps as many of them as it wants with Keep.
  char* Room(std::size_t count) {
    if (count > kBlock - used_) Flush();
    return buffer_.data() + used_;
  }
  void Keep(std::size_t count) { used_ += count; }

 private:
  static constexpr std::size_t kBlock = 256 * 1024;
  std::ostream& stream_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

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

// Bytes to write out: in memory, or in the file at an offset, read a piece at a time.
struct Bytes {
  package_table::ReadableFile* file = nullptr;
  std::int64_t offset = 0;
  std::int64_t size = 0;
  std::string_view memory;
};

Bytes InMemory(std::string_view bytes) { return {nullptr, 0, static_cast<std::int64_t>(bytes.size()), bytes}; }
Bytes InFile(package_table::ReadableFile& file, std::int64_t offset, std::int64_t size) {
  return {&file, offset, size, {}};
}

constexpr std::int64_t kPiece = 64 * 1024;

// Calls `use(piece, last)` over `bytes`, piece by piece. `use` returns how many bytes of the
// piece it used, the rest starting the next piece (so that a character is never cut), or
// a negative number to stop. A piece is of at least four bytes unless it is the last.
template <typename Use>
void ForEachPiece(const Bytes& bytes, std::vector<char>& buffer, Use&& use) {
  if (bytes.file == nullptr) {
    use(bytes.memory, true);
    return;
  }
  std::int64_t done = 0;
  while (done < bytes.size) {
    const std::int64_t length = std::min(bytes.size - done, kPiece);
    buffer.resize(static_cast<std::size_t>(kPiece));
    if (!bytes.file->SetPosition(bytes.offset + done) || !package_table::ReadExactly(*bytes.file, buffer.data(), length)) {
      FailIo("the file ended or failed while it was listed; it may have been changed meanwhile.");
    }
    const std::int64_t used = use(std::string_view(buffer.data(), static_cast<std::size_t>(length)),
                                  done + length == bytes.size);
    if (used < 0) return;
    done += used;
  }
}

// Where a piece's characters may start: all of it when it is the last, else short of its
// last three bytes, which a character that starts there may run past.
std::size_t CharactersEnd(std::string_view piece, bool last) { return last ? piece.size() : piece.size() - 3; }

// An entry's text as a listing shows it: its line count and where line 0 ends.
struct TextShape {
  std::int64_t lines = 0;
  std::int64_t line0_size = 0;
};

// The lines as SplitIntoLines makes them, counted as the text streams by: CR LF, lone CR and
// lone LF end a line, a NUL ends the text, an ending at the very end adds no line. Told only
// of the bytes below 14, which alone can end a line or the text, and of runs of others.
class ShapeCounter {
 public:
  // Bytes that end nothing.
  void Others() {
    open_line_ = true;
    after_cr_ = false;
  }
  // A byte below 14 at `position` in the text; false once the text has ended.
  bool Low(char c, std::int64_t position) {
    if (ended_) return false;
    if (c == '\0') {
      if (!line0_done_) shape_.line0_size = position;
      if (open_line_) ++shape_.lines;
      ended_ = true;
      return false;
    }
    if (c != '\r' && c != '\n') {
      Others();
      return true;
    }
    if (!line0_done_) {
      shape_.line0_size = position;
      line0_done_ = true;
    }
    if (!(c == '\n' && after_cr_)) ++shape_.lines;
    open_line_ = false;
    after_cr_ = c == '\r';
    return true;
  }
  bool ended() const { return ended_; }
  // The shape of a text of `size` bytes, all told.
  TextShape Finish(std::int64_t size) {
    if (!ended_) {  // the text ran to its end without a NUL
      if (!line0_done_) shape_.line0_size = size;
      if (open_line_) ++shape_.lines;
    }
    return shape_;
  }

 private:
  TextShape shape_;
  bool line0_done_ = false;
  bool after_cr_ = false;
  bool open_line_ = false;  // a line has begun that no ending has closed yet
  bool ended_ = false;
};

// JSON's escape of an ASCII byte that needs one, as the JSON library writes it, stored at
// `to`; returns its length.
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
                         ShapeCounter* lines, std::int64_t done) {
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

// The text listing's shape of a text, which it shows before the text's line 0.
TextShape ShapeOf(const Bytes& text, std::vector<char>& buffer) {
  ShapeCounter counter;
  std::int64_t position = 0;
  ForEachPiece(text, buffer, [&](std::string_view piece, bool) -> std::int64_t {
    for (std::size_t start = 0; start < piece.size(); start += kLanes) {
      const std::size_t stop = std::min(start + kLanes, piece.size());
      std::uint32_t low = (1u << (stop - start)) - 1;
      if (stop - start == kLanes) {
        Lanes lanes;
        LoadLanes(piece.data() + start, lanes);
        low = LaneBits(reinterpret_cast<Lanes>(lanes < 14));
      }
      std::size_t next = start;  // the first byte not yet looked at
      for (; low != 0; low &= low - 1) {
        const std::size_t index = start + static_cast<std::size_t>(__builtin_ctz(low));
        if (index > next) counter.Others();
        next = index + 1;
        if (!counter.Low(piece[index], position + static_cast<std::int64_t>(index))) return -1;
      }
      if (next < stop) counter.Others();
    }
    position += static_cast<std::int64_t>(piece.size());
    return static_cast<std::int64_t>(piece.size());
  });
  return counter.Finish(text.size);
}

// Writes listings: the text one and JSON in the form nlohmann's dump(2) gives, both as
// the entries come.
class Writer {
 public:
  explicit Writer(std::ostream& stream) : out_(stream) {}

  Output& out() { return out_; }
  void Finish() { out_.Flush(); }

  // --- The text listing's escapes.
  void Escaped(const Bytes& bytes) {
    ForEachPiece(bytes, buffer_, [&](std::string_view piece, bool last) -> std::int64_t {
      const std::size_t end = CharactersEnd(piece, last);
      std::size_t index = 0;
      while (index < end) {
        if (const std::size_t run = PutPlainRun(out_, piece, index, end, true); run > index) {
          index = run;
          continue;
        }
        const Utf8Character character = DecodeUtf8(piece.substr(index));
        const char32_t code_point = character.code_point;
        const std::size_t length = character.length;
        if (!character.valid || (IsControl(code_point) && code_point != '\r' && code_point != '\n' && code_point != '\t')) {
          // One byte at a time: a control character, or a byte that starts no character.
          const auto byte = static_cast<unsigned char>(piece[index]);
          const char hex[4] = {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
          out_.Put(std::string_view(hex, 4));
          index += 1;
          continue;
        }
        if (code_point == '\\' || code_point == '"') {
          out_.Put('\\');
          out_.Put(static_cast<char>(code_point));
        } else if (code_point == '\r') {
          out_.Put("\\r");
        } else if (code_point == '\n') {
          out_.Put("\\n");
        } else if (code_point == '\t') {
          out_.Put("\\t");
        } else {
          out_.Put(piece.substr(index, length));
        }
        index += length;
      }
      return static_cast<std::int64_t>(index);
    });
  }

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
  // A value the JSON library made, indented to sit where it is written.
  template <typename AnyJson>
  void Value(const AnyJson& value) {
    std::string text = value.dump(2, ' ', false, AnyJson::error_handler_t::replace);
    const std::string indent(2 * empty_.size(), ' ');
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      text.insert(at + 1, indent);
    }
    out_.Put(text);
  }
  // A string that is not a file's bytes: the JSON library writes it, as it always has.
  void Text(const std::string& text) { out_.Put(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)); }

  // `bytes` as the JSON string `key`. Valid UTF-8 goes in as it is, and JSON's own escapes
  // are the only ones. Where the bytes are not valid UTF-8, each byte that is not part of a
  // character stands as U+FFFD, and `key`_hex holds every byte of the original, two hex
  // digits each; without `key`_hex, the string is the bytes.
  void BytesMember(std::string_view key, const Bytes& bytes) {
    Key(key);
    if (JsonString(bytes, nullptr)) HexMember(key, bytes);
  }
  // The same, counting the text's lines on the way, for an entry's text.
  TextShape TextMember(std::string_view key, const Bytes& bytes) {
    Key(key);
    ShapeCounter counter;
    if (JsonString(bytes, &counter)) HexMember(key, bytes);
    return counter.Finish(bytes.size);
  }
  // The first `size` bytes of `text`, which TextMember has just written: from the buffer it
  // was read into when it was one piece, so that they are not read and copied again.
  Bytes StartOfText(const Bytes& text, std::int64_t size) const {
    if (text.file == nullptr) return InMemory(text.memory.substr(0, static_cast<std::size_t>(size)));
    if (text.size > kPiece) return InFile(*text.file, text.offset, size);
    return InMemory(std::string_view(buffer_.data(), static_cast<std::size_t>(size)));
  }
  // The `_hex` sibling of a string that is not valid UTF-8: every byte, as two hex digits.
  void HexMember(std::string_view key, const Bytes& bytes) {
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

  std::vector<char>& buffer() { return buffer_; }

 private:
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

  // Writes the string, telling `lines` (when given) of its line ends as they pass; true when
  // a byte that starts no character was replaced.
  bool JsonString(const Bytes& bytes, ShapeCounter* lines) {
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
          ++index;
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

  Output out_;
  std::vector<char> empty_;  // per open object or array, whether it has no member yet
  std::vector<char> buffer_;
};

std::string SignatureText(const TableFacts& facts) {
  if (!facts.pe.intact) return "none: the file is " + facts.pe.what;
  if (!facts.pe.is_signed()) return "none";
  std::string text = "an Authenticode certificate table at offset " + std::to_string(facts.pe.certificate_offset) +
                     ", " + Plural(facts.pe.certificate_size, "byte", "bytes");
  if (facts.pe.certificate_end() > facts.size) text += ", running past the end of the file";
  if (!facts.found) return text;
  return text + (facts.table_before_signature() ? "; the table lies before it, inside what was signed"
                                                : "; the table lies after it, outside what was signed");
}

std::string VerdictText(const TableFacts& facts) {
  const std::string opens = Plural(facts.start_page_opens, "time", "times");
  if (!facts.pe.is_gui32()) {
    // What the table holds is still worth telling, but nothing opens.
    return "none: the file is " + facts.pe.what + ", not a 32-bit x86 Windows GUI program; were it one, the " +
           "launcher would open the start page " + opens +
           (facts.reports_invalid_file ? ", then report \"Invalid file.\"" : " and report nothing");
  }
  return "the launcher opens the start page " + opens +
         (facts.reports_invalid_file ? ", then reports \"Invalid file.\"" : " and reports nothing");
}

enum class EntryTexts { kSkip, kRead };

// The text listing's line of each entry.
class TextEntries final : public EntryListener {
 public:
  TextEntries(Writer& writer, package_table::ReadableFile& file) : writer_(writer), file_(file) {}

  void Entry(const EntryReport& report) override {
    Output& out = writer_.out();
    const package_table::EntryText& entry = *report.entry;
    out.Put("  ");
    out.Number(report.index + 1);
    out.Put(". at offset ");
    out.Number(report.offset);
    out.Put(": ");
    if (report.outcome == EntryOutcome::kCutShort) {
      out.Put("damaged: " + DamageText(report.outcome) + "\n");
      return;
    }
    out.Put("name ");
    writer_.Quoted(InFile(file_, entry.name_offset, entry.name_length));
    out.Put(", ");
    out.Counted(entry.data_size, "byte", "bytes");
    out.Put(" of text, ");
    if (report.outcome != EntryOutcome::kGood) {
      out.Put("damaged: " + DamageText(report.outcome) + "\n");
      return;
    }
    const TextShape shape = ShapeOf(InFile(file_, entry.data_offset, entry.data_size), writer_.buffer());
    out.Put("package code ");
    writer_.Quoted(InFile(file_, entry.data_offset, shape.line0_size));
    out.Put(", ");
    out.Counted(shape.lines, "line", "lines");
    out.Put('\n');
  }

 private:
  Writer& writer_;
  package_table::ReadableFile& file_;
};

// Each entry as a JSON object: with its whole text for a listing, without for check, whose
// package code is then what the launcher's first block of the text holds.
class JsonEntries final : public EntryListener {
 public:
  JsonEntries(Writer& writer, package_table::ReadableFile& file, EntryTexts texts)
      : writer_(writer), file_(file), texts_(texts) {}

  void Entry(const EntryReport& report) override {
    const package_table::EntryText& entry = *report.entry;
    writer_.Next();
    writer_.BeginObject();
    writer_.Key("offset");
    writer_.Number(report.offset);
    if (report.outcome == EntryOutcome::kCutShort) {
      writer_.Key("damaged");
      writer_.Text(DamageText(report.outcome));
      writer_.EndObject();
      return;
    }
    writer_.BytesMember("name", InFile(file_, entry.name_offset, entry.name_length));
    writer_.Key("text_size");
    writer_.Number(entry.data_size);
    // The text first, for a listing, so that its lines are counted as it is written.
    const Bytes text = InFile(file_, entry.data_offset, entry.data_size);
    TextShape shape;
    if (texts_ == EntryTexts::kRead) {
      shape = writer_.TextMember("text", text);
      writer_.Key("lines");
      writer_.Number(shape.lines);
    }
    if (report.outcome != EntryOutcome::kGood) {
      writer_.Key("package_code");
      writer_.Null();
    } else if (texts_ == EntryTexts::kRead) {
      writer_.BytesMember("package_code", writer_.StartOfText(text, shape.line0_size));
    } else {
      writer_.BytesMember("package_code", InMemory(entry.package_code));
    }
    writer_.Key("damaged");
    if (report.outcome == EntryOutcome::kGood) {
      writer_.Null();
    } else {
      writer_.Text(DamageText(report.outcome));
    }
    writer_.EndObject();
  }

 private:
  Writer& writer_;
  package_table::ReadableFile& file_;
  EntryTexts texts_;
};

// The document's members that come before its entries: what the file is and where its
// marker lies.
void HeadMembers(Writer& writer, const std::string& name, const TableFacts& facts) {
  writer.BytesMember("file", InMemory(name));
  writer.Key("size");
  writer.Number(facts.size);
  writer.Key("marker");
  if (facts.found) {
    writer.BeginObject();
    writer.Key("offset");
    writer.Number(facts.marker_offset);
    writer.Key("k");
    writer.Number(facts.k);
    writer.Key("trailing_bytes");
    writer.Number(facts.trailing_bytes);
    writer.EndObject();
  } else {
    writer.Null();
  }
}

// The members after the entries, which the whole pass tells: the table with its padding,
// and what the launcher makes of it all. The verdict's are left open for check to add to.
void TailMembers(Writer& writer, const TableFacts& facts) {
  writer.Key("table");
  if (facts.found && facts.header_intact) {
    writer.BeginObject();
    writer.Key("offset");
    writer.Number(facts.table_offset);
    writer.Key("length");
    writer.Number(facts.length);
    writer.Key("count");
    writer.Number(facts.count);
    writer.Key("padding");
    writer.Number(facts.padding);
    writer.EndObject();
  } else {
    writer.Null();
  }
  // "is_launcher" decides: the other two are what the launcher's pass makes of the table,
  // which only matters once the file is a program that can be the launcher.
  writer.Key("launcher");
  writer.BeginObject();
  writer.Key("program");
  writer.Text(facts.pe.what);
  writer.Key("is_launcher");
  writer.Bool(facts.pe.is_gui32());
  writer.Key("reports_invalid_file");
  writer.Bool(facts.reports_invalid_file);
  writer.Key("start_page_opens");
  writer.Number(facts.start_page_opens);
  writer.EndObject();
  writer.Key("signature");
  writer.BeginObject();
  writer.Key("present");
  writer.Bool(facts.pe.is_signed());
  if (facts.pe.is_signed()) {
    writer.Key("offset");
    writer.Number(facts.pe.certificate_offset);
    writer.Key("size");
    writer.Number(facts.pe.certificate_size);
    writer.Key("table_before_signature");
    writer.Bool(facts.table_before_signature());
  }
  writer.EndObject();
}

// list --json and check --json: the head as soon as the pass has looked for the table, then
// each entry as it is read; the caller closes the entries and writes the tail.
class JsonListing final : public EntryListener {
 public:
  JsonListing(Writer& writer, const std::string& name, package_table::ReadableFile& file, EntryTexts texts)
      : writer_(writer), name_(name), entries_(writer, file, texts) {}

  void TableRead(const TableFacts& facts) override {
    writer_.BeginObject();
    HeadMembers(writer_, name_, facts);
    writer_.Key("entries");
    writer_.BeginArray();
  }
  void Entry(const EntryReport& report) override { entries_.Entry(report); }

 private:
  Writer& writer_;
  const std::string& name_;
  JsonEntries entries_;
};

// The text listing's lines before the entries, as soon as the pass has looked for the table.
class TextListing final : public EntryListener {
 public:
  TextListing(Writer& writer, const std::string& name, package_table::ReadableFile& file)
      : writer_(writer), name_(name), entries_(writer, file) {}

  void TableRead(const TableFacts& facts) override {
    Output& out = writer_.out();
    out.Put(name_ + ": " + Plural(facts.size, "byte", "bytes") + "\n");
    if (!facts.found) {
      out.Put("marker: none at any offset the launcher examines\n");
      return;
    }
    out.Put("marker: at offset " + std::to_string(facts.marker_offset) + " (step count k = " +
            std::to_string(facts.k) + ", " + Plural(facts.trailing_bytes, "byte", "bytes") + " after it)\n");
    if (!facts.header_intact) {
      out.Put("table: its length field places it outside the file\n");
      return;
    }
    out.Put("table: at offset " + std::to_string(facts.table_offset) + ", length " + std::to_string(facts.length) +
            ", " + Plural(facts.count, "entry", "entries") + "\n");
  }
  void Entry(const EntryReport& report) override { entries_.Entry(report); }

 private:
  Writer& writer_;
  const std::string& name_;
  TextEntries entries_;
};

}  // namespace

std::string EscapeBytes(std::string_view bytes) {
  std::ostringstream text;
  Writer writer(text);
  writer.Escaped(InMemory(bytes));
  writer.Finish();
  return text.str();
}

void WriteListing(std::ostream& stream, const std::string& name, package_table::ReadableFile& file) {
  Writer writer(stream);
  TextListing listing(writer, name, file);
  const TableFacts facts = CheckTable(file, {}, &listing).facts;
  Output& out = writer.out();
  if (facts.found && facts.header_intact) {
    if (facts.count > facts.entries_located) {
      out.Put("  (" + std::to_string(facts.count - facts.entries_located) + " more cannot be located)\n");
    }
    if (facts.padding > 0) out.Put("  then " + Plural(facts.padding, "zero byte", "zero bytes") + " of padding\n");
  }
  out.Put("launcher: " + VerdictText(facts) + "\n");
  out.Put("signature: " + SignatureText(facts) + "\n");
  writer.Finish();
}

void WriteListingAsJson(std::ostream& stream, const std::string& name, package_table::ReadableFile& file) {
  Writer writer(stream);
  JsonListing listing(writer, name, file, EntryTexts::kRead);
  const TableFacts facts = CheckTable(file, {}, &listing).facts;
  writer.EndArray();
  TailMembers(writer, facts);
  writer.EndObject();
  writer.out().Put('\n');
  writer.Finish();
}

TableCheck WriteCheckAsJson(std::ostream& stream, const std::string& name, package_table::ReadableFile& file,
                              const std::optional<std::filesystem::path>& start_page, const nlohmann::json* page_check,
                              bool pages_pass) {
  Writer writer(stream);
  JsonListing listing(writer, name, file, EntryTexts::kSkip);
  TableCheck check = CheckTable(file, start_page, &listing);
  const CheckVerdict& verdict = check.verdict;
  writer.EndArray();
  TailMembers(writer, check.facts);
  writer.Key("start_page");
  writer.BeginObject();
  writer.BytesMember("path", InMemory(verdict.start_page));
  writer.Key("exists");
  writer.Bool(verdict.start_page_exists);
  writer.EndObject();
  writer.Key("passes");
  writer.Bool(verdict.passes() && pages_pass);
  writer.Key("problems");
  writer.BeginArray();
  for (const std::string& problem : verdict.problems) {
    writer.Next();
    writer.Text(problem);
  }
  writer.EndArray();
  if (page_check != nullptr) {
    writer.Key("page_check");
    writer.Value(*page_check);
  }
  writer.EndObject();
  writer.out().Put('\n');
  writer.Finish();
  return check;
}

std::string DescribeErrorAsJson(const std::string& file, const std::string& message, int exit_code) {
  std::ostringstream text;
  Writer writer(text);
  writer.BeginObject();
  writer.BytesMember("file", InMemory(file));
  writer.Key("error");
  writer.BeginObject();
  writer.Key("message");
  writer.Text(message);
  writer.Key("exit_code");
  writer.Number(exit_code);
  writer.EndObject();
  writer.EndObject();
  writer.out().Put('\n');
  writer.Finish();
  return text.str();
}

}  // namespace launcher_pack
