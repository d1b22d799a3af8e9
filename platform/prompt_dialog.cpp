#include "prompt_dialog.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>

#include "application.h"

namespace platform {
namespace {

struct ButtonKind {
  DialogButton button;
  const wchar_t* caption;
  int modal_result;
};

constexpr ButtonKind kButtonKinds[] = {
    {mbYes, L"&Yes", mrYes}, {mbNo, L"&No", mrNo}, {mbOK, L"OK", mrOk}, {mbCancel, L"Cancel", mrCancel}};

struct TypeLook {
  const wchar_t* icon;  // null: no icon
  UINT sound;
};

TypeLook LookOf(DialogType type) {
  switch (type) {
    case DialogType::mtWarning: return {IDI_EXCLAMATION, MB_ICONEXCLAMATION};
    case DialogType::mtError: return {IDI_HAND, MB_ICONHAND};
    case DialogType::mtInformation: return {IDI_ASTERISK, MB_ICONASTERISK};
    case DialogType::mtConfirmation: return {IDI_QUESTION, MB_ICONQUESTION};
    case DialogType::mtCustom: break;
  }
  return {nullptr, MB_OK};
}

// The dialog's controls; each button's id is its modal result.
constexpr WORD kIconId = 100;
constexpr WORD kMessageId = 101;
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kStaticClass = 0x0082;

// An in-memory dialog template, written as WORDs with DWORD alignment where required.
class TemplateWriter {
 public:
  void Word(WORD value) { words_.Append(value); }
  void Dword(DWORD value) {
    Word(LOWORD(value));
    Word(HIWORD(value));
  }
  void Text(std::wstring_view text) {
    for (const wchar_t c : text) Word(static_cast<WORD>(c));
    Word(0);
  }
  void AlignToDword() {
    if (words_.size() % 2 != 0) Word(0);
  }
  void Item(DWORD style, WORD id, WORD class_atom, std::wstring_view text) {
    AlignToDword();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);                                 // extended style
    for (int i = 0; i < 4; ++i) Word(0);      // placed at WM_INITDIALOG, once the text is measured
    Word(id);
    Word(0xFFFF);
    Word(class_atom);
    Text(text);
    Word(0);                                  // no creation data
  }
  text::Buffer<WORD> Take() { return std::move(words_); }

 private:
  text::Buffer<WORD> words_;
};

// The dialog's buttons, in the order they are shown.
struct ButtonRow {
  const ButtonKind* kinds[std::size(kButtonKinds)] = {};
  std::size_t count = 0;

