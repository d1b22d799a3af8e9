// Text rules of the system's ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Upper-cases by the system's ANSI rules; the length never changes.
std::string UpperCaseAnsi(std::string_view text);

}  // namespace platform
