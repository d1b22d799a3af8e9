// The launcher's entry point: start-up, the one package pass, the closing report.
#include <windows.h>

#include "application.h"
#include "buffer.h"
#include "package_pass.h"
#include "read_only_file.h"
#include "shell_services.h"
#include "unhandled_error.h"

namespace {

constexpr int kExitNormal = 0;

// The launcher runs from download folders and removable media: never load a DLL that
// happens to lie beside it. Looked up at run time because older systems lack the call.
void LoadDllsFromSystemFolderOnly() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto set_default_dll_directories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_default_dll_directories != nullptr) {
    set_default_dll_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  } else {
    SetDllDirectoryW(L"");  // at least drop the current folder from the search
  }
}

// The application window is hidden before its style changes: changing the extended style
// of a shown window can leave its taskbar button behind.
void HideFromTaskbar(HWND application_window) {
  if (application_window == nullptr) return;
  ShowWindow(application_window, SW_HIDE);
  SetWindowLongA(application_window, GWL_EXSTYLE,
                 GetWindowLongA(application_window, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
}

// Opens the launcher's own file; returns ERROR_SUCCESS or why it cannot be opened.
DWORD OpenOwnFile(const shell::ExecutablePath& own, platform::ReadOnlyFile& file) {
  // A path cut short to fit the buffer names some other file, or none.
  if (!own.complete) return ERROR_FILENAME_EXCED_RANGE;
  return file.Open(own.path.c_str()) ? ERROR_SUCCESS : GetLastError();
}

// Memory that runs out ends the run as any unhandled error does: with the report and
// exit code 1. The launcher's strings and arrays call this instead of throwing.
[[noreturn]] void EndOutOfMemory() {
  platform::ReportUnhandledError(L"Out of memory", L"There is not enough memory to read the package.");
  ExitProcess(platform::kExitUnhandledError);
}

class ShellEntryActions final : public launcher::EntryActions {
 public:
  bool OpenStartPage() override { return shell::OpenStartPage(); }
  void DispatchPendingMessages() override { platform::ProcessMessages(); }
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  LoadDllsFromSystemFolderOnly();
  text::SetOutOfMemoryHandler(EndOutOfMemory);
  HideFromTaskbar(platform::CreateApplicationWindow(instance));

  bool passed = false;
  {
    platform::ReadOnlyFile file;
    if (const DWORD error = OpenOwnFile(shell::GetExecutablePath(), file); error != ERROR_SUCCESS) {
      platform::ReportUnhandledError(L"File open error: " + platform::SystemErrorText(error),
                                     L"Cannot open file " + shell::GetExecutablePathForDisplay() + L".");
      return platform::kExitUnhandledError;
    }
    ShellEntryActions actions;
    passed = launcher::RunPackagePass(file, actions);
  }  // the file is closed before the closing report
  if (!passed) shell::ShowErrorReport(shell::kErrorCaption, shell::kInvalidFileMessage);
  return kExitNormal;
}
