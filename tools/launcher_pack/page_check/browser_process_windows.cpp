// The browser on Windows: the protocol's pipe handed over as the C runtime's descriptors 3
// and 4, every process of the browser in a job object that ends them all with the run, however
// the tool ends, and a profile in the user's temporary folder that goes with the run.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <random>

#include "browser_check.h"
#include "browser_process.h"
#include "files.h"
#include "run_program.h"
#include "shown_name.h"
#include "tool_error.h"
#include "unique_handle.h"

namespace launcher_pack {
namespace {

using Clock = std::chrono::steady_clock;
using Handle = platform::UniqueHandle<HANDLE, &CloseHandle>;
using AttributeList = platform::UniqueHandle<LPPROC_THREAD_ATTRIBUTE_LIST, &DeleteProcThreadAttributeList>;
using EnvironmentBlock = platform::UniqueHandle<LPWCH, &FreeEnvironmentStringsW>;

// CreateFile's and CreateNamedPipe's failure is INVALID_HANDLE_VALUE, not null.
Handle Opened(HANDLE handle) { return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

Handle NewEvent() {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) FailIo("cannot make an event to wait for the browser: " + LastSystemError() + ".");
  return event;
}

// Ctrl+C, Ctrl+Break and the console's closing, while a browser runs, only note themselves
// on an event that every wait for the browser watches: the run then unwinds, ends the
// browser, removes its profile, and the tool ends as the console's event would have ended it.
std::atomic<int> interrupted_by{0};
HANDLE Interrupted() {
  static const Handle event = NewEvent();
  return event.get();
}
// Set once the browser is gone and its profile removed.
HANDLE CleanedUp() {
  static const Handle event = NewEvent();
  return event.get();
}

BOOL WINAPI NoteConsoleEvent(DWORD event) {
  const bool key = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  int none = 0;
  interrupted_by.compare_exchange_strong(none, event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM);
  SetEvent(Interrupted());
  // After a close, a log-off or a shut-down, Windows ends the tool as soon as this returns
  // (or some seconds later): not before the browser is gone and its profile removed.
  if (!key) WaitForSingleObject(CleanedUp(), 10000);
  return TRUE;
}

class ConsoleWatch {
 public:
  ConsoleWatch() {
    interrupted_by = 0;
    ResetEvent(Interrupted());
    ResetEvent(CleanedUp());
    SetConsoleCtrlHandler(NoteConsoleEvent, TRUE);
  }
  ConsoleWatch(const ConsoleWatch&) = delete;
  ConsoleWatch& operator=(const ConsoleWatch&) = delete;
  ~ConsoleWatch() {
    SetEvent(CleanedUp());
    SetConsoleCtrlHandler(NoteConsoleEvent, FALSE);
  }
};

// One direction of the protocol: the tool's end, for overlapped I/O that a wait can give up,
// and the browser's, inheritable, for its C runtime's plain reads and writes.
struct Pipe {
  Handle tool_end;
  Handle browser_end;
};

Pipe MakePipe(bool browser_reads) {
  static std::random_device random;
  static unsigned made = 0;
  const std::wstring name = L"\\\\.\\pipe\\launcher-pack-browser-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(made++) + L"-" + std::to_wstring(random());
  Pipe pipe;
  // One instance, made here: no other process can be the other end.
  pipe.tool_end = Opened(CreateNamedPipeW(
      name.c_str(), (browser_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr));
  if (!pipe.tool_end) FailIo("cannot make a pipe for the browser: " + LastSystemError() + ".");
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  pipe.browser_end = Opened(CreateFileW(name.c_str(),
                                        browser_reads ? GENERIC_READ | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                        0, &inherited, OPEN_EXISTING, 0, nullptr));
  // Opened before any wait for a client: the pipe is connected from here on.
  if (!pipe.browser_end) FailIo("cannot open the browser's end of its pipe: " + LastSystemError() + ".");
  return pipe;
}

// The C runtime's inheritance block, which a program built with it reads from STARTUPINFO's
// lpReserved2 to open its descriptors: their number (an int), one flag byte for each, then
// one HANDLE for each, packed.
enum DescriptorFlag : BYTE { kOpen = 0x01, kPipe = 0x08, kDevice = 0x40 };

std::vector<BYTE> DescriptorBlock(const std::vector<std::pair<HANDLE, BYTE>>& descriptors) {
  const auto count = static_cast<std::uint32_t>(descriptors.size());
  std::vector<BYTE> block(sizeof count + count * (1 + sizeof(HANDLE)));
  std::memcpy(block.data(), &count, sizeof count);
  for (std::uint32_t at = 0; at < count; ++at) {
    block[sizeof count + at] = descriptors[at].second;
    std::memcpy(block.data() + sizeof count + count + at * sizeof(HANDLE), &descriptors[at].first, sizeof(HANDLE));
  }
  return block;
}

// This process's environment, with TEMP and TMP set to `temporary`, as CreateProcessW takes it.
std::wstring EnvironmentWith(const fs::path& temporary) {
  const EnvironmentBlock block(GetEnvironmentStringsW());
  if (!block) FailIo("cannot read the environment for the browser: " + LastSystemError() + ".");
  std::vector<std::wstring> variables;
  // A name starts after its first character, which may be '=' ("=C:=C:\\pages").
  const auto name_of = [](const std::wstring& variable) { return variable.substr(0, variable.find(L'=', 1)); };
  for (const wchar_t* at = block.get(); *at != L'\0'; at += std::wcslen(at) + 1) {
    std::wstring variable(at);
    const std::wstring name = name_of(variable);
    if (_wcsicmp(name.c_str(), L"TEMP") != 0 && _wcsicmp(name.c_str(), L"TMP") != 0) variables.push_back(std::move(variable));
  }
  for (const wchar_t* name : {L"TEMP=", L"TMP="}) variables.push_back(name + temporary.wstring());
  // Sorted by name without regard to case, as Windows keeps an environment.
  std::stable_sort(variables.begin(), variables.end(), [&](const std::wstring& left, const std::wstring& right) {
    return _wcsicmp(name_of(left).c_str(), name_of(right).c_str()) < 0;
  });
  std::wstring environment;
  for (const std::wstring& variable : variables) environment += variable + L'\0';
  return environment + L'\0';
}

fs::path MakeProfile() {
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  if (error) FailIo("cannot find the temporary folder for the browser's profile: " + error.message() + ".");
  static std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path profile = temporary / ("launcher-pack-browser-" + std::to_string(random()));
    if (CreateDirectoryW(profile.c_str(), nullptr)) return profile;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  FailIo("cannot make a folder for the browser's profile in " + ShownPath(temporary) + ": " + LastSystemError() + ".");
}

DWORD ActiveProcesses(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr)) {
    return 0;
  }
  return accounting.ActiveProcesses;
}

// A Windows status (0xC0000005, an access violation) in hexadecimal, as it is looked up.
std::string ExitCodeText(DWORD code) {
  if (code < 0xC0000000) return std::to_string(code);
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

}  // namespace

struct BrowserProcess::State {
  // First, so that it goes last: a console event during the clean-up still waits for it.
  ConsoleWatch console;
  std::string name;
  fs::path profile;
  fs::path log;
  Handle job;
  Handle process;
  Pipe commands;  // the browser reads them on 3
  Pipe events;    // and writes these on 4
  Handle written = NewEvent();
  Handle read_done = NewEvent();
  // A read stays under way between calls of Receive, into this buffer, until it completes.
  OVERLAPPED reading{};
  bool read_pending = false;
  char buffer[65536];

