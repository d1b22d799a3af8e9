// The registry settings that decide which browser the launcher starts, for the cases to set
// and to put back. Everything lives under HKEY_CLASSES_ROOT, which in the test prefix is
// HKLM\Software\Classes (Wine does not merge HKCU\Software\Classes into it).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

// The browser registered as the local server of the Internet shortcut class.
inline constexpr wchar_t kBrowserKey[] =
    L"CLSID\\{0002DF01-0000-0000-C000-000000000046}\\LocalServer32";
// What opens a folder: the association that FindExecutable answers for any folder.
inline constexpr wchar_t kFolderOpenKey[] = L"Folder\\shell\\open\\command";

LONG SetDefaultString(const std::wstring& subkey, const std::wstring& value);
LONG SetDefaultValue(const std::wstring& subkey, DWORD type, const void* data, DWORD size);
LONG DeleteDefaultValue(const std::wstring& subkey);  // keeps the key
LONG DeleteKeyTree(const std::wstring& subkey);

// Remembers a key's default value, or that the key or any of its parents was absent, and
// puts that back when it goes out of scope.
class SavedClassesKey {
 public:
  explicit SavedClassesKey(std::wstring subkey);
  ~SavedClassesKey();
  SavedClassesKey(const SavedClassesKey&) = delete;
  SavedClassesKey& operator=(const SavedClassesKey&) = delete;

 private:
  std::wstring subkey_;
  std::vector<std::wstring> missing_keys_;  // the key and its parents that were absent, deepest last
  bool had_value_ = false;
  DWORD type_ = REG_NONE;
  std::vector<BYTE> data_;
};

}  // namespace e2e
