#include "file_stream.h"

namespace package_tool {

FileStream::FileStream(const std::string& path) : stream_(path, std::ios::binary) {
  if (!stream_) return;
  stream_.seekg(0, std::ios::end);
  size_ = static_cast<std::int64_t>(stream_.tellg());
  stream_.seekg(0);
}

bool FileStream::SetPosition(std::int64_t offset) {
  stream_.clear();
  stream_.seekg(offset);
  return offset >= 0 && static_cast<bool>(stream_);
}

std::int32_t FileStream::Read(void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  stream_.read(static_cast<char*>(buffer), count);
  return static_cast<std::int32_t>(stream_.gcount());
}

}  // namespace package_tool
