#include "shell_services.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

namespace {

TEST(ShellServices, ExecutableFolderIsTheFolderOfThisProgram) {
  char path[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  const text::Text folder = shell::GetExecutableFolder();
  const std::string expected(path, strrchr(path, '\\'));
  EXPECT_EQ(folder.view(), expected);
  EXPECT_TRUE(shell::GetExecutablePath().complete);
}

TEST(ShellServices, ProgramFilesFolderIsTheShellsOwn) {
  char expected[MAX_PATH + 1] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, expected)));
  EXPECT_EQ(shell::GetShellFolderPath(CSIDL_PROGRAM_FILES).view(), expected);
  EXPECT_FALSE(shell::GetShellFolderPath(CSIDL_PROGRAM_FILES).empty());
}

TEST(ShellServices, AssociationOfAMissingFileIsEmpty) {
  EXPECT_EQ(shell::FindAssociatedProgram("C:\\no\\such\\file.unknownextension").view(), "");
}

}  // namespace
