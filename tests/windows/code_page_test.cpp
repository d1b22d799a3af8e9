// The launcher's own folder under the system's ANSI code page, run with --code-page=N in a
// locale that gives it: under 932 the names hold characters whose second byte is the byte
// of a backslash; under 1252 the same places hold single-byte characters whose bytes would
// lead a two-byte character in 932, so both a byte-wise walk and a walk by the wrong code
// page show.
#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_case.h"
#include "registry_state.h"
#include "table_writer.h"
#include "win_text.h"

namespace {

using e2e::LauncherCase;
using e2e::Utf8;

// Four characters to spell the names with.
struct Letters {
  std::wstring a, b, c, d;
};

Letters LettersOf(unsigned code_page) {
  if (code_page == 932) return {L"ソ", L"表", L"十", L"能"};  // 83 5C, 95 5C, 8F 5C, 94 5C
  return {L"é", L"à", L"Š", L"ü"};                            // E9, E0, 8A, FC
}

struct NameCase {
  std::wstring label;
  std::wstring folder;    // below the cases' folder
  std::wstring launcher;  // the launcher's file name
  bool in_drive_root = false;
};

std::vector<NameCase> NameCases(unsigned code_page) {
  const Letters l = LettersOf(code_page);
  std::vector<NameCase> cases = {
      {L"first in the name", L"disc", l.a + L"soft.exe"},
      {L"in the middle of the name", L"disc", L"so" + l.b + L"ft.exe"},
      {L"last in the name", L"disc", L"soft" + l.c + L".exe"},
      {L"the whole name", L"disc", l.d + L".exe"},
      {L"last in the folder, before the separator", L"disc" + l.a, L"launcher.exe"},
      {L"in the middle of the folder and the name", L"di" + l.b + L"sc", L"a" + l.b + L".exe"},
      {L"folders of one character", l.c + L"\\" + l.d, l.d + l.c + L".exe"},
      {L"a drive's root", L"", l.a + L".exe", true},
  };
  if (code_page == 932) cases.push_back({L"ソフト.exe, a name a publisher would choose", L"disc", L"ソフト.exe"});
  return cases;
}

// `text` in the system's ANSI code page, as the launcher's ANSI calls see it, and back.
std::string Ansi(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}
std::wstring FromAnsi(const std::string& text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string OneGoodEntry() {
  std::string table;
  EXPECT_TRUE(package_table::EncodePackageTable({{"info.txt", "CP-1\r\nA package of the tests\r\n"}}, table));
  return table;
}

class CodePageTest : public testing::Test {
 protected:
  void SetUp() override {
    const unsigned wanted = e2e::Programs().code_page;
    ASSERT_NE(wanted, 0u) << "run these cases with --code-page=N";
    ASSERT_EQ(GetACP(), wanted)
        << "the locale of this run (LANG=" << Utf8(Environment(L"LANG")) << ", LC_ALL=" << Utf8(Environment(L"LC_ALL"))
        << ") gives Wine the ANSI code page " << GetACP() << ", not " << wanted
        << "; for 932 the locale ja_JP.UTF-8 must exist (scripts/install-dependencies makes it with localedef)";
  }

  static std::wstring Environment(const wchar_t* name) {
    wchar_t value[256] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 256);
    return length < 256 ? std::wstring(value, length) : std::wstring();
  }

  e2e::SavedClassesKey browser_key_{e2e::kBrowserKey};
  e2e::SavedClassesKey folder_key_{e2e::kFolderOpenKey};
};

// The registered browser, and with none registered the folder's association, each start on
// the start page of the launcher's real folder.
TEST_F(CodePageTest, LauncherOpensTheStartPageOfItsOwnFolder) {
  const unsigned code_page = e2e::Programs().code_page;
  const std::wstring root = L"CodePage" + std::to_wstring(code_page);
  LauncherCase browsers(root + L"\\browsers");
  const std::wstring registered = browsers.AddBrowser(L"registered\\browser.exe");
  const std::wstring associated = browsers.AddBrowser(L"association\\folder_browser.exe");
  ASSERT_EQ(ERROR_SUCCESS, e2e::SetDefaultString(e2e::kFolderOpenKey, L"\"" + associated + L"\" \"%1\""));

  int row = 0;
  for (const NameCase& c : NameCases(code_page)) {
    SCOPED_TRACE(Utf8(c.label + L": " + c.folder + L"\\" + c.launcher));
    // The drive's root is the one folder the run maps the drive on.
    const std::wstring relative =
        c.in_drive_root ? root + L"\\drive root" : root + L"\\" + std::to_wstring(++row) + L"\\" + c.folder;
    LauncherCase launcher_case(relative, c.launcher);
    launcher_case.WriteLauncher(OneGoodEntry());
    std::wstring folder = launcher_case.Folder();
    if (c.in_drive_root) {
      ASSERT_FALSE(e2e::Programs().drive_root.empty()) << "run these cases with --drive-root=D:";
      folder = e2e::Programs().drive_root;
    }
    const std::wstring launcher = folder + L"\\" + c.launcher;
    for (const std::wstring& browser : {registered, associated}) {
      const bool by_association = browser == associated;
      SCOPED_TRACE(by_association ? "the folder's association" : "the registered browser");
      ASSERT_EQ(ERROR_SUCCESS, e2e::SetDefaultString(e2e::kBrowserKey, by_association ? L"" : L"\"" + browser + L"\""));
      std::filesystem::remove(launcher_case.Folder() + L"\\browser.log");
      const e2e::RunRecord run = launcher_case.RunFrom(launcher);
      EXPECT_TRUE(run.started && run.exited && run.exit_code == 0) << run.Describe();
      EXPECT_TRUE(run.windows.empty()) << run.Describe();
      const std::vector<e2e::BrowserStart> starts = launcher_case.BrowserStarts();
      EXPECT_EQ(starts.size(), 1u) << run.Describe();
      if (starts.size() != 1) continue;
      EXPECT_EQ(Utf8(starts[0].program), Utf8(browser));
      EXPECT_EQ(Utf8(starts[0].command_line), Utf8(e2e::CommandLineFor(browser, folder + L"\\package\\start.html")));
    }
  }
}

// A path longer than the launcher's buffer of 261 bytes in the ANSI code page: under 932
// its two-byte characters make a path of some 180 characters that long, and the bytes the
// buffer holds spell a path short enough for the ANSI calls to open. Each path cut short
// where the system may cut it, at 260 bytes and a NUL or at 261, names a packed launcher
// of its own; the launcher must open neither, say that its file name is too long, and
// name its own file in full.
TEST_F(CodePageTest, OwnPathTooLongForItsBufferIsAnApplicationError) {
  constexpr std::size_t kBuffer = 261;
  constexpr std::size_t kPathBytes = 270;
  constexpr std::size_t kTail = 10 + 4;  // at least ten single-byte letters, then ".exe"
  const Letters l = LettersOf(e2e::Programs().code_page);
  const std::wstring letters[] = {l.a, l.b, l.c, l.d};
  const std::wstring relative_base = L"CodePage" + std::to_wstring(e2e::Programs().code_page) + L"\\long path";
  const std::size_t base_bytes = Ansi(e2e::Programs().cases_root + L"\\" + relative_base).size();
  const std::size_t letter_bytes = Ansi(l.a).size();
  // The letters fill all but the tail, half in a folder and half in the name, so that
  // neither is longer than a file system's name; the cuts fall in the tail.
  ASSERT_LT(base_bytes + 2 + kTail, kPathBytes);
  const std::size_t count = (kPathBytes - base_bytes - 2 - kTail) / letter_bytes;
  std::wstring folder;
  std::wstring name;
  for (std::size_t index = 0; index < count; ++index) (index < count / 2 ? folder : name) += letters[index % 4];
  name += std::wstring(kPathBytes - base_bytes - 2 - 4 - count * letter_bytes, L'l') + L".exe";
  ASSERT_LE(base_bytes + 2 + count * letter_bytes, kBuffer - 2) << "the cuts must fall in the name's single-byte tail";

  std::filesystem::create_directories(e2e::Programs().cases_root);
  {
    e2e::InFolder in_root(e2e::Programs().cases_root);
    ASSERT_TRUE(in_root.entered());
    e2e::RemoveRelativeTree(relative_base);  // left by an earlier run
  }
  LauncherCase launcher_case(relative_base + L"\\" + folder, name);
  const std::wstring path = launcher_case.LauncherPath();
  ASSERT_EQ(Ansi(path).size(), kPathBytes);
  const std::wstring browser = launcher_case.AddBrowser(L"browser.exe");
  ASSERT_EQ(ERROR_SUCCESS, e2e::SetDefaultString(e2e::kBrowserKey, browser));
  launcher_case.WriteLauncher(OneGoodEntry());
  for (const std::size_t cut : {kBuffer - 1, kBuffer}) {
    std::filesystem::copy_file(path, FromAnsi(Ansi(path).substr(0, cut)));
  }

  e2e::RunRecord run;
  {
    // Under 1252 only a name relative to the current folder is short enough for CreateProcess.
    e2e::InFolder in_folder(launcher_case.Folder());
    ASSERT_TRUE(in_folder.entered());
    run = launcher_case.RunFrom(name);
  }

  EXPECT_TRUE(run.started && run.exited && run.exit_code == 1) << run.Describe();
  ASSERT_EQ(run.windows.size(), 1u) << run.Describe();
  EXPECT_EQ(Utf8(run.windows[0].caption), "Application Error");
  EXPECT_EQ(Utf8(run.windows[0].Message()), Utf8(e2e::CannotOpenOwnFileMessage(ERROR_FILENAME_EXCED_RANGE, path)))
      << run.Describe();
  EXPECT_EQ(launcher_case.BrowserStarts().size(), 0u) << run.Describe();
}

}  // namespace
