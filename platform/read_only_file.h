// A file opened for reading that lets other processes read and write it meanwhile.
#pragma once

#include <cstdint>

#include <windows.h>

#include "package_table.h"

namespace platform {

class ReadOnlyFile final : public package_table::ReadableFile {
 public:
  ReadOnlyFile() = default;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile() override;

  // Returns false, with GetLastError() telling why, when the file cannot be opened.
  bool Open(const char* path);

  std::int64_t Size() override;
  bool SetPosition(std::int64_t offset) override;
  std::int32_t Read(void* buffer, std::int32_t count) override;

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace platform
