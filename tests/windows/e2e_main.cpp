// Entry point of the end-to-end tests: --launcher=PATH and --fake-browser=PATH name the
// built programs (ctest passes them, in Unix form under Wine), --signed-bundle=DIR the
// signed package that make-signed-bundle made, --code-page=N the ANSI code page that the
// run's locale must give, --drive-root=D: a drive mapped on .\cases\CodePage<N>\drive root;
// cases go to .\cases.
#include <windows.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "launcher_case.h"
#include "win_text.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  e2e::TestPrograms programs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--launcher=", 0) == 0) programs.launcher = e2e::WindowsPath(arg.substr(11));
    if (arg.rfind("--fake-browser=", 0) == 0) programs.fake_browser = e2e::WindowsPath(arg.substr(15));
    if (arg.rfind("--signed-bundle=", 0) == 0) programs.signed_bundle = e2e::WindowsPath(arg.substr(16));
    if (arg.rfind("--code-page=", 0) == 0) programs.code_page = static_cast<unsigned>(std::stoul(arg.substr(12)));
    if (arg.rfind("--drive-root=", 0) == 0) programs.drive_root = e2e::Wide(arg.substr(13));
  }
  if (programs.launcher.empty() || programs.fake_browser.empty()) {
    std::fprintf(stderr, "usage: %s --launcher=PATH --fake-browser=PATH [gtest flags]\n", argv[0]);
    return 2;
  }
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  programs.cases_root = std::wstring(current) + L"\\cases";
  e2e::SetTestPrograms(programs);
  // The session started the desktop already; this waits for it should it still be
  // starting, so that no launcher under test starts one as a process of its own.
  GetDesktopWindow();
  return RUN_ALL_TESTS();
}
