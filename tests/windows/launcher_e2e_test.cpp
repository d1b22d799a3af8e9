// The launcher as a user meets it: a real launcher.exe with a package table appended, a
// stand-in browser registered for it, and every window it shows read back and answered.
#include <windows.h>
#include <shlobj.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_case.h"
#include "registry_state.h"
#include "table_shapes.h"
#include "table_writer.h"
#include "ui_driver.h"
#include "win_text.h"

namespace {

using e2e::BrowserStart;
using e2e::LauncherCase;
using e2e::RunRecord;
using e2e::Utf8;
using e2e::WindowRecord;
using package_table::AppendInt32;
using package_table::PackageEntry;

constexpr char kErrorCaption[] = "Error...";
constexpr char kInvalidFile[] = "Invalid file.";
constexpr char kBrowserFailed[] = "Failed to start webbrowser.";
constexpr std::int32_t kMarker = 0x3D6B21E3;

// What a shown window said: its caption and its message.
struct Report {
  std::string caption;
  std::string message;
  bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Report& report) {
  return out << "{\"" << report.caption << "\", \"" << report.message << "\"}";
}

std::vector<Report> ReportsOf(const RunRecord& run) {
  std::vector<Report> reports;
  for (const WindowRecord& window : run.windows) {
    reports.push_back(Report{Utf8(window.caption), Utf8(window.Message())});
  }
  return reports;
}

std::vector<Report> ErrorReports(const std::vector<const char*>& messages) {
  std::vector<Report> reports;
  for (const char* message : messages) reports.push_back(Report{kErrorCaption, message});
  return reports;
}

PackageEntry GoodEntry(int number) {
  return PackageEntry{"info" + std::to_string(number) + ".txt",
                      "PKG-" + std::to_string(number) + "\r\nA package of the tests\r\n"};
}

std::string Encoded(const std::vector<PackageEntry>& entries) {
  std::string table;
  EXPECT_TRUE(package_table::EncodePackageTable(entries, table));
  return table;
}

std::string GoodEntries(int count) {
  std::vector<PackageEntry> entries;
  for (int i = 1; i <= count; ++i) entries.push_back(GoodEntry(i));
  return Encoded(entries);
}

testing::AssertionResult EndedWithExitCode(const RunRecord& run, DWORD code) {
  if (run.started && run.exited && run.exit_code == code && run.started_processes_finished) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "expected a run that exits with code " << code
                                     << " and whose browsers finish; it " << run.Describe();
}

std::wstring ProgramFilesFolder() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, path))) {
    return L"C:\\Program Files";
  }
  return path;
}

// Sets a variable of this process's environment, which the launcher inherits, and puts the
// old value back when it goes out of scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::wstring name, const std::wstring& value) : name_(std::move(name)) {
    wchar_t old[32768];
    const DWORD length = GetEnvironmentVariableW(name_.c_str(), old, 32768);
    had_value_ = length > 0 && length < 32768;
    if (had_value_) old_.assign(old, length);
    SetEnvironmentVariableW(name_.c_str(), value.c_str());
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() { SetEnvironmentVariableW(name_.c_str(), had_value_ ? old_.c_str() : nullptr); }

 private:
  std::wstring name_;
  std::wstring old_;
  bool had_value_ = false;
};

// Every case sets the registry values it relies on and gets the old ones back afterwards,
// so no case depends on another or on the order they run in.
class LauncherTest : public testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    if (!program_files_folder_.empty()) std::filesystem::remove_all(program_files_folder_, ignored);
  }

  static std::wstring CaseFolder(const std::wstring& row = L"") {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::wstring folder = e2e::Wide(std::string(info->test_suite_name()) + "." + info->name());
    return row.empty() ? folder : folder + L"\\" + row;
  }

  // A stand-in browser under the Program Files folder; the path is relative to that folder.
  std::wstring AddProgramFilesBrowser(const LauncherCase& launcher_case, const std::wstring& relative) {
    program_files_folder_ = ProgramFilesFolder() + L"\\Launcher Tests Browser";
    return launcher_case.AddBrowser(program_files_folder_ + L"\\" + relative);
  }

  // The folder association that the launcher falls back on, pointed at a second browser.
  static std::wstring RegisterFolderBrowser(const LauncherCase& launcher_case) {
    const std::wstring browser = launcher_case.AddBrowser(L"association\\folder_browser.exe");
    EXPECT_EQ(ERROR_SUCCESS,
              e2e::SetDefaultString(e2e::kFolderOpenKey, L"\"" + browser + L"\" \"%1\""));
    return browser;
  }

 private:
  e2e::SavedClassesKey browser_key_{e2e::kBrowserKey};
  e2e::SavedClassesKey folder_key_{e2e::kFolderOpenKey};
  std::wstring program_files_folder_;
};

