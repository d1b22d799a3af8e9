// An in-memory file for the reader, counting the calls made on it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "package_table.h"

namespace test {

class MemoryFile final : public package_table::ReadableFile {
 public:
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}

  std::int64_t Size() override;
  bool SetPosition(std::int64_t offset) override;
  std::int32_t Read(void* buffer, std::int32_t count) override;

  int reads() const { return reads_; }
  std::int64_t bytes_read() const { return bytes_read_; }

 private:
  std::string bytes_;
  std::int64_t position_ = 0;
  int reads_ = 0;
  std::int64_t bytes_read_ = 0;
};

}  // namespace test
