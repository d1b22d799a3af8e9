// A modal prompt dialog: an icon for its type, a word-wrapped message and a row of buttons,
// sized to its text and centred on the screen. Owned by the application window.
#pragma once

#include "buffer.h"

namespace platform {

enum class DialogType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum DialogButton : unsigned { mbOK = 1u << 0, mbCancel = 1u << 1, mbYes = 1u << 2, mbNo = 1u << 3 };
using DialogButtons = unsigned;  // a set of DialogButton flags

// Modal results, one per button; mrNone when the dialog could not be shown.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

// "ShellDlg" names the system's dialog font, whichever face that is on the machine.
inline constexpr wchar_t kShellDialogFont[] = L"ShellDlg";

struct PromptDialog {
  bool TopMost = false;
  text::WideText FontName = kShellDialogFont;
  DialogType DlgType = DialogType::mtCustom;
  text::WideText DialogCaption;
  text::WideText Message;
  DialogButtons Buttons = mbOK;
};

// Sounds the type's system sound, shows the dialog and waits until a button closes it.
// Enter presses the default (first) button; Esc and the close box press Cancel where the
// dialog has one, else its last button.
int ShowModal(const PromptDialog& dialog);

}  // namespace platform
