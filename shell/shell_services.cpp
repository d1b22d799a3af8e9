#include "shell_services.h"

#include <optional>
#include <string_view>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "ansi_text.h"
#include "application.h"
#include "error_dialog.h"
#include "registry.h"
#include "shell_rules.h"
#include "unique_handle.h"

namespace shell {
namespace {

// An item ID list the shell allocated.
using ItemIdList = platform::UniqueHandle<LPITEMIDLIST, &ILFree>;

}  // namespace

ExecutablePath GetExecutablePath() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // A path that fills the buffer was cut short: opening it would read some other file.
  return ExecutablePathIn(std::string_view(buffer, sizeof buffer), length);
}

text::WideText GetExecutablePathForDisplay() {
  text::WideText path;
  path.Resize(32768);
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.Resize(length < path.size() ? length : 0);
  return path;
}

text::Text GetExecutableFolder() { return ExecutableFolderOf(GetExecutablePath().path, platform::IsAnsiLeadByte); }

text::Text GetShellFolderPath(int csidl) {
  ItemIdList items;
  char buffer[MAX_PATH + 1] = {};
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, csidl, items.put())) && items) {
    SHGetPathFromIDListA(items.get(), buffer);
  }
  return text::Text(buffer, strnlen(buffer, sizeof buffer));
}

std::optional<text::Text> ReadRegisteredBrowser() {
  platform::RegistryKey key = platform::OpenKeyReadOnly(HKEY_CLASSES_ROOT, "CLSID");
  if (key) key = platform::OpenKeyReadOnly(key.get(), "{0002DF01-0000-0000-C000-000000000046}");
  if (key) key = platform::OpenKeyReadOnly(key.get(), "LocalServer32");
  if (!key) return text::Text();
  const std::optional<text::Text> value = platform::ReadDefaultString(key.get());
  if (!value) return std::nullopt;
  return CleanRegisteredBrowser(*value);
}

text::Text FindAssociatedProgram(const text::Text& path) {
  char buffer[1025] = {};
  const auto result = reinterpret_cast<INT_PTR>(FindExecutableA(path.c_str(), "", buffer));
  if (result <= 32) return text::Text();
  return text::Text(buffer, strnlen(buffer, sizeof buffer));
}

std::optional<text::Text> ResolveBrowserPath(const text::Text& folder) {
  std::optional<text::Text> browser = ReadRegisteredBrowser();
  if (!browser) return std::nullopt;
  if (browser->empty()) browser = FindAssociatedProgram(folder);
  const text::Text program_files = GetShellFolderPath(CSIDL_PROGRAM_FILES);
  return ReplacePlaceholder(*browser, kProgramFilesPlaceholder, program_files, platform::UpperCaseAnsi);
}

bool OpenStartPage() {
  const text::Text folder = GetExecutableFolder();
  const text::Text page = folder + kStartPageSuffix;
  const std::optional<text::Text> browser = ResolveBrowserPath(folder);
  if (!browser) return false;
  // The page goes unquoted: the registered browser takes the rest of its command line as
  // the one document to open.
  const HINSTANCE result =
      ShellExecuteA(nullptr, nullptr, browser->c_str(), page.c_str(), nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<UINT_PTR>(result) <= 32) ShowErrorReport(kErrorCaption, kBrowserFailedMessage);
  return true;
}

int ShowErrorReport(std::wstring_view caption, std::wstring_view message) {
  platform::SetDefaultScreenCursor();
  platform::ErrorDialog dialog;
  dialog.TopMost = true;
  dialog.Font.name = platform::kShellDialogFont;
  dialog.DlgType = platform::DialogType::mtError;
  dialog.DialogCaption = caption;
  dialog.Message = message;
  dialog.Buttons = platform::DialogButtons::mbOK;
  return platform::ShowModal(dialog);
}

}  // namespace shell
