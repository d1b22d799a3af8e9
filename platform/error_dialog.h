// The modal error dialog: the system's error icon beside a word-wrapped message and one
// default OK button, in an 8-point dialog font, sized to its text, centred on the screen
// and owned by the application window.
#pragma once

#include "buffer.h"

namespace platform {

// The dialog has one type and one set of buttons: the error icon and sound, and OK alone.
enum class DialogType { mtError };
enum class DialogButtons { mbOK };

// What ShowModal returns: the OK button's modal result, or kNotShown when the dialog
// could not be shown.
inline constexpr int mrOk = 1;
inline constexpr int kNotShown = 0;

// "ShellDlg" names the system's dialog font, whichever face that is on the machine.
inline constexpr wchar_t kShellDialogFont[] = L"ShellDlg";

struct DialogFont {
  text::WideText name = kShellDialogFont;
};

struct ErrorDialog {
  bool TopMost = false;  // above every window that is not itself topmost
  DialogFont Font;
  DialogType DlgType = DialogType::mtError;
  text::WideText DialogCaption;
  text::WideText Message;
  DialogButtons Buttons = DialogButtons::mbOK;
};

// Sounds the error sound, shows the dialog and waits until it is closed: by OK, Enter,
// Esc or the close box, each of which gives mrOk.
int ShowModal(const ErrorDialog& dialog);

}  // namespace platform
