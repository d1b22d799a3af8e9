#include "unhandled_error.h"

#include <cstddef>

#include <windows.h>

#include "application.h"
#include "unique_handle.h"

namespace platform {

void ReportUnhandledError(std::wstring_view kind, std::wstring_view message) {
  text::WideText report = kind;
  report += L"\n\n";
  report += message;
  SetDefaultScreenCursor();
  MessageBoxW(ApplicationWindow(), report.c_str(), L"Application Error", MB_OK | MB_ICONERROR);
}

namespace {

// The decimal digits of `value`. Written out here: the C library's formatting would bring
// its whole printf engine, floating point included, into the launcher.
text::WideText Decimal(unsigned long value) {
  wchar_t digits[24];
  wchar_t* first = digits + 24;
  do {
    *--first = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  return text::WideText(first, static_cast<std::size_t>(digits + 24 - first));
}

}  // namespace

text::WideText SystemErrorText(unsigned long code) {
  UniqueHandle<wchar_t*, &LocalFree> buffer;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
  text::WideText error =
      length > 0 ? text::WideText(buffer.get(), length) : L"System error " + Decimal(code) + L".";
  while (!error.empty() && (error.back() == L'\n' || error.back() == L'\r' || error.back() == L' ')) error.pop_back();
  return error;
}

}  // namespace platform
