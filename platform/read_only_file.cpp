#include "read_only_file.h"

#include <cstdint>

namespace platform {

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool ReadOnlyFile::Open(const char* path) {
  handle_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle_ != INVALID_HANDLE_VALUE;
}

std::int64_t ReadOnlyFile::Size() {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_, &size)) return 0;
  return size.QuadPart;
}

bool ReadOnlyFile::SetPosition(std::int64_t offset) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  return offset >= 0 && SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN);
}

std::int32_t ReadOnlyFile::Read(void* buffer, std::int32_t count) {
  DWORD read = 0;
  if (count <= 0 || !ReadFile(handle_, buffer, static_cast<DWORD>(count), &read, nullptr)) return 0;
  return static_cast<std::int32_t>(read);
}

}  // namespace platform
