#include "memory_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace test {

std::int64_t MemoryFile::Size() { return static_cast<std::int64_t>(bytes_.size()); }

bool MemoryFile::SetPosition(std::int64_t offset) {
  if (offset < 0) return false;
  position_ = offset;
  return true;
}

std::int32_t MemoryFile::Read(void* buffer, std::int32_t count) {
  ++reads_;
  if (count <= 0 || position_ >= Size()) return 0;
  const auto got = static_cast<std::int32_t>(std::min<std::int64_t>(count, Size() - position_));
  std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(got));
  position_ += got;
  bytes_read_ += got;
  return got;
}

}  // namespace test
