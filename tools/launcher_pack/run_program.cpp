#include "run_program.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files.h"
#include "tool_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;
#endif

namespace launcher_pack {
namespace {

#ifdef _WIN32
constexpr char kPathSeparator = ';';
constexpr const char* kExecutableSuffix = ".exe";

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
#else
constexpr char kPathSeparator = ':';
constexpr const char* kExecutableSuffix = "";
#endif

}  // namespace

std::optional<std::filesystem::path> FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  const std::string folders = path;
  std::size_t begin = 0;
  while (begin <= folders.size()) {
    const std::size_t end = std::min(folders.find(kPathSeparator, begin), folders.size());
    if (end > begin) {
      const std::filesystem::path candidate =
          PathFromUtf8(folders.substr(begin, end - begin)) / PathFromUtf8(program + kExecutableSuffix);
      std::error_code error;
      if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    begin = end + 1;
  }
  return std::nullopt;
}

#ifdef _WIN32

namespace {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() {
    Close();
    return &handle_;
  }
  void Close() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace

ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::wstring command_line = QuotedArgument(program.wstring());
  for (const std::string& argument : arguments) command_line += L" " + QuotedArgument(Wide(argument));

  // The child writes its output and errors into one pipe and reads nothing. It inherits
  // the write end and NUL; the read end stays with the tool, which opens no other handle
  // to be inherited.
  SECURITY_ATTRIBUTES inherited{};
  inherited.nLength = sizeof inherited;
  inherited.bInheritHandle = TRUE;
  Handle read_end;
  Handle write_end;
  if (!CreatePipe(read_end.out(), write_end.out(), &inherited, 0) ||
      !SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0)) {
    FailIo("cannot make a pipe for " + Utf8Of(program) + ": " + LastSystemError() + ".");
  }
  const Handle nothing(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (nothing.get() == nullptr) FailIo("cannot open NUL for " + Utf8Of(program) + ": " + LastSystemError() + ".");

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing.get();
  startup.hStdOutput = write_end.get();
  startup.hStdError = write_end.get();
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &started)) {
    FailIo("cannot start " + Utf8Of(program) + ": " + LastSystemError() + ".");
  }
  const Handle process(started.hProcess);
  CloseHandle(started.hThread);
  // Only the child holds the write end now: the pipe ends when the child does.
  write_end.Close();

  // All of the output before the wait: a child whose output fills the pipe waits for it
  // to be read.
  ProgramRun run;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(read_end.get(), buffer, sizeof buffer, &got, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      FailIo("cannot read what " + Utf8Of(program) + " said: " + LastSystemError() + ".");
    }
    run.output.append(buffer, got);
  }
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) {
    FailIo("cannot wait for " + Utf8Of(program) + " to end: " + LastSystemError() + ".");
  }
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.get(), &exit_code)) {
    FailIo("cannot tell how " + Utf8Of(program) + " ended: " + LastSystemError() + ".");
  }
  run.exit_code = static_cast<int>(exit_code);
  return run;
}

#else

namespace {

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

// This process's environment, each of `settings` ("NAME=value") replacing the variable
// of its name. The pointers lead into `settings` and `environ`, which must outlive them.
std::vector<char*> EnvironmentWith(std::vector<std::string>& settings) {
  // "NAME=", which a variable of that name starts with.
  auto name_of = [](std::string_view variable) { return variable.substr(0, variable.find('=') + 1); };
  std::vector<char*> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const bool replaced = std::any_of(settings.begin(), settings.end(), [&](const std::string& setting) {
      return name_of(*variable) == name_of(setting);
    });
    if (!replaced) variables.push_back(*variable);
  }
  for (std::string& setting : settings) variables.push_back(setting.data());
  variables.push_back(nullptr);
  return variables;
}

}  // namespace

StartedProgram StartProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            Captured captured, bool own_group, const std::vector<std::string>& settings) {
  int ends[2];
  // Closed on exec: no other program this one starts meanwhile holds the pipe open.
  if (pipe2(ends, O_CLOEXEC) != 0) FailIo("cannot make a pipe: " + LastSystemError() + ".");
  Descriptor read_end(ends[0]);
  const Descriptor write_end(ends[1]);

  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (captured == Captured::kOutputAndError) {
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 2);
  SpawnAttributes attributes;
  if (own_group) {
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(attributes.get(), 0);
  }
  std::vector<std::string> replacing(settings);
  const std::vector<char*> environment = EnvironmentWith(replacing);
  pid_t child = 0;
  if (const int error =
          posix_spawn(&child, program.c_str(), actions.get(), attributes.get(), argv.data(), environment.data());
      error != 0) {
    errno = error;
    FailIo("cannot start " + Utf8Of(program) + ": " + LastSystemError() + ".");
  }
  return {child, std::move(read_end)};
}

ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  const StartedProgram started = StartProgram(program, arguments, Captured::kOutputAndError, false);
  ProgramRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(started.output.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  while (waitpid(started.id, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

#endif

}  // namespace launcher_pack
