#include "ansi_text.h"

#include <windows.h>

#include <limits>
#include <string_view>

namespace platform {

text::Text UpperCaseAnsi(std::string_view text) {
  text::Text upper = text;
  if (!upper.empty() && upper.size() <= std::numeric_limits<DWORD>::max()) {
    CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
  }
  return upper;
}

bool IsAnsiLeadByte(unsigned char byte) { return IsDBCSLeadByteEx(CP_ACP, byte) != FALSE; }

}  // namespace platform
