#include "read_only_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string TempPath(const char* name) {
  char folder[MAX_PATH + 1] = {};
  GetTempPathA(sizeof folder, folder);
  return std::string(folder) + name;
}

TEST(ReadOnlyFile, ReadsAFileThatAnotherHandleHoldsOpenForWriting) {
  const std::string path = TempPath("launcher_read_only_file_test.bin");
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
  platform::ReadOnlyFile file;
  EXPECT_FALSE(file.Open(TempPath("launcher_no_such_file.bin").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
