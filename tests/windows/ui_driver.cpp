/*
 * Starts a program inside a job object, then polls it: each round notes new processes, follows up
 * on windows already answered, and reads and answers new ones. Windows are keyed by handle in a
 * map of Pending entries, each pointing by index to its record in the RunRecord. Once the program
 * exits or the deadline passes, the same deadline limits the wait for the processes it started,
 * and what is left is terminated. The functions on the record types then interpret what was
 * collected and turn it into text for failure messages.
 */
#include "ui_driver.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include <tlhelp32.h>

#include "win_text.h"

namespace e2e {
namespace {

constexpr DWORD kPollMs = 15;
// A window still shown this long after its OK button was pressed gets the next, blunter
// way to close it, so that one broken dialog cannot stall the rest of the run.
constexpr ULONGLONG kEscalateMs = 2000;

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  const int length = GetClassNameW(window, name, 256);
  return std::wstring(name, static_cast<size_t>(length > 0 ? length : 0));
}

std::wstring TextOf(HWND window) {
  // One more character than the reported length, for the terminator that GetWindowTextW writes;
  // the resize below cuts it off again.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(length > 0 ? length : 0));
  return text;
}

DWORD ProcessOf(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process;
}

std::vector<HWND> VisibleTopLevelWindowsOf(DWORD process) {
  struct Search {
    DWORD process;
    std::vector<HWND> found;
  } search{process, {}};
  // EnumWindows calls back before it returns, so passing the address of a local is fine. Returning
  // TRUE keeps the enumeration going.
  EnumWindows(
      [](HWND window, LPARAM param) WINAPI -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (ProcessOf(window) == s->process && IsWindowVisible(window)) s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// EnumChildWindows also descends into children of children, so nested controls are listed too.
std::vector<HWND> ChildrenOf(HWND window) {
  std::vector<HWND> children;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM param) WINAPI -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

// Counts every process that was ever in the job, less the program itself: a total of 3 means it
// started 2. The check for zero keeps the unsigned result from wrapping. If the query fails, the
// answer is 0 started and not finished, so the caller goes on waiting until its deadline.
unsigned ProcessesStarted(HANDLE job, bool* all_finished = nullptr) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                 nullptr)) {
    if (all_finished != nullptr) *all_finished = false;
    return 0;
  }
  if (all_finished != nullptr) *all_finished = info.ActiveProcesses == 0;
  return info.TotalProcesses > 0 ? static_cast<unsigned>(info.TotalProcesses - 1) : 0;
}

WindowRecord Read(HWND window, HANDLE job) {
  WindowRecord record;
  record.class_name = ClassOf(window);
  record.caption = TextOf(window);
  record.style = GetWindowLongW(window, GWL_STYLE);
  record.ex_style = GetWindowLongW(window, GWL_EXSTYLE);
  GetWindowRect(window, &record.rect);
  DWORD_PTR default_id = 0;
  // The window belongs to another process that may be stuck, so the wait is limited to one second.
  // Only a reply with DC_HASDEFID in its high word carries an id: 0x534B0001 means button 1, while
  // the 0 of an ordinary window leaves default_button_id at 0.
  if (SendMessageTimeoutW(window, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, 1000, &default_id) != 0 &&
      HIWORD(default_id) == DC_HASDEFID) {
    record.default_button_id = LOWORD(default_id);
  }
  for (HWND child : ChildrenOf(window)) {
    record.controls.push_back(ControlRecord{ClassOf(child), TextOf(child), GetDlgCtrlID(child),
                                            GetWindowLongW(child, GWL_STYLE)});
  }
  if (HWND owner = GetWindow(window, GW_OWNER); owner != nullptr) {
    record.has_owner = true;
    record.owner_in_same_process = ProcessOf(owner) == ProcessOf(window);
    record.owner_visible = IsWindowVisible(owner) != FALSE;
    // GetParent may return an owner instead of a parent, depending on the window's style, so the
    // owner and WS_CHILD are checked as well.
    record.owner_is_top_level = GetParent(owner) == nullptr && GetWindow(owner, GW_OWNER) == nullptr &&
                                (GetWindowLongW(owner, GWL_STYLE) & WS_CHILD) == 0;
    record.owner_ex_style = GetWindowLongW(owner, GWL_EXSTYLE);
  }
  record.processes_started_before = ProcessesStarted(job);
  return record;
}

