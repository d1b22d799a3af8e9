#include "unhandled_error.h"

#include <windows.h>

#include "application.h"

namespace platform {

void ReportUnhandledError(std::wstring_view kind, std::wstring_view message) {
  std::wstring text(kind);
  text += L"\n\n";
  text += message;
  SetDefaultScreenCursor();
  MessageBoxW(ApplicationWindow(), text.c_str(), L"Application Error", MB_OK | MB_ICONERROR);
}

namespace {

// The decimal digits of `value`. Written out here: the C library's formatting would bring
// its whole printf engine, floating point included, into the launcher.
std::wstring Decimal(unsigned long value) {
  wchar_t digits[24];
  wchar_t* first = digits + 24;
  do {
    *--first = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  return std::wstring(first, digits + 24);
}

}  // namespace

std::wstring SystemErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(buffer, length) : L"System error " + Decimal(code) + L".";
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return text;
}

}  // namespace platform
