#include "registry.h"

#include <cstring>
#include <optional>

namespace platform {

RegistryKey OpenKeyReadOnly(HKEY parent, const char* name) {
  // Locked-down machines may refuse KEY_READ's notify right; fall back step by step.
  constexpr REGSAM kRights[] = {KEY_READ, READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS,
                                KEY_QUERY_VALUE};
  for (const REGSAM rights : kRights) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(parent, name, 0, rights, &handle) == ERROR_SUCCESS) return RegistryKey(handle);
  }
  return RegistryKey();
}

std::optional<text::Text> ReadDefaultString(HKEY key) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExA(key, "", nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0) {
    return text::Text();
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  // The value can grow between the two calls; ask again with the size it now reports.
  text::Text data;
  for (int attempt = 0; attempt < 4; ++attempt) {
    data.Resize(0);
    data.Resize(size + 1);
    DWORD got = size;
    const LSTATUS status =
        RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
    if (status == ERROR_MORE_DATA) {
      size = got;
      continue;
    }
    if (status != ERROR_SUCCESS || got == 0) return text::Text();
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    return text::Text(data.data(), strnlen(data.data(), got));
  }
  return text::Text();
}

}  // namespace platform