// Both id and class have to match, so another kind of control that carries IDOK is not clicked.
// Window class names ignore case.
HWND OkButtonOf(HWND window) {
  for (HWND child : ChildrenOf(window)) {
    if (GetDlgCtrlID(child) == IDOK && _wcsicmp(ClassOf(child).c_str(), L"Button") == 0) return child;
  }
  return nullptr;
}

// Presses OK the way a user would when there is such a button; WM_COMMAND IDOK is what a
// dialog gets from Enter, and WM_CLOSE the last resort.
ClosedBy Answer(HWND window, ClosedBy previous) {
  // Messages are posted, not sent, so a dialog that is slow to react cannot block the polling
  // loop. Without an OK button the first step is skipped and WM_COMMAND goes out in the same call;
  // the return value tells which way was really used.
  if (previous == ClosedBy::kNotClosed) {
    if (HWND ok = OkButtonOf(window); ok != nullptr) {
      PostMessageW(ok, BM_CLICK, 0, 0);
      return ClosedBy::kOkButton;
    }
    previous = ClosedBy::kOkButton;
  }
  if (previous == ClosedBy::kOkButton) {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return ClosedBy::kCommandIdOk;
  }
  PostMessageW(window, WM_CLOSE, 0, 0);
  return ClosedBy::kCloseMessage;
}

// Notes the image of every process in the job that was not seen before.
void NoteProcesses(HANDLE job, DWORD own_id, std::vector<DWORD>& seen, std::vector<std::wstring>& images) {
  // The Windows structure ends in an array of one id; the 63 that follow it make room for 64 in
  // all.
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[63];
  } ids{};
  ids.list.NumberOfAssignedProcesses = 64;
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr)) return;
  for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList && i < 64; ++i) {
    const auto id = static_cast<DWORD>(ids.list.ProcessIdList[i]);
    // Each id is looked up once, on first sight, so a process polled many times adds one image.
    // One that starts and ends between two polls is missing here but still counted by
    // ProcessesStarted.
    if (id == own_id || std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    // Stays as the name when the process is gone before the snapshot is taken, or when there is no
    // snapshot.
    std::wstring image = L"(process " + std::to_wstring(id) + L")";
    if (HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0); snapshot != INVALID_HANDLE_VALUE) {
      PROCESSENTRY32W entry{};
      entry.dwSize = sizeof entry;
      for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == id) image = entry.szExeFile;
      }
      CloseHandle(snapshot);
    }
    images.push_back(image);
  }
}

// The record is kept as an index, because run.windows may move its elements when it grows. The
// time in since is that of the latest attempt, not of the first sight of the window.
struct Pending {
  size_t record;
  ClosedBy tried;
  ULONGLONG since;
};

const char* Name(ClosedBy closed_by) {
  switch (closed_by) {
    case ClosedBy::kNotClosed: return "not closed";
    case ClosedBy::kOkButton: return "OK button";
    case ClosedBy::kCommandIdOk: return "WM_COMMAND IDOK";
    case ClosedBy::kCloseMessage: return "WM_CLOSE";
  }
  return "?";
}

// Escapes line breaks and quotes so that a text of several lines stays on one line of the report.
std::string Quoted(const std::wstring& text) {
  std::string out = "\"";
  for (char c : Utf8(text)) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  return out + "\"";
}

}  // namespace