// Every case starts the launcher from the cases' root, not from its own folder: the
// browser is given no working folder, so it works in the one the launcher was started in.
void ExpectStarts(const std::vector<BrowserStart>& starts, size_t count, const std::wstring& program,
                  const std::wstring& start_page, const RunRecord& run) {
  ASSERT_EQ(starts.size(), count) << run.Describe();
  for (size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE("browser start " + std::to_string(i));
    EXPECT_EQ(Utf8(starts[i].program), Utf8(program));
    EXPECT_EQ(Utf8(starts[i].command_line), Utf8(e2e::CommandLineFor(program, start_page)));
    EXPECT_EQ(Utf8(starts[i].folder), Utf8(e2e::Programs().cases_root));
  }
}

TEST_F(LauncherTest, GoodEntryStartsTheRegisteredBrowserOnTheStartPage) {
  LauncherCase launcher_case(CaseFolder());
  const std::wstring browser = launcher_case.AddBrowser(L"browser\\fake_browser.exe");
  ASSERT_EQ(ERROR_SUCCESS, e2e::SetDefaultString(e2e::kBrowserKey, browser));
  RegisterFolderBrowser(launcher_case);
  launcher_case.WriteLauncher(GoodEntries(1));

  const RunRecord run = launcher_case.Run();

  ASSERT_TRUE(EndedWithExitCode(run, 0));
  EXPECT_EQ(ReportsOf(run), std::vector<Report>{}) << run.Describe();
  EXPECT_EQ(run.processes_started, 1u) << run.Describe();
  ExpectStarts(launcher_case.BrowserStarts(), 1, browser, launcher_case.StartPage(), run);
}

TEST_F(LauncherTest, StartPageInAFolderWithSpacesIsPassedUnquoted) {
  LauncherCase launcher_case(CaseFolder(L"Launcher Folder With  Spaces"));
  const std::wstring browser = launcher_case.AddBrowser(L"My Browser\\fake browser.exe");
  ASSERT_EQ(ERROR_SUCCESS, e2e::SetDefaultString(e2e::kBrowserKey, L"\"" + browser + L"\""));
  launcher_case.WriteLauncher(GoodEntries(1));

  const RunRecord run = launcher_case.Run();

  ASSERT_TRUE(EndedWithExitCode(run, 0));
  EXPECT_EQ(ReportsOf(run), std::vector<Report>{}) << run.Describe();
  ASSERT_NE(launcher_case.StartPage().find(L' '), std::wstring::npos);
  ExpectStarts(launcher_case.BrowserStarts(), 1, browser, launcher_case.StartPage(), run);
}