  ~State() {
    if (read_pending) {
      CancelIoEx(events.tool_end.get(), &reading);
      DWORD ignored = 0;
      GetOverlappedResult(events.tool_end.get(), &reading, &ignored, TRUE);
    }
    if (job) {
      TerminateJobObject(job.get(), 1);
      // The profile can go once no process is left to hold a file in it, which takes a
      // moment at most.
      const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
      while (ActiveProcesses(job.get()) > 0 && Clock::now() < until) Sleep(10);
    }
    if (profile.empty()) return;
    // Windows lets a file of a process that has just ended be removed a moment later.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(2);
    for (std::error_code error;; Sleep(20)) {
      RemoveAll(profile, error);
      if (!error || Clock::now() >= until) break;
    }
  }

  std::string WhyEnded() const {
    DWORD code = STILL_ACTIVE;
    std::string why = GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE
                          ? "exit code " + ExitCodeText(code)
                          : "it closed its end of the protocol";
    const std::string fatal = FatalLine(log);
    if (!fatal.empty()) why += ": " + fatal;
    return why;
  }

  [[noreturn]] void Ended() const {
    // Its pipe closes a moment before the process is seen to end.
    WaitForSingleObject(process.get(), 5000);
    FailIo(name + " ended in the middle of the check (" + WhyEnded() + ").");
  }
};

// The launch is always Chromium's here: the Windows build runs no other browser.
BrowserProcess::BrowserProcess(const BrowserStart& start, const BrowserLaunch&) : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.name = start.name;
  state.profile = MakeProfile();
  // What the browser would keep in the user's temporary folder goes into the profile too,
  // and with it.
  for (const char* folder : {"data", "tmp"}) {
    if (!CreateDirectoryW((state.profile / folder).c_str(), nullptr)) {
      FailIo("cannot make a folder for the browser's profile: " + LastSystemError() + ".");
    }
  }
  state.log = state.profile / "browser.log";

  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const Handle log = Opened(CreateFileW(state.log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  const Handle nothing = Opened(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!log || !nothing) FailIo("cannot open the browser's log: " + LastSystemError() + ".");
  state.commands = MakePipe(true);
  state.events = MakePipe(false);

  state.job = Handle(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // The job's last handle is the tool's: when the tool ends, even killed outright, every
  // process of the browser ends with it.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!state.job || !SetInformationJobObject(state.job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    FailIo("cannot make a job object for the browser: " + LastSystemError() + ".");
  }

  std::vector<std::string> arguments = start.arguments;
  arguments.push_back("--user-data-dir=" + Utf8Of(state.profile / "data"));
  // Chromium on Windows writes its log only when asked: its last words say why it ended.
  arguments.push_back("--enable-logging=stderr");
  std::wstring command_line = CommandLine(start.program, arguments);
  std::wstring environment = EnvironmentWith(state.profile / "tmp");

  // Descriptors 0 to 4, and exactly their handles inherited.
  std::vector<BYTE> descriptors = DescriptorBlock({{nothing.get(), kOpen | kDevice},
                                                   {log.get(), kOpen},
                                                   {log.get(), kOpen},
                                                   {state.commands.browser_end.get(), kOpen | kPipe},
                                                   {state.events.browser_end.get(), kOpen | kPipe}});
  HANDLE handed[] = {nothing.get(), log.get(), state.commands.browser_end.get(), state.events.browser_end.get()};
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_memory(list_size);
  const auto list_at = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  if (!InitializeProcThreadAttributeList(list_at, 1, 0, &list_size)) {
    FailIo("cannot start " + start.name + ": " + LastSystemError() + ".");
  }
  const AttributeList list(list_at);
  if (!UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, sizeof handed, nullptr,
                                 nullptr)) {
    FailIo("cannot start " + start.name + ": " + LastSystemError() + ".");
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nothing.get();
  startup.StartupInfo.hStdOutput = log.get();
  startup.StartupInfo.hStdError = log.get();
  startup.StartupInfo.cbReserved2 = static_cast<WORD>(descriptors.size());
  startup.StartupInfo.lpReserved2 = descriptors.data();
  startup.lpAttributeList = list.get();

  // Suspended until it is in the job, so that nothing it starts is outside the job.
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(start.program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                      environment.data(), nullptr, &startup.StartupInfo, &started)) {
    FailIo("cannot start " + ShownPath(start.program) + ": " + LastSystemError() + ".");
  }
  state.process = Handle(started.hProcess);
  const Handle thread(started.hThread);
  if (!AssignProcessToJobObject(state.job.get(), state.process.get())) {
    const std::string error = LastSystemError();
    TerminateProcess(state.process.get(), 1);
    WaitForSingleObject(state.process.get(), 5000);
    FailIo("cannot start " + start.name + " in a job object of its own: " + error + ".");
  }
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    FailIo("cannot start " + ShownPath(start.program) + ": " + LastSystemError() + ".");
  }
  // Only the browser holds its ends now: each pipe breaks when the browser is gone.
  state.commands.browser_end.reset();
  state.events.browser_end.reset();
}

