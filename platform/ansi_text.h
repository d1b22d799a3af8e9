// Text rules of the system's ANSI code page.
#pragma once

#include <string_view>

#include "buffer.h"

namespace platform {

// Upper-cases by the system's ANSI rules; the length never changes.
text::Text UpperCaseAnsi(std::string_view text);

// Whether `byte` starts a two-byte character in the system's ANSI code page.
bool IsAnsiLeadByte(unsigned char byte);

}  // namespace platform