// What the launcher does with the table appended to it: how many browser starts, which
// reports, always exit code 0. A report of a bad file comes after every start.
TEST_F(LauncherTest, TableShapes) {
  for (const test::TableShape& shape : test::TableShapes()) {
    SCOPED_TRACE(shape.name);
    LauncherCase launcher_case(CaseFolder(e2e::Wide(shape.name)));
    const std::wstring browser = launcher_case.AddBrowser(L"browser\\fake_browser.exe");
    ASSERT_EQ(ERROR_SUCCESS, e2e::SetDefaultString(e2e::kBrowserKey, browser));
    launcher_case.WriteLauncher(shape.table);

    const RunRecord run = launcher_case.Run();

    EXPECT_TRUE(EndedWithExitCode(run, 0));
    const auto starts = static_cast<size_t>(shape.opens);
    EXPECT_EQ(ReportsOf(run), ErrorReports(shape.invalid_file ? std::vector<const char*>{kInvalidFile}
                                                              : std::vector<const char*>{}))
        << run.Describe();
    for (const WindowRecord& window : run.windows) {
      EXPECT_EQ(window.processes_started_before, starts) << "a report came before a start\n" << run.Describe();
    }
    ExpectStarts(launcher_case.BrowserStarts(), starts, browser, launcher_case.StartPage(), run);
  }
}
// Which browser the launcher finds, from the registered value or else the folder
// association, and what it says when it cannot start one.
TEST_F(LauncherTest, BrowserLookup) {
  enum class Started { kNone, kRegistered, kFolderAssociation, kProgramFiles };
  struct Browsers {
    std::wstring registered;  // in a folder whose name holds a space
    std::wstring program_files;
  };
  struct Row {
    const wchar_t* name;
    std::function<LONG(const Browsers&)> registry;
    int entries;
    Started started;
    std::vector<const char*> messages;
  };
  auto set = [](const std::wstring& value) { return e2e::SetDefaultString(e2e::kBrowserKey, value); };
  const std::wstring in_program_files = L"\\Launcher Tests Browser\\pf browser.exe";
  // Wine's ShellExecuteA expands %ProgramFiles% from the environment by itself; pointed
  // elsewhere, only the launcher's own replacement finds the browser.
  const ScopedEnvironment program_files(L"ProgramFiles", L"C:\\no program files here");
  const std::vector<Row> rows = {
      {L"plain path", [&](const Browsers& b) { return set(b.registered); }, 1, Started::kRegistered, {}},
      {L"path in double quotes", [&](const Browsers& b) { return set(L"\"" + b.registered + L"\""); },
       1, Started::kRegistered, {}},
      {L"quotes inside blanks and control characters",
       [&](const Browsers& b) { return set(L" \t\"" + b.registered + L"\"\r\n "); }, 1,
       Started::kRegistered, {}},
      {L"leading quote only", [&](const Browsers& b) { return set(L"\"" + b.registered); }, 1,
       Started::kRegistered, {}},
      {L"trailing quote only", [&](const Browsers& b) { return set(b.registered + L"\""); }, 1,
       Started::kRegistered, {}},
      {L"lower-case program files placeholder",
       [&](const Browsers&) { return set(L"%programfiles%" + in_program_files); }, 1,
       Started::kProgramFiles, {}},
      {L"quoted mixed-case program files placeholder",
       [&](const Browsers&) { return set(L"\"%PrOgRaMfIlEs%" + in_program_files + L"\""); }, 1,
       Started::kProgramFiles, {}},
      {L"value of type REG_DWORD",
       [](const Browsers&) {
         const DWORD value = 1;
         return e2e::SetDefaultValue(e2e::kBrowserKey, REG_DWORD, &value, sizeof value);
       },
       2, Started::kNone, {kInvalidFile}},
      {L"key missing", [](const Browsers&) { return e2e::DeleteKeyTree(e2e::kBrowserKey); }, 1,
       Started::kFolderAssociation, {}},
      {L"value missing", [](const Browsers&) { return e2e::DeleteDefaultValue(e2e::kBrowserKey); }, 1,
       Started::kFolderAssociation, {}},
      {L"empty value", [&](const Browsers&) { return set(L""); }, 1, Started::kFolderAssociation, {}},
      {L"only a pair of double quotes", [&](const Browsers&) { return set(L"\"\""); }, 1,
       Started::kFolderAssociation, {}},
      {L"only spaces", [&](const Browsers&) { return set(L"   "); }, 1, Started::kFolderAssociation, {}},
      {L"browser that does not exist",
       [&](const Browsers& b) { return set(b.registered + L".missing\\browser.exe"); }, 2,
       Started::kNone, {kBrowserFailed, kBrowserFailed}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Utf8(row.name));
    LauncherCase launcher_case(CaseFolder(row.name));
    Browsers browsers;
    browsers.registered = launcher_case.AddBrowser(L"registered browser\\fake_browser.exe");
    browsers.program_files = AddProgramFilesBrowser(launcher_case, L"pf browser.exe");
    ASSERT_EQ(browsers.program_files, ProgramFilesFolder() + in_program_files);
    const std::wstring folder_browser = RegisterFolderBrowser(launcher_case);
    ASSERT_EQ(ERROR_SUCCESS, row.registry(browsers));
    launcher_case.WriteLauncher(GoodEntries(row.entries));

    const RunRecord run = launcher_case.Run();

    EXPECT_TRUE(EndedWithExitCode(run, 0));
    EXPECT_EQ(ReportsOf(run), ErrorReports(row.messages)) << run.Describe();
    const std::wstring expected = row.started == Started::kRegistered        ? browsers.registered
                                  : row.started == Started::kProgramFiles    ? browsers.program_files
                                  : row.started == Started::kFolderAssociation ? folder_browser
                                                                               : L"";
    const size_t starts = row.started == Started::kNone ? 0 : static_cast<size_t>(row.entries);
    ExpectStarts(launcher_case.BrowserStarts(), starts, expected, launcher_case.StartPage(), run);
  }
}

