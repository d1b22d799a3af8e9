// The progress line's terminal on Windows: a console. Redirected to a file or a pipe,
// stderr is no console, and GetConsoleMode says so.
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "terminal.h"

namespace launcher_pack::terminal {

bool StderrIsTerminal() {
  DWORD mode = 0;
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

std::size_t StderrColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) == 0) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

void WriteToStderr(std::string_view text) {
  // ASCII: each byte is its own UTF-16 unit.
  const std::wstring wide(text.begin(), text.end());
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  const wchar_t* at = wide.data();
  DWORD left = static_cast<DWORD>(wide.size());
  while (left > 0) {
    DWORD written = 0;
    if (WriteConsoleW(handle, at, left, &written, nullptr) == 0 || written == 0) return;
    at += written;
    left -= written;
  }
}

}  // namespace launcher_pack::terminal
