// The runner of other programs on Windows.
#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "run_program.h"
#include "shown_name.h"
#include "tool_error.h"
#include "unique_handle.h"

namespace launcher_pack {
namespace {

using Handle = platform::UniqueHandle<HANDLE, &CloseHandle>;

std::wstring Wide(const std::string& utf8) { return PathFromUtf8(utf8).wstring(); }

// Quotes one argument the way the C runtime splits a command line back into arguments.
std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}
}  // namespace

std::wstring CommandLine(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::wstring command_line = QuotedArgument(program.wstring());
  for (const std::string& argument : arguments) command_line += L" " + QuotedArgument(Wide(argument));
  return command_line;
}

ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::wstring command_line = CommandLine(program, arguments);

  // The child writes its output and errors into one pipe and reads nothing. It inherits
  // the write end and NUL; the read end stays with the tool, which opens no other handle
  // to be inherited.
  SECURITY_ATTRIBUTES inherited{};
  inherited.nLength = sizeof inherited;
  inherited.bInheritHandle = TRUE;
  Handle read_end;
  Handle write_end;
  if (!CreatePipe(read_end.put(), write_end.put(), &inherited, 0) ||
      !SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0)) {
    FailIo("cannot make a pipe for " + ShownPath(program) + ": " + LastSystemError() + ".");
  }
  const HANDLE opened = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const Handle nothing(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
  if (!nothing) FailIo("cannot open NUL for " + ShownPath(program) + ": " + LastSystemError() + ".");

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing.get();
  startup.hStdOutput = write_end.get();
  startup.hStdError = write_end.get();
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &started)) {
    FailIo("cannot start " + ShownPath(program) + ": " + LastSystemError() + ".");
  }
  const Handle process(started.hProcess);
  const Handle thread(started.hThread);
  // Only the child holds the write end now: the pipe ends when the child does.
  write_end.reset();

  // All of the output before the wait: a child whose output fills the pipe waits for it
  // to be read.
  ProgramRun run;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(read_end.get(), buffer, sizeof buffer, &got, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      FailIo("cannot read what " + ShownPath(program) + " said: " + LastSystemError() + ".");
    }
    run.output.append(buffer, got);
  }
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) {
    FailIo("cannot wait for " + ShownPath(program) + " to end: " + LastSystemError() + ".");
  }
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.get(), &exit_code)) {
    FailIo("cannot tell how " + ShownPath(program) + " ended: " + LastSystemError() + ".");
  }
  run.exit_code = static_cast<int>(exit_code);
  return run;
}

}  // namespace launcher_pack
