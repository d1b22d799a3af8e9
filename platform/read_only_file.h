// A file opened for reading that lets other processes read and write it meanwhile.
#pragma once

#include <cstdint>

#include <windows.h>

#include "package_table.h"
#include "unique_handle.h"

namespace platform {

class ReadOnlyFile final : public package_table::ReadableFile {
 public:
  // Returns false, with GetLastError() telling why, when the file cannot be opened.
  bool Open(const char* path);

  std::int64_t Size() override;
  bool SetPosition(std::int64_t offset) override;
  std::int32_t Read(void* buffer, std::int32_t count) override;

 private:
  UniqueHandle<HANDLE, &CloseHandle> handle_;
};

}  // namespace platform
