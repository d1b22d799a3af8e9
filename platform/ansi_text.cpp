#include "ansi_text.h"

#include <windows.h>

#include <limits>

namespace platform {

std::wstring WidenAnsi(std::string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
  const int size = static_cast<int>(text.size());
  const int wide_size = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (wide_size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), wide_size);
  return wide;
}

std::string UpperCaseAnsi(std::string_view text) {
  std::string upper(text);
  if (!upper.empty() && upper.size() <= std::numeric_limits<DWORD>::max()) {
    CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
  }
  return upper;
}

}  // namespace platform
