// Where the launcher meets the Windows desktop: its own folder, shell folders, the choice
// of the web browser, starting it on the start page, and the error report.
#pragma once

#include <optional>
#include <string_view>

#include "buffer.h"
#include "shell_rules.h"

namespace shell {

inline constexpr wchar_t kErrorCaption[] = L"Error...";
inline constexpr wchar_t kInvalidFileMessage[] = L"Invalid file.";
inline constexpr wchar_t kBrowserFailedMessage[] = L"Failed to start webbrowser.";

// The running executable's full path as the system reports it for the main module.
ExecutablePath GetExecutablePath();

// The same path in full, however long, for telling the user which file is meant.
text::WideText GetExecutablePathForDisplay();

// The folder of the running executable, without a trailing separator.
text::Text GetExecutableFolder();

// The file-system path of a shell special folder; empty when the shell cannot resolve it.
text::Text GetShellFolderPath(int csidl);

// The program registered as local server of the Internet Explorer application class, or
// empty. Empty optional when the registered value holds data of a non-string type.
std::optional<text::Text> ReadRegisteredBrowser();

// The program the shell associates with `path`; turns every failure into an empty result.
text::Text FindAssociatedProgram(const text::Text& path);

// The browser program to run, with the Program Files placeholder replaced. Empty optional
// when the registry read failed.
std::optional<text::Text> ResolveBrowserPath(const text::Text& folder);

// Runs the browser on the start page and reports a browser that will not start. Returns
// false only when resolving the browser failed.
bool OpenStartPage();

// Shows the modal error report and returns its modal result.
int ShowErrorReport(std::wstring_view caption, std::wstring_view message);

}  // namespace shell