// An entry of 1.5 GiB that is really there: the launcher reads its line 0 and skips the
// rest, so neither its memory nor the 32-bit address space limit the package's size.
TEST_F(LauncherTest, AnEntryOfGigabytesOpensTheStartPage) {
  LauncherCase launcher_case(CaseFolder());
  const std::wstring browser = launcher_case.AddBrowser(L"browser\\fake_browser.exe");
  ASSERT_EQ(ERROR_SUCCESS, e2e::SetDefaultString(e2e::kBrowserKey, browser));
  const std::string head = "HUGE-1\r\n";
  const std::int64_t data_size = std::int64_t{3} << 29;  // 1.5 GiB
  std::string before;
  AppendInt32(before, 1);
  AppendInt32(before, static_cast<std::int32_t>(data_size));
  AppendInt32(before, 8);
  before += "info.txt" + head;
  const std::int64_t gap = data_size - static_cast<std::int64_t>(head.size());
  std::string after;
  AppendInt32(after, static_cast<std::int32_t>(static_cast<std::int64_t>(before.size()) + gap));
  AppendInt32(after, kMarker);
  launcher_case.WriteLauncher(before, gap, after);

  const RunRecord run = launcher_case.Run();

  ASSERT_TRUE(EndedWithExitCode(run, 0));
  EXPECT_EQ(ReportsOf(run), std::vector<Report>{}) << run.Describe();
  ExpectStarts(launcher_case.BrowserStarts(), 1, browser, launcher_case.StartPage(), run);
  std::error_code ignored;
  std::filesystem::remove(launcher_case.LauncherPath(), ignored);
}

// A browser that fails is reported at once, entry by entry; a bad entry only at the end.
TEST_F(LauncherTest, ReportsComeInTheOrderOfTheirCauses) {
  LauncherCase launcher_case(CaseFolder());
  ASSERT_EQ(ERROR_SUCCESS,
            e2e::SetDefaultString(e2e::kBrowserKey, launcher_case.Folder() + L"\\no browser.exe"));
  launcher_case.WriteLauncher(
      Encoded({GoodEntry(1), PackageEntry{"empty.txt", ""}, GoodEntry(2)}));

  const RunRecord run = launcher_case.Run();

  ASSERT_TRUE(EndedWithExitCode(run, 0));
  EXPECT_EQ(ReportsOf(run), ErrorReports({kBrowserFailed, kBrowserFailed, kInvalidFile}))
      << run.Describe();
  EXPECT_EQ(launcher_case.BrowserStarts().size(), 0u);
}

