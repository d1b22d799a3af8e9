// Read-only registry access: an owning key and the default value read as a string.
#pragma once

#include <windows.h>

#include <optional>

#include "buffer.h"
#include "unique_handle.h"

namespace platform {

// Owns one opened key; predefined roots such as HKEY_CLASSES_ROOT are never held here.
using RegistryKey = UniqueHandle<HKEY, &RegCloseKey>;

// Opens `name` below `parent` for reading: KEY_READ, or where that is refused the query
// and enumerate rights with READ_CONTROL, or KEY_QUERY_VALUE alone. Empty when all fail.
RegistryKey OpenKeyReadOnly(HKEY parent, const char* name);

// The key's default value as stored, up to its first NUL and with nothing expanded: ""
// when it is missing or its data is empty. Empty optional when it holds data of a type
// other than a plain or expandable string.
std::optional<text::Text> ReadDefaultString(HKEY key);

}  // namespace platform
