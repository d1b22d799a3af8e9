// Conversions between the system's ANSI code page and UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring WidenAnsi(std::string_view text);

// Upper-cases by the system's ANSI rules; the length never changes.
std::string UpperCaseAnsi(std::string_view text);

}  // namespace platform