// The report is a dialog of its own: above other windows, in the middle of the screen,
// owned by a hidden tool window so that it gets no taskbar button, closed by its one OK.
TEST_F(LauncherTest, ReportIsACentredTopmostDialogWithOneOkButton) {
  struct Row {
    const wchar_t* name;
    std::wstring browser_value;
    std::string table;
    const char* message;
  };
  const std::vector<Row> rows = {
      {L"invalid file", L"", "", kInvalidFile},
      {L"browser failed", L"C:\\no such folder\\browser.exe", GoodEntries(1), kBrowserFailed},
  };
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int screen_height = GetSystemMetrics(SM_CYSCREEN);
  for (const Row& row : rows) {
    SCOPED_TRACE(Utf8(row.name));
    LauncherCase launcher_case(CaseFolder(row.name));
    if (!row.browser_value.empty()) {
      ASSERT_EQ(ERROR_SUCCESS, e2e::SetDefaultString(e2e::kBrowserKey, row.browser_value));
    }
    launcher_case.WriteLauncher(row.table);

    const RunRecord run = launcher_case.Run();

    ASSERT_TRUE(EndedWithExitCode(run, 0));
    ASSERT_EQ(run.windows.size(), 1u) << run.Describe();
    const WindowRecord& report = run.windows[0];
    EXPECT_EQ(Utf8(report.class_name), "#32770");
    EXPECT_EQ(Utf8(report.caption), kErrorCaption);
    EXPECT_EQ(Utf8(report.Message()), row.message);
    EXPECT_TRUE(report.ex_style & WS_EX_TOPMOST) << run.Describe();

    const LONG centre_x = (report.rect.left + report.rect.right) / 2;
    const LONG centre_y = (report.rect.top + report.rect.bottom) / 2;
    EXPECT_LE(std::abs(centre_x - screen_width / 2), 1) << run.Describe();
    EXPECT_LE(std::abs(centre_y - screen_height / 2), 1) << run.Describe();
    EXPECT_GT(report.rect.right - report.rect.left, 0);
    EXPECT_GT(report.rect.bottom - report.rect.top, 0);

    const auto buttons = report.ControlsOfClass(L"Button");
    ASSERT_EQ(buttons.size(), 1u) << run.Describe();
    EXPECT_EQ(Utf8(buttons[0].text), "OK");
    EXPECT_EQ(buttons[0].id, IDOK);
    // Enter closes it, as it closes any message.
    EXPECT_TRUE(buttons[0].IsDefaultPushButton()) << run.Describe();
    EXPECT_EQ(report.default_button_id, IDOK) << run.Describe();
    size_t icons = 0;
    for (const auto& control : report.controls) icons += control.IsIconStatic() ? 1 : 0;
    EXPECT_EQ(icons, 1u) << run.Describe();
    EXPECT_EQ(report.closed_by, e2e::ClosedBy::kOkButton) << run.Describe();

    ASSERT_TRUE(report.has_owner) << run.Describe();
    EXPECT_TRUE(report.owner_in_same_process) << run.Describe();
    EXPECT_TRUE(report.owner_is_top_level) << run.Describe();
    EXPECT_FALSE(report.owner_visible) << run.Describe();
    EXPECT_TRUE(report.owner_ex_style & WS_EX_TOOLWINDOW) << run.Describe();
  }
}

// The report comes after the file is closed: while it is shown, the launcher can be
// renamed or replaced, as by an installer that is waiting on it.
TEST_F(LauncherTest, OwnFileIsClosedWhileTheClosingReportIsShown) {
  LauncherCase launcher_case(CaseFolder());
  launcher_case.WriteLauncher("");
  const std::wstring path = launcher_case.LauncherPath();
  bool moved = false;
  e2e::RunOptions options;
  options.while_shown = [&](const WindowRecord&) {
    moved = MoveFileW(path.c_str(), (path + L".moved").c_str()) != FALSE;
  };

  const RunRecord run = launcher_case.Run(options);

  ASSERT_TRUE(EndedWithExitCode(run, 0));
  EXPECT_EQ(ReportsOf(run), ErrorReports({kInvalidFile})) << run.Describe();
  EXPECT_TRUE(moved) << "the launcher's own file could not be renamed while its report was shown";
}