  const ButtonKind* const* begin() const { return kinds; }
  const ButtonKind* const* end() const { return kinds + count; }
  std::size_t size() const { return count; }
  const ButtonKind* front() const { return kinds[0]; }
  const ButtonKind* back() const { return kinds[count - 1]; }
};

struct DialogState {
  const PromptDialog* dialog;
  ButtonRow buttons;
};

ButtonRow ButtonsOf(DialogButtons set) {
  ButtonRow buttons;
  for (const ButtonKind& kind : kButtonKinds) {
    if ((set & kind.button) != 0) buttons.kinds[buttons.count++] = &kind;
  }
  if (buttons.count == 0) buttons.kinds[buttons.count++] = &kButtonKinds[2];  // never a dialog nobody can close
  return buttons;
}

text::Buffer<WORD> BuildTemplate(const PromptDialog& dialog, const ButtonRow& buttons) {
  TemplateWriter writer;
  const bool shell_font = dialog.FontName == kShellDialogFont;
  writer.Dword(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  writer.Dword(dialog.TopMost ? WS_EX_TOPMOST : 0);
  writer.Word(static_cast<WORD>(2 + buttons.size()));
  for (int i = 0; i < 4; ++i) writer.Word(0);
  writer.Word(0);  // no menu
  writer.Word(0);  // the standard dialog class
  writer.Text(dialog.DialogCaption);
  writer.Word(8);
  writer.Text(shell_font ? std::wstring_view(L"MS Shell Dlg") : std::wstring_view(dialog.FontName));
  writer.Item(SS_ICON, kIconId, kStaticClass, L"");
  writer.Item(SS_LEFT | SS_NOPREFIX, kMessageId, kStaticClass, dialog.Message);
  bool first = true;
  for (const ButtonKind* kind : buttons) {
    writer.Item((first ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP,
                static_cast<WORD>(kind->modal_result), kButtonClass, kind->caption);
    first = false;
  }
  return writer.Take();
}

RECT DialogUnits(HWND window, int left, int top, int right, int bottom) {
  RECT rect{left, top, right, bottom};
  MapDialogRect(window, &rect);
  return rect;
}

SIZE MeasureMessage(HWND window, std::wstring_view message, int max_width) {
  RECT rect{0, 0, max_width, 0};
  TEXTMETRICW metrics{};
  if (HDC dc = GetDC(window)) {
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
    // The flags a left-aligned static control draws with, so the measure fits the drawing.
    DrawTextW(dc, message.data(), static_cast<int>(message.size()), &rect,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
  }
  // A glyph can reach past its advance (Wine's Tahoma draws the final full stop beyond the
  // measured width), and the control would wrap it onto a line below its edge: one
  // average character of room keeps the last one in view.
  return {rect.right - rect.left + metrics.tmAveCharWidth, rect.bottom - rect.top};
}

void LayOut(HWND window, const DialogState& state) {
  const RECT margin = DialogUnits(window, 0, 0, 7, 7);
  const RECT button = DialogUnits(window, 0, 0, 50, 14);
  const RECT gap = DialogUnits(window, 0, 0, 4, 0);
  const RECT max_text = DialogUnits(window, 0, 0, 240, 0);
  const bool has_icon = LookOf(state.dialog->DlgType).icon != nullptr;
  const int icon_size = has_icon ? GetSystemMetrics(SM_CXICON) : 0;
  const SIZE text = MeasureMessage(window, state.dialog->Message, max_text.right);

  const int text_left = margin.right + (has_icon ? icon_size + margin.right : 0);
  const int content_height = std::max<int>(icon_size, text.cy);
  const int button_count = static_cast<int>(state.buttons.size());
  const int row_width = button_count * button.right + (button_count - 1) * gap.right;
  const int client_width = std::max<int>(text_left + text.cx + margin.right, row_width + 2 * margin.right);
  const int button_top = margin.bottom + content_height + margin.bottom;
  const int client_height = button_top + button.bottom + margin.bottom;

  MoveWindow(GetDlgItem(window, kIconId), margin.right, margin.bottom, icon_size, icon_size, FALSE);
  MoveWindow(GetDlgItem(window, kMessageId), text_left, margin.bottom + (content_height - text.cy) / 2, text.cx,
             text.cy, FALSE);
  int left = (client_width - row_width) / 2;
  for (const ButtonKind* kind : state.buttons) {
    MoveWindow(GetDlgItem(window, kind->modal_result), left, button_top, button.right, button.bottom, FALSE);
    left += button.right + gap.right;
  }

  RECT frame{0, 0, client_width, client_height};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)));
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  SetWindowPos(window, state.dialog->TopMost ? HWND_TOPMOST : nullptr, x, y, width, height,
               state.dialog->TopMost ? 0 : SWP_NOZORDER);
}

INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* state = reinterpret_cast<const DialogState*>(lparam);
      SetWindowLongPtrW(window, DWLP_USER, lparam);
      if (const wchar_t* icon = LookOf(state->dialog->DlgType).icon) {
        SendDlgItemMessageW(window, kIconId, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, icon)), 0);
      }
      LayOut(window, *state);
      SetFocus(GetDlgItem(window, state->buttons.front()->modal_result));
      return FALSE;  // focus was set here
    }
    case WM_COMMAND: {
      const auto* state = reinterpret_cast<const DialogState*>(GetWindowLongPtrW(window, DWLP_USER));
      if (state == nullptr || HIWORD(wparam) != BN_CLICKED) return FALSE;
      const int id = LOWORD(wparam);
      // Esc and the close box send IDCANCEL; without a Cancel button they press the last one.
      if (id == IDCANCEL && std::none_of(state->buttons.begin(), state->buttons.end(),
                                         [](const ButtonKind* kind) { return kind->modal_result == IDCANCEL; })) {
        EndDialog(window, state->buttons.back()->modal_result);
        return TRUE;
      }
      for (const ButtonKind* kind : state->buttons) {
        if (kind->modal_result == id) {
          EndDialog(window, id);
          return TRUE;
        }
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

int ShowModal(const PromptDialog& dialog) {
  const DialogState state{&dialog, ButtonsOf(dialog.Buttons)};
  const text::Buffer<WORD> dialog_template = BuildTemplate(dialog, state.buttons);
  MessageBeep(LookOf(dialog.DlgType).sound);
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                                 reinterpret_cast<const DLGTEMPLATE*>(dialog_template.data()),
                                                 ApplicationWindow(), DialogProcedure,
                                                 reinterpret_cast<LPARAM>(&state));
  return result > 0 ? static_cast<int>(result) : mrNone;
}

}  // namespace platform