BrowserProcess::~BrowserProcess() = default;

void RaiseAgain(int) {
  // As Windows' own handling of the console's events ends a program.
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

std::string BrowserProcess::AsUser() const { return ""; }

void BrowserProcess::Send(std::string_view bytes) {
  State& state = *state_;
  const HANDLE pipe = state.commands.tool_end.get();
  while (!bytes.empty()) {
    OVERLAPPED writing{};
    writing.hEvent = state.written.get();
    ResetEvent(writing.hEvent);
    const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    // It ended: the read that follows says how.
    if (!WriteFile(pipe, bytes.data(), count, nullptr, &writing) && GetLastError() != ERROR_IO_PENDING) return;
    const HANDLE watched[] = {Interrupted(), writing.hEvent, state.process.get()};
    const DWORD ready = WaitForMultipleObjects(3, watched, FALSE, INFINITE);
    DWORD put = 0;
    if (ready != WAIT_OBJECT_0 + 1) {
      // Ended early, or the browser is gone with the command unread: the write goes, and the
      // read that follows says why.
      CancelIoEx(pipe, &writing);
      GetOverlappedResult(pipe, &writing, &put, TRUE);
      return;
    }
    if (!GetOverlappedResult(pipe, &writing, &put, FALSE) || put == 0) return;
    bytes.remove_prefix(put);
  }
}

std::string BrowserProcess::Receive(std::chrono::milliseconds wait) {
  State& state = *state_;
  const HANDLE pipe = state.events.tool_end.get();
  if (!state.read_pending) {
    state.reading = {};
    state.reading.hEvent = state.read_done.get();
    ResetEvent(state.reading.hEvent);
    if (!ReadFile(pipe, state.buffer, sizeof state.buffer, nullptr, &state.reading) && GetLastError() != ERROR_IO_PENDING) {
      if (GetLastError() == ERROR_BROKEN_PIPE) state.Ended();
      FailIo("cannot read what " + state.name + " says: " + LastSystemError() + ".");
    }
    state.read_pending = true;
  }
  // In this order: an interruption first, then what the browser wrote before it ended.
  const HANDLE watched[] = {Interrupted(), state.read_done.get(), state.process.get()};
  const auto milliseconds = static_cast<DWORD>(std::clamp<std::int64_t>(wait.count(), 0, 24 * 3600 * 1000));
  const DWORD ready = WaitForMultipleObjects(3, watched, FALSE, milliseconds);
  if (ready == WAIT_OBJECT_0) throw BrowserRunInterrupted(interrupted_by.load());
  if (ready == WAIT_TIMEOUT) return {};
  if (ready == WAIT_OBJECT_0 + 2) state.Ended();
  if (ready != WAIT_OBJECT_0 + 1) FailIo("cannot wait for " + state.name + ": " + LastSystemError() + ".");
  DWORD got = 0;
  const bool read = GetOverlappedResult(pipe, &state.reading, &got, FALSE);
  state.read_pending = false;
  if (!read) {
    if (GetLastError() == ERROR_BROKEN_PIPE) state.Ended();
    FailIo("cannot read what " + state.name + " says: " + LastSystemError() + ".");
  }
  return std::string(state.buffer, got);
}

std::optional<fs::path> FindChromiumIfInstalled() {
  if (std::optional<fs::path> found = FindOnPath({"chrome-headless-shell", "chrome", "msedge", "chromium"})) return found;
  // Else where their installers put them: for all users (the 64-bit Program Files first,
  // which a 32-bit program is told as ProgramW6432), then for the user alone.
  for (const wchar_t* variable : {L"ProgramW6432", L"ProgramFiles", L"ProgramFiles(x86)", L"LOCALAPPDATA"}) {
    wchar_t folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(variable, folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) continue;
    for (const wchar_t* program : {L"Google\\Chrome\\Application\\chrome.exe", L"Microsoft\\Edge\\Application\\msedge.exe"}) {
      const fs::path candidate = fs::path(folder) / program;
      std::error_code error;
      if (fs::is_regular_file(candidate, error)) return candidate;
    }
  }
  return std::nullopt;
}

fs::path FindChromium() {
  if (std::optional<fs::path> found = FindChromiumIfInstalled()) return *found;
  FailIo("--browser needs Chromium or Edge, and there is none on PATH (chrome-headless-shell.exe, chrome.exe, "
         "msedge.exe or chromium.exe) nor where Chrome and Edge install; install one, or add the folder of its "
         "program to PATH.");
}

}  // namespace launcher_pack
