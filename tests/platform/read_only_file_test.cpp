#include "read_only_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A new, empty file of this run's own in the temporary folder, so that test runs that
// share a machine never share a file.
std::string NewTempFile() {
  char folder[MAX_PATH + 1] = {};
  char path[MAX_PATH + 1] = {};
  if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "lrf", 0, path) == 0) return {};
  return path;
}

TEST(ReadOnlyFile, ReadsAFileThatAnotherHandleHoldsOpenForWriting) {
  const std::string path = NewTempFile();
  ASSERT_FALSE(path.empty()) << GetLastError();
  const HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(writer, "0123456789", 10, &written, nullptr);

  {
    platform::ReadOnlyFile file;
    ASSERT_TRUE(file.Open(path.c_str())) << GetLastError();
    EXPECT_EQ(file.Size(), 10);
    char bytes[8] = {};
    ASSERT_TRUE(file.SetPosition(6));
    EXPECT_EQ(file.Read(bytes, 8), 4);  // only what is left
    EXPECT_EQ(std::string(bytes, 4), "6789");
    EXPECT_EQ(file.Read(bytes, 8), 0);
    EXPECT_FALSE(file.SetPosition(-1));
  }
  CloseHandle(writer);
  DeleteFileA(path.c_str());
}

TEST(ReadOnlyFile, FailsToOpenAMissingFileAndSaysWhy) {
  const std::string path = NewTempFile();
  ASSERT_FALSE(path.empty()) << GetLastError();
  ASSERT_TRUE(DeleteFileA(path.c_str()));
  platform::ReadOnlyFile file;
  EXPECT_FALSE(file.Open(path.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
