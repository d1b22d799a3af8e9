// The last-resort report of an error nothing else handled.
#pragma once

#include <string_view>

#include "buffer.h"

namespace platform {

inline constexpr int kExitUnhandledError = 1;

// Shows "Application Error" with the error icon: the kind of error on the first line, its
// message below. Returns once the user has closed it; the caller then exits with
// kExitUnhandledError.
void ReportUnhandledError(std::wstring_view kind, std::wstring_view message);

// The system's text for a GetLastError() code, without its trailing line break.
text::WideText SystemErrorText(unsigned long code);

}  // namespace platform
