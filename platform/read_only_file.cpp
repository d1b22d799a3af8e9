#include "read_only_file.h"

#include <cstdint>

namespace platform {

bool ReadOnlyFile::Open(const char* path) {
  const HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  handle_.reset(handle != INVALID_HANDLE_VALUE ? handle : nullptr);
  return static_cast<bool>(handle_);
}

std::int64_t ReadOnlyFile::Size() {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_.get(), &size)) return 0;
  return size.QuadPart;
}

bool ReadOnlyFile::SetPosition(std::int64_t offset) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  return offset >= 0 && SetFilePointerEx(handle_.get(), distance, nullptr, FILE_BEGIN);
}

std::int32_t ReadOnlyFile::Read(void* buffer, std::int32_t count) {
  DWORD read = 0;
  if (count <= 0 || !ReadFile(handle_.get(), buffer, static_cast<DWORD>(count), &read, nullptr)) return 0;
  return static_cast<std::int32_t>(read);
}

}  // namespace platform
