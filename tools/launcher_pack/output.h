// What the listings and reports write, gathered into blocks before it reaches the stream,
// and the bytes they write out, in memory or read from a file a piece at a time, so that
// memory stays a few blocks whatever a file holds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string_view>
#include <vector>

#include "package_table.h"

namespace launcher_pack {

class Output {
 public:
  explicit Output(std::ostream& stream) : stream_(stream), buffer_(kBlock) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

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

// Bytes to write out: in memory, or in the file at an offset, read a piece at a time.
struct Bytes {
  package_table::ReadableFile* file = nullptr;
  std::int64_t offset = 0;
  std::int64_t size = 0;
  std::string_view memory;
};

inline Bytes InMemory(std::string_view bytes) { return {nullptr, 0, static_cast<std::int64_t>(bytes.size()), bytes}; }
inline Bytes InFile(package_table::ReadableFile& file, std::int64_t offset, std::int64_t size) {
  return {&file, offset, size, {}};
}

inline constexpr std::int64_t kPiece = 64 * 1024;

// Reads the piece of `bytes` that starts `done` bytes in and is `length` long into `buffer`,
// or fails with the sentence that the file changed.
void ReadPiece(const Bytes& bytes, std::int64_t done, std::int64_t length, std::vector<char>& buffer);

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
    ReadPiece(bytes, done, length, buffer);
    const std::int64_t used = use(std::string_view(buffer.data(), static_cast<std::size_t>(length)),
                                  done + length == bytes.size);
    if (used < 0) return;
    done += used;
  }
}

// Where a piece's characters may start: all of it when it is the last, else short of its
// last three bytes, which a character that starts there may run past.
inline std::size_t CharactersEnd(std::string_view piece, bool last) { return last ? piece.size() : piece.size() - 3; }

}  // namespace launcher_pack
