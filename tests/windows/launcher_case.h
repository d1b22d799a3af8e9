// One end-to-end case on disk: a fresh folder with a copy of the built launcher (a table
// appended), its start page, stand-in browsers, and the log the stand-ins write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui_driver.h"

namespace e2e {

// The programs under test, from the command line, and where cases go.
struct TestPrograms {
  std::wstring launcher;
  std::wstring fake_browser;
  std::wstring signed_bundle;  // empty unless given
  std::wstring cases_root;
  unsigned code_page = 0;  // the ANSI code page the run must have; 0 when not given
  std::wstring drive_root;  // a drive ("R:") mapped on <cases root>\CodePage<code page>\drive root
};
void SetTestPrograms(TestPrograms programs);
const TestPrograms& Programs();

// One start of a stand-in browser, as it logged it.
struct BrowserStart {
  std::wstring program;       // its own full path
  std::wstring folder;        // its current folder
  std::wstring command_line;  // exactly as it received it
};

class LauncherCase {
 public:
  // Wipes and creates <cases root>\<relative folder>, with package\start.html in it; the
  // launcher goes there as `launcher_name`.
  explicit LauncherCase(const std::wstring& relative_folder, std::wstring launcher_name = L"launcher.exe");

  const std::wstring& Folder() const { return folder_; }
  std::wstring LauncherPath() const { return folder_ + L"\\" + launcher_name_; }
  std::wstring StartPage() const { return folder_ + L"\\package\\start.html"; }

  // The built launcher.exe with `table` appended, as launcher.exe of the folder.
  void WriteLauncher(std::string_view table) const;
  // The same with `gap` zero bytes between the two parts of the table, left unwritten so
  // that the file system keeps them as a hole: a file of gigabytes costs no disk.
  void WriteLauncher(std::string_view before_gap, std::int64_t gap, std::string_view after_gap) const;
  // Copies every file and folder of `folder` into the case's folder, byte for byte.
  void CopyIn(const std::wstring& folder) const;
  // A copy of the stand-in browser at `path` (absolute, or relative to the folder).
  std::wstring AddBrowser(const std::wstring& path) const;

  // Runs the folder's launcher from elsewhere (the cases root), answering its windows.
  RunRecord Run(RunOptions options = {}) const { return RunFrom(LauncherPath(), std::move(options)); }
  // The same, started by another path to the same file (a drive letter mapped on the folder).
  RunRecord RunFrom(const std::wstring& launcher_path, RunOptions options = {}) const;
  std::vector<BrowserStart> BrowserStarts() const;

 private:
  std::wstring folder_;
  std::wstring launcher_name_;
  std::wstring log_;
};

// The command line a browser gets when started on `parameters`: the program in quotes,
// one space, then the parameters as they were passed.
std::wstring CommandLineFor(const std::wstring& program, const std::wstring& parameters);

// Converts a path that Wine hands over in Unix form to the Windows form; others stay.
std::wstring WindowsPath(const std::string& path);

// The application error's words when the launcher cannot open its own file at `path`
// for `error`: the system's text for the error, then the path in full.
std::wstring CannotOpenOwnFileMessage(DWORD error, const std::wstring& path);

// Works in another current folder until it goes out of scope: paths relative to it stay
// short enough for calls that refuse a full path past MAX_PATH.
class InFolder {
 public:
  explicit InFolder(const std::wstring& folder) {
    GetCurrentDirectoryW(MAX_PATH + 1, previous_);
    entered_ = SetCurrentDirectoryW(folder.c_str()) != FALSE;
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  ~InFolder() { SetCurrentDirectoryW(previous_); }
  bool entered() const { return entered_; }

 private:
  wchar_t previous_[MAX_PATH + 1] = {};
  bool entered_ = false;
};

// Removes a tree by paths relative to the current folder, which stay short where the full
// paths would not.
void RemoveRelativeTree(const std::wstring& relative);

}  // namespace e2e
