// Runs a program as a user would and answers its windows: every visible top-level window
// of the process is read back through its child controls, then closed with its OK button,
// until the process ends or the time runs out. Processes that the program starts are kept
// in a job, so a run also says how many it started and waits for them to finish.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

struct ControlRecord {
  std::wstring class_name;
  std::wstring text;
  int id = 0;
  LONG style = 0;

  bool IsIconStatic() const;
  bool IsDefaultPushButton() const;
};

enum class ClosedBy { kNotClosed, kOkButton, kCommandIdOk, kCloseMessage };

struct WindowRecord {
  std::wstring class_name;
  std::wstring caption;
  std::vector<ControlRecord> controls;
  LONG style = 0;
  LONG ex_style = 0;
  RECT rect{};
  // The id of the button that Enter presses, as the dialog answers DM_GETDEFID; 0 when it
  // has none or is no dialog.
  int default_button_id = 0;

  bool has_owner = false;
  bool owner_in_same_process = false;
  bool owner_visible = false;
  bool owner_is_top_level = false;  // neither a parent nor an owner of its own
  LONG owner_ex_style = 0;

  unsigned processes_started_before = 0;  // by the program, before this window was seen
  ClosedBy closed_by = ClosedBy::kNotClosed;
  ULONGLONG seen_at_ms = 0;  // since the program started
  ULONGLONG gone_at_ms = 0;

  // The text of the static controls that are not icons: what the window says.
  std::wstring Message() const;
  std::vector<ControlRecord> ControlsOfClass(const std::wstring& class_name) const;
};

struct RunRecord {
  bool started = false;
  DWORD start_error = 0;
  bool exited = false;  // by itself, before the time ran out
  DWORD exit_code = 0;
  ULONGLONG exited_at_ms = 0;  // since it started
  bool started_processes_finished = false;
  unsigned processes_started = 0;  // not counting the program itself
  std::vector<std::wstring> seen_processes;  // image paths of those seen while they ran
  std::vector<WindowRecord> windows;

  // Everything seen, for failure messages.
  std::string Describe() const;
};

struct RunOptions {
  std::wstring working_directory;
  DWORD timeout_ms = 15000;
  // Called while the new process is still suspended, before it runs a single instruction.
  std::function<void()> before_resume;
  // Called for each new window once it has been read, before it is answered.
  std::function<void(const WindowRecord&)> while_shown;
};

RunRecord RunAndAnswerWindows(const std::wstring& program, const RunOptions& options);

}  // namespace e2e