bool ControlRecord::IsIconStatic() const {
  // The low bits of the style hold a type number, not separate flags, so they are masked and
  // compared as a whole. The same goes for buttons below: BS_AUTOCHECKBOX is 3 and would pass a
  // plain bit test for BS_DEFPUSHBUTTON, which is 1.
  return _wcsicmp(class_name.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON;
}

bool ControlRecord::IsDefaultPushButton() const {
  return _wcsicmp(class_name.c_str(), L"Button") == 0 && (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

// Joins the texts in the order the controls were enumerated, one per line: an icon, "Cannot start"
// and "File missing" give "Cannot start\nFile missing".
std::wstring WindowRecord::Message() const {
  std::wstring message;
  for (const ControlRecord& control : controls) {
    if (_wcsicmp(control.class_name.c_str(), L"Static") != 0 || control.IsIconStatic()) continue;
    if (control.text.empty()) continue;
    if (!message.empty()) message += L"\n";
    message += control.text;
  }
  return message;
}

std::vector<ControlRecord> WindowRecord::ControlsOfClass(const std::wstring& name) const {
  std::vector<ControlRecord> found;
  for (const ControlRecord& control : controls) {
    if (_wcsicmp(control.class_name.c_str(), name.c_str()) == 0) found.push_back(control);
  }
  return found;
}

std::string RunRecord::Describe() const {
  std::ostringstream out;
  if (!started) {
    out << "the program did not start (error " << start_error << ")";
    return out.str();
  }
  // exit_code and exited_at_ms are filled in only for a program that ended by itself, so they are
  // shown only then.
  out << (exited ? "exited with code " + std::to_string(exit_code) + " after " +
                       std::to_string(exited_at_ms) + " ms"
                 : std::string("did not exit in time"))
      << "; started " << processes_started << " process(es)"
      << (started_processes_finished ? "" : ", not all of which finished");
  for (const std::wstring& image : seen_processes) out << " " << Quoted(image);
  out << "; "
      << windows.size() << " window(s) shown";
  for (size_t i = 0; i < windows.size(); ++i) {
    const WindowRecord& w = windows[i];
    out << "\n  [" << i << "] class " << Quoted(w.class_name) << " caption " << Quoted(w.caption)
        << " message " << Quoted(w.Message()) << " rect (" << w.rect.left << "," << w.rect.top
        << ")-(" << w.rect.right << "," << w.rect.bottom << ")"
        << ((w.ex_style & WS_EX_TOPMOST) ? " topmost" : " not-topmost")
        << " default button " << w.default_button_id
        << " after " << w.processes_started_before << " start(s), seen at " << w.seen_at_ms
        << " ms, closed by " << Name(w.closed_by) << " at " << w.gone_at_ms << " ms";
    if (w.has_owner) {
      out << "; owner " << (w.owner_in_same_process ? "same process" : "other process")
          << (w.owner_visible ? " visible" : " hidden")
          << ((w.owner_ex_style & WS_EX_TOOLWINDOW) ? " toolwindow" : " not-toolwindow")
          << (w.owner_is_top_level ? " top-level" : " not-top-level");
    } else {
      out << "; no owner";
    }
    for (const ControlRecord& c : w.controls) {
      out << "\n      " << Quoted(c.class_name) << " id " << c.id << " text " << Quoted(c.text)
          << (c.IsIconStatic() ? " (icon)" : "") << (c.IsDefaultPushButton() ? " (default)" : "");
    }
  }
  return out.str();
}

// Runs through four stages: start suspended, poll until exit or deadline, settle the windows that
// are left, wait for started processes. A failure to create the job or the process returns early
// with started false and the error code.
RunRecord RunAndAnswerWindows(const std::wstring& program, const RunOptions& options) {
  RunRecord run;
  const ULONGLONG deadline = GetTickCount64() + options.timeout_ms;

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) {
    run.start_error = GetLastError();
    return run;
  }
  // Whatever is left when the run is over goes with the job.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  // Quoted so that a path with spaces stays one argument, and held in a string of its own because
  // CreateProcessW may write to the buffer.
  std::wstring command_line = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const wchar_t* directory =
      options.working_directory.empty() ? nullptr : options.working_directory.c_str();
  // Suspended, so that the program is put into the job before it can start anything; processes it
  // starts later then belong to the job as well.
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED, nullptr, directory, &startup, &process)) {
    run.start_error = GetLastError();
    CloseHandle(job);
    return run;
  }
  run.started = true;
  if (!AssignProcessToJobObject(job, process.hProcess)) run.start_error = GetLastError();
  if (options.before_resume) options.before_resume();
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  const ULONGLONG started_at = GetTickCount64();

  std::map<HWND, Pending> pending;
  std::vector<DWORD> seen_ids;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    NoteProcesses(job, process.dwProcessId, seen_ids, run.seen_processes);
    for (auto it = pending.begin(); it != pending.end();) {
      WindowRecord& record = run.windows[it->second.record];
      // A window that is merely hidden counts as gone. Its entry is erased, so if it is shown
      // again it is read as a new window with a record of its own.
      if (!IsWindow(it->first) || !IsWindowVisible(it->first)) {
        record.closed_by = it->second.tried;
        record.gone_at_ms = now - started_at;
        it = pending.erase(it);
        continue;
      }
      // Each attempt gets its own 2000 ms: an OK click at 0 is followed by WM_COMMAND just after
      // 2000 and WM_CLOSE just after 4000. After WM_CLOSE nothing more is sent and only the
      // deadline ends the wait.
      if (now - it->second.since > kEscalateMs && it->second.tried != ClosedBy::kCloseMessage) {
        it->second.tried = Answer(it->first, it->second.tried);
        it->second.since = now;
      }
      ++it;
    }
    for (HWND window : VisibleTopLevelWindowsOf(process.dwProcessId)) {
      if (pending.count(window) != 0) continue;
      // Read comes before Answer, since an answered window may vanish at any moment and take its
      // controls with it.
      run.windows.push_back(Read(window, job));
      run.windows.back().seen_at_ms = now - started_at;
      if (options.while_shown) options.while_shown(run.windows.back());
      pending[window] = Pending{run.windows.size() - 1, Answer(window, ClosedBy::kNotClosed), now};
    }
    // This wait is also the pause between rounds, and it ends at once when the program exits.
    if (WaitForSingleObject(process.hProcess, kPollMs) == WAIT_OBJECT_0) {
      run.exited = true;
      run.exited_at_ms = GetTickCount64() - started_at;
      GetExitCodeProcess(process.hProcess, &run.exit_code);
      break;
    }
    if (GetTickCount64() > deadline) break;
  }

  // A window that went with the process ends as closed by what was tried on it last.
  for (const auto& [window, state] : pending) {
    // A window that outlives the loop, as after a timeout, keeps kNotClosed and a gone_at_ms of 0.
    if (IsWindow(window)) continue;
    run.windows[state.record].closed_by = state.tried;
    run.windows[state.record].gone_at_ms = run.exited_at_ms;
  }

  // The processes it started: wait for them, within the same time.
  while (true) {
    bool finished = false;
    run.processes_started = ProcessesStarted(job, &finished);
    run.started_processes_finished = finished;
    NoteProcesses(job, process.dwProcessId, seen_ids, run.seen_processes);
    if (finished || GetTickCount64() > deadline) break;
    Sleep(kPollMs);
  }
  // The 255 does not show up in the record, because exit_code was read only if the program had
  // exited by itself. The wait gives the program up to 5 s to be really gone before the caller
  // goes on.
  if (!run.exited || !run.started_processes_finished) {
    TerminateJobObject(job, 255);
    WaitForSingleObject(process.hProcess, 5000);
  }
  CloseHandle(process.hProcess);
  CloseHandle(job);
  return run;
}

}  // namespace e2e
