/*
 * Writes, deletes and restores default values under HKEY_CLASSES_ROOT for the tests. The free
 * functions each open and close their own key handle and return a Win32 error code.
 * SavedClassesKey records the state of one key when constructed and uses those functions to put it
 * back when destroyed, so it has to be created before a test changes that key.
 */
#include "registry_state.h"

#include <utility>

namespace e2e {
namespace {

bool KeyExists(const std::wstring& subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace

LONG SetDefaultValue(const std::wstring& subkey, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  LONG result = RegCreateKeyExW(HKEY_CLASSES_ROOT, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS) return result;
  result = RegSetValueExW(key, nullptr, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return result;
}

// REG_SZ data is counted in bytes with its terminator: "ab" is stored as (2 + 1) * 2 = 6 bytes.
LONG SetDefaultString(const std::wstring& subkey, const std::wstring& value) {
  return SetDefaultValue(subkey, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LONG DeleteDefaultValue(const std::wstring& subkey) {
  HKEY key = nullptr;
  LONG result = RegCreateKeyExW(HKEY_CLASSES_ROOT, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS) return result;
  result = RegDeleteValueW(key, nullptr);
  RegCloseKey(key);
  // A value that was not there is already deleted, so callers see success.
  return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
}

LONG DeleteKeyTree(const std::wstring& subkey) {
  const LONG result = RegDeleteTreeW(HKEY_CLASSES_ROOT, subkey.c_str());
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return result;
  // RegDeleteTree empties a key; the key itself goes with RegDeleteKey.
  const LONG deleted = RegDeleteKeyW(HKEY_CLASSES_ROOT, subkey.c_str());
  return deleted == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : deleted;
}

SavedClassesKey::SavedClassesKey(std::wstring subkey) : subkey_(std::move(subkey)) {
  // Walks the path from its first component down. "Folder\shell" is checked as "Folder", then as
  // the whole path, because substr with npos takes everything.
  for (size_t end = 0; end != std::wstring::npos;) {
    end = subkey_.find(L'\\', end + 1);
    const std::wstring part = subkey_.substr(0, end);
    if (!KeyExists(part)) missing_keys_.push_back(part);
  }
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subkey_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD size = 0;
  // The first query gets only type and size, the second the bytes; without a default value
  // had_value_ stays false.
  if (RegQueryValueExW(key, nullptr, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
    data_.resize(size);
    had_value_ = RegQueryValueExW(key, nullptr, nullptr, &type_, data_.data(), &size) == ERROR_SUCCESS;
    data_.resize(size);
  }
  RegCloseKey(key);
}

SavedClassesKey::~SavedClassesKey() {
  if (!missing_keys_.empty()) {
    DeleteKeyTree(subkey_);
    // Parents go last, since RegDeleteKeyW refuses a key that still has subkeys.
    for (auto it = missing_keys_.rbegin(); it != missing_keys_.rend(); ++it) {
      RegDeleteKeyW(HKEY_CLASSES_ROOT, it->c_str());  // fails, as it should, if not empty
    }
    return;
  }
  if (had_value_) {
    SetDefaultValue(subkey_, type_, data_.data(), static_cast<DWORD>(data_.size()));
  } else {
    DeleteDefaultValue(subkey_);
  }
}

}  // namespace e2e
