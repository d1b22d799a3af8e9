#include "launcher_case.h"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "win_text.h"

namespace e2e {
namespace {

// The function-local static is built on first use, so it does not depend on the initialization
// order of other globals.
TestPrograms& ProgramStore() {
  static TestPrograms programs;
  return programs;
}

// Binary mode matters here: a launcher image must come through without newline translation.
std::string ReadAll(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + Utf8(path));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::wstring& path, std::string_view bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + Utf8(path));
}

}  // namespace

void SetTestPrograms(TestPrograms programs) { ProgramStore() = std::move(programs); }
const TestPrograms& Programs() { return ProgramStore(); }

LauncherCase::LauncherCase(const std::wstring& relative_folder, std::wstring launcher_name)
    : folder_(Programs().cases_root + L"\\" + relative_folder),
      launcher_name_(std::move(launcher_name)),
      log_(folder_ + L"\\browser.log") {
  // Without the wipe, a browser.log left by an earlier run would be counted as starts of this one.
  // A folder that does not exist yet is no error.
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_ + L"\\package");
  WriteAll(StartPage(), "<!doctype html><title>start</title>\n");
}

void LauncherCase::WriteLauncher(std::string_view table) const {
  // Each call starts again from the built launcher, so a second call replaces the first table
  // instead of adding to it.
  std::string bytes = ReadAll(Programs().launcher);
  bytes += table;
  WriteAll(LauncherPath(), bytes);
}

void LauncherCase::CopyIn(const std::wstring& folder) const {
  namespace fs = std::filesystem;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    // With `folder` C:\b, the entry C:\b\package\a.js lands in package\a.js of the case. The
    // iterator yields a folder before its contents, so the target's parent already exists when a
    // file is copied.
    const fs::path target = fs::path(folder_) / fs::relative(entry.path(), folder);
    if (entry.is_directory()) {
      fs::create_directories(target);
    } else {
      fs::remove(target);  // MinGW's copy_file refuses to overwrite under Wine
      fs::copy_file(entry.path(), target);
    }
  }
}

void LauncherCase::WriteLauncher(std::string_view before_gap, std::int64_t gap, std::string_view after_gap) const {
  WriteLauncher(before_gap);
  const HANDLE file = CreateFileW(LauncherPath().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + Utf8(LauncherPath()));
  LARGE_INTEGER distance{};
  distance.QuadPart = gap;
  DWORD written = 0;
  // The distance counts from the current end: at 1,000 bytes with a gap of 5,000, the second part
  // starts at offset 6,000 and the file grows to hold it.
  const bool ok = SetFilePointerEx(file, distance, nullptr, FILE_END) &&
                  WriteFile(file, after_gap.data(), static_cast<DWORD>(after_gap.size()), &written, nullptr) &&
                  written == after_gap.size();
  CloseHandle(file);
  if (!ok) throw std::runtime_error("cannot write " + Utf8(LauncherPath()));
}

std::wstring LauncherCase::AddBrowser(const std::wstring& path) const {
  // "C:\x" counts as absolute by its colon, "\\server\share" by its leading backslash;
  // "Browser\b.exe" goes under the case's folder.
  const bool absolute = path.size() > 1 && (path[1] == L':' || path[0] == L'\\');
  const std::filesystem::path target = absolute ? path : folder_ + L"\\" + path;
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(Programs().fake_browser, target,
                             std::filesystem::copy_options::overwrite_existing);
  return target.wstring();
}

RunRecord LauncherCase::RunFrom(const std::wstring& launcher_path, RunOptions options) const {
  if (options.working_directory.empty()) options.working_directory = Programs().cases_root;
  // The launcher inherits the environment and passes it on to the browser it starts.
  SetEnvironmentVariableW(L"FAKE_BROWSER_LOG", log_.c_str());
  RunRecord run = RunAndAnswerWindows(launcher_path, options);
  // A null value deletes the variable, so processes started later do not inherit this case's log.
  SetEnvironmentVariableW(L"FAKE_BROWSER_LOG", nullptr);
  return run;
}

std::vector<BrowserStart> LauncherCase::BrowserStarts() const {
  std::vector<BrowserStart> starts;
  // No log means that no browser started, which is a valid result, whereas ReadAll would throw.
  if (!std::filesystem::exists(log_)) return starts;
  std::istringstream lines(ReadAll(log_));
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    // A missing first tab carries over as npos, so one test below catches both malformed forms.
    const size_t second_tab = tab == std::string::npos ? tab : line.find('\t', tab + 1);
    if (second_tab == std::string::npos) {
      // A malformed line still counts as a start and keeps its text for the failure output.
      starts.push_back(BrowserStart{L"(unreadable log line)", L"", Wide(line)});
      continue;
    }
    // Everything after the second tab is the command line, including further tabs.
    starts.push_back(BrowserStart{Wide(line.substr(0, tab)), Wide(line.substr(tab + 1, second_tab - tab - 1)),
                                  Wide(line.substr(second_tab + 1))});
  }
  return starts;
}

std::wstring CommandLineFor(const std::wstring& program, const std::wstring& parameters) {
  return L"\"" + program + L"\" " + parameters;
}

std::wstring WindowsPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return Wide(path);
  using ToDos = wchar_t*(CDECL*)(const char*);
  // Wine's kernel32 exports this function; where the lookup gives null, the plain mapping below is
  // used.
  const auto to_dos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (to_dos != nullptr) {
    if (wchar_t* dos = to_dos(path.c_str()); dos != nullptr) {
      std::wstring result(dos);
      // The string comes from the process heap, so it is freed there once copied.
      HeapFree(GetProcessHeap(), 0, dos);
      return result;
    }
  }
  // Wine's default prefix maps the Unix root to Z:.
  std::wstring result = L"Z:" + Wide(path);
  // "/home/a" has become "Z:/home/a" by now and leaves as "Z:\home\a".
  for (wchar_t& c : result) {
    if (c == L'/') c = L'\\';
  }
  return result;
}

std::wstring CannotOpenOwnFileMessage(DWORD error, const std::wstring& path) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer, hence the cast of the
  // pointer's address and the LocalFree below.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(buffer, length) : L"System error " + std::to_wstring(error) + L".";
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return L"File open error: " + text + L"\n\nCannot open file " + path + L".";
}

void RemoveRelativeTree(const std::wstring& relative) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((relative + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // Following ".." would climb out of the tree and delete its parent's contents.
      if (name == L"." || name == L"..") continue;
      const std::wstring child = relative + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveRelativeTree(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found));
    // The search handle is closed first, since an open one can keep the folder from going;
    // RemoveDirectoryW also needs the folder empty, hence children first.
    FindClose(search);
  }
  RemoveDirectoryW(relative.c_str());
}

}  // namespace e2e