// Its own file gone by the time it runs: an application error naming the file, exit 1.
TEST_F(LauncherTest, OwnFileThatCannotBeOpenedIsAnApplicationError) {
  LauncherCase launcher_case(CaseFolder());
  const std::wstring browser = launcher_case.AddBrowser(L"browser\\fake_browser.exe");
  ASSERT_EQ(ERROR_SUCCESS, e2e::SetDefaultString(e2e::kBrowserKey, browser));
  launcher_case.WriteLauncher(GoodEntries(1));
  const std::wstring path = launcher_case.LauncherPath();
  bool moved = false;

  e2e::RunOptions options;
  options.before_resume = [&] {
    moved = MoveFileW(path.c_str(), (path + L".moved").c_str()) != FALSE;
  };
  const RunRecord run = launcher_case.Run(options);

  ASSERT_TRUE(moved);
  ASSERT_TRUE(EndedWithExitCode(run, 1));
  ASSERT_EQ(run.windows.size(), 1u) << run.Describe();
  const WindowRecord& report = run.windows[0];
  EXPECT_EQ(Utf8(report.caption), "Application Error");
  EXPECT_NE(report.Message().find(L"Cannot open file " + path + L"."), std::wstring::npos)
      << run.Describe();
  const auto buttons = report.ControlsOfClass(L"Button");
  ASSERT_EQ(buttons.size(), 1u) << run.Describe();
  EXPECT_EQ(Utf8(buttons[0].text), "OK");
  EXPECT_TRUE(buttons[0].IsDefaultPushButton()) << run.Describe();
  EXPECT_EQ(report.default_button_id, IDOK) << run.Describe();
  size_t icons = 0;
  for (const auto& control : report.controls) icons += control.IsIconStatic() ? 1 : 0;
  EXPECT_EQ(icons, 1u) << run.Describe();
  EXPECT_EQ(launcher_case.BrowserStarts().size(), 0u);
}

// A path too long for the launcher's 261-character buffer comes back cut short, at 260
// characters and a NUL or at 261 as the system chooses, and each cut-short path here names
// a packed launcher of its own. The launcher must read neither, say that its file name is
// too long, and name its file in full. Wine's ANSI calls refuse 261 characters with that
// same error themselves; CodePageTest has the path whose cut-short bytes they would open.
TEST_F(LauncherTest, OwnPathTooLongForItsBufferIsAnApplicationError) {
  constexpr std::size_t kBuffer = 261;
  const std::wstring folder = e2e::Programs().cases_root + L"\\" + CaseFolder();
  ASSERT_LT(folder.size() + 2, kBuffer - 1) << "the cut must fall inside the launcher's own name";
  // 270 characters in all, so that no cut reaches the extension.
  const std::wstring name = std::wstring(270 - folder.size() - 1 - 4, L'l') + L".exe";
  std::filesystem::create_directories(e2e::Programs().cases_root);
  {
    e2e::InFolder in_root(e2e::Programs().cases_root);
    ASSERT_TRUE(in_root.entered());
    e2e::RemoveRelativeTree(CaseFolder());  // left by an earlier run
  }
  LauncherCase launcher_case(CaseFolder(), name);
  const std::wstring path = launcher_case.LauncherPath();
  ASSERT_EQ(path.size(), 270u);
  const std::wstring browser = launcher_case.AddBrowser(L"browser.exe");
  ASSERT_EQ(ERROR_SUCCESS, e2e::SetDefaultString(e2e::kBrowserKey, browser));
  launcher_case.WriteLauncher(GoodEntries(1));
  for (const std::size_t cut : {kBuffer - 1, kBuffer}) {
    std::filesystem::copy_file(path, path.substr(0, cut));
  }

  RunRecord run;
  {
    // Only a name relative to the current folder is short enough for CreateProcess.
    e2e::InFolder in_folder(launcher_case.Folder());
    ASSERT_TRUE(in_folder.entered());
    run = launcher_case.RunFrom(name);
  }

  ASSERT_TRUE(EndedWithExitCode(run, 1));
  ASSERT_EQ(run.windows.size(), 1u) << run.Describe();
  EXPECT_EQ(Utf8(run.windows[0].caption), "Application Error");
  EXPECT_EQ(Utf8(run.windows[0].Message()), Utf8(e2e::CannotOpenOwnFileMessage(ERROR_FILENAME_EXCED_RANGE, path)))
      << run.Describe();
  EXPECT_EQ(run.processes_started, 0u) << run.Describe();
  EXPECT_EQ(launcher_case.BrowserStarts().size(), 0u);
}

}  // namespace
