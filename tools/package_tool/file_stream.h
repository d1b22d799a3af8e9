// A file read through the C++ library, for the packaging tool on any system.
#pragma once

#include <fstream>
#include <string>

#include "package_table.h"

namespace package_tool {

class FileStream final : public package_table::ReadableFile {
 public:
  // Check is_open() after construction.
  explicit FileStream(const std::string& path);
  bool is_open() const { return stream_.is_open(); }

  std::int64_t Size() override { return size_; }
  bool SetPosition(std::int64_t offset) override;
  std::int32_t Read(void* buffer, std::int32_t count) override;

 private:
  std::ifstream stream_;
  std::int64_t size_ = 0;
};

}  // namespace package_tool
