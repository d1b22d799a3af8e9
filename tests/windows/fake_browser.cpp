// Stands in for a web browser in the end-to-end tests: appends one line to the file named
// by FAKE_BROWSER_LOG, "<own full path><TAB><current folder><TAB><command line>", in
// UTF-8, then exits. The tests copy it under several names and folders and tell the
// copies apart by the path.
#include <windows.h>

#include <string>

#include "win_text.h"

namespace {

std::wstring CurrentFolder() {
  std::wstring folder(32768, L'\0');
  folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  return folder;
}

std::wstring OwnPath() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t log_path[MAX_PATH * 4];
  const DWORD length = GetEnvironmentVariableW(L"FAKE_BROWSER_LOG", log_path, MAX_PATH * 4);
  if (length == 0 || length >= MAX_PATH * 4) return 3;

  const std::string line = e2e::Utf8(OwnPath() + L"\t" + CurrentFolder() + L"\t" + GetCommandLineW()) + "\n";

  // Exclusive opens, retried: two copies started together must not interleave lines.
  for (int attempt = 0; attempt < 500; ++attempt) {
    HANDLE file = CreateFileW(log_path, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      const BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
      CloseHandle(file);
      return ok && written == line.size() ? 0 : 4;
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION) return 5;
    Sleep(10);
  }
  return 6;
}
