#include "error_dialog.h"

#include <windows.h>

#include <string_view>
#include <utility>

#include "application.h"
#include "dialog_layout.h"
#include "unique_handle.h"

namespace platform {
namespace {

// The dialog's controls; the button's id is IDOK, which Enter also sends.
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

text::Buffer<WORD> BuildTemplate(const ErrorDialog& dialog) {
  TemplateWriter writer;
  writer.Dword(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  writer.Dword(dialog.TopMost ? WS_EX_TOPMOST : 0);
  writer.Word(3);  // the icon, the message and OK
  for (int i = 0; i < 4; ++i) writer.Word(0);
  writer.Word(0);  // no menu
  writer.Word(0);  // the standard dialog class
  writer.Text(dialog.DialogCaption);
  writer.Word(8);
  const std::wstring_view font = dialog.Font.name;
  writer.Text(font == kShellDialogFont ? std::wstring_view(L"MS Shell Dlg") : font);
  writer.Item(SS_ICON, kIconId, kStaticClass, L"");
  writer.Item(SS_LEFT | SS_NOPREFIX, kMessageId, kStaticClass, dialog.Message);
  writer.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, kButtonClass, L"OK");
  return writer.Take();
}

DialogMeasures Measure(HWND window, std::wstring_view message) {
  DialogMeasures measures;
  RECT units{0, 0, 4, 8};
  MapDialogRect(window, &units);
  measures.base_units = {units.right, units.bottom};

  RECT text{0, 0, MessageWrapWidth(measures.base_units), 0};
  TEXTMETRICW metrics{};
  const UniqueHandle<HDC, &DeleteDC> dc(CreateCompatibleDC(nullptr));
  SelectObject(dc.get(), reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
  // The flags a left-aligned static control draws with, so the measure fits the drawing.
  DrawTextW(dc.get(), message.data(), static_cast<int>(message.size()), &text,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  GetTextMetricsW(dc.get(), &metrics);
  measures.message = {text.right - text.left, text.bottom - text.top};
  measures.average_char_width = metrics.tmAveCharWidth;

  measures.icon = {GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)));
  measures.frame = {-frame.left, -frame.top, frame.right, frame.bottom};
  measures.screen = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return measures;
}

void Place(HWND control, const Box& box) { MoveWindow(control, box.left, box.top, box.width, box.height, FALSE); }

void LayOut(HWND window, const ErrorDialog& dialog) {
  const DialogLayout layout = LayOutDialog(Measure(window, dialog.Message));
  Place(GetDlgItem(window, kIconId), layout.icon);
  Place(GetDlgItem(window, kMessageId), layout.message);
  Place(GetDlgItem(window, IDOK), layout.button);
  const Box& place = layout.window;
  SetWindowPos(window, dialog.TopMost ? HWND_TOPMOST : nullptr, place.left, place.top, place.width, place.height,
               dialog.TopMost ? 0 : SWP_NOZORDER);
}

INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      SendDlgItemMessageW(window, kIconId, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_HAND)), 0);
      LayOut(window, *reinterpret_cast<const ErrorDialog*>(lparam));
      SetFocus(GetDlgItem(window, IDOK));
      return FALSE;  // focus was set here
    case WM_COMMAND:
      // Esc and the close box send IDCANCEL: with OK the only choice, they press it.
      if (HIWORD(wparam) == BN_CLICKED && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
        EndDialog(window, mrOk);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

int ShowModal(const ErrorDialog& dialog) {
  const text::Buffer<WORD> dialog_template = BuildTemplate(dialog);
  MessageBeep(MB_ICONHAND);
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                                 reinterpret_cast<const DLGTEMPLATE*>(dialog_template.data()),
                                                 ApplicationWindow(), DialogProcedure,
                                                 reinterpret_cast<LPARAM>(&dialog));
  return result == mrOk ? mrOk : kNotShown;
}

}  // namespace platform
