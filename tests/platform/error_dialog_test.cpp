#include "error_dialog.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "application.h"
#include "unique_handle.h"

namespace {

struct SeenDialog {
  bool found = false;
  RECT window{};
  RECT message{};
  int buttons = 0;
  std::wstring button_text;
  LONG ex_style = 0;
  HWND owner = nullptr;
  std::wstring font_face;
  int message_ink = 0;    // dark pixels the message control paints
  int unclipped_ink = 0;  // dark pixels of its text drawn on one line with no bounds
};

// A white 32-bit bitmap of WIDTH x HEIGHT selected into a memory DC, for counting what is
// drawn on it.
struct Canvas {
  // The DC goes first (members go in reverse order), which lets go of the bitmap in it.
  platform::UniqueHandle<HBITMAP, &DeleteObject> bitmap;
  platform::UniqueHandle<HDC, &DeleteDC> dc{CreateCompatibleDC(nullptr)};
  int width, height;
  DWORD* pixels = nullptr;

  Canvas(int w, int h) : width(w), height(h) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap.reset(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    pixels = static_cast<DWORD*>(bits);
    SelectObject(dc.get(), bitmap.get());
    RECT all{0, 0, w, h};
    FillRect(dc.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }

  int DarkPixels() {
    GdiFlush();
    int dark = 0;
    for (int i = 0; pixels != nullptr && i < width * height; ++i) {
      const DWORD p = pixels[i];
      dark += ((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF)) < 3 * 128;
    }
    return dark;
  }
};

// What the control itself paints of its text, in the area it has.
int PaintedInk(HWND control) {
  RECT client{};
  GetClientRect(control, &client);
  Canvas canvas(client.right, client.bottom);
  SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc.get()), PRF_CLIENT | PRF_ERASEBKGND);
  return canvas.DarkPixels();
}

// The same text in the same font on one line with room to spare: all of it.
int UnclippedInk(HWND control) {
  wchar_t text[512] = {};
  const int length = GetWindowTextW(control, text, 512);
  Canvas canvas(2048, 128);
  const HGDIOBJ previous =
      SelectObject(canvas.dc.get(), reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SetBkMode(canvas.dc.get(), TRANSPARENT);
  SetTextColor(canvas.dc.get(), GetSysColor(COLOR_WINDOWTEXT));
  RECT rect{0, 0, canvas.width, canvas.height};
  DrawTextW(canvas.dc.get(), text, length, &rect, DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_TOP);
  SelectObject(canvas.dc.get(), previous);
  return canvas.DarkPixels();
}

BOOL CALLBACK TakeVisibleDialog(HWND window, LPARAM result) {
  wchar_t class_name[32] = {};
  GetClassNameW(window, class_name, 32);
  if (std::wstring(class_name) == L"#32770" && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(result) = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindDialog(DWORD thread) {
  HWND found = nullptr;
  EnumThreadWindows(thread, TakeVisibleDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Shows `dialog` on this thread while another thread reads it and then presses `key` on
// its focused control, as a user at the keyboard would.
int ShowAndPress(const platform::ErrorDialog& dialog, WPARAM key, SeenDialog& seen) {
  const DWORD thread = GetCurrentThreadId();
  std::thread user([&] {
    HWND window = nullptr;
    for (int attempt = 0; attempt < 200 && window == nullptr; ++attempt) {
      Sleep(25);
      window = FindDialog(thread);
    }
    if (window == nullptr) return;
    seen.found = true;
    GetWindowRect(window, &seen.window);
    GetWindowRect(GetDlgItem(window, 101), &seen.message);
    seen.message_ink = PaintedInk(GetDlgItem(window, 101));
    seen.unclipped_ink = UnclippedInk(GetDlgItem(window, 101));
    seen.ex_style = GetWindowLongW(window, GWL_EXSTYLE);
    seen.owner = GetWindow(window, GW_OWNER);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    seen.font_face = font.lfFaceName;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      wchar_t class_name[32] = {};
      GetClassNameW(child, class_name, 32);
      if (std::wstring(class_name) != L"Button") continue;
      ++seen.buttons;
      wchar_t text[64] = {};
      GetWindowTextW(child, text, 64);
      seen.button_text = text;
    }
    // The dialog manager turns these keys into the commands of the default and cancel buttons.
    PostMessageW(GetDlgItem(window, IDOK), WM_KEYDOWN, key, 0);
    PostMessageW(GetDlgItem(window, IDOK), WM_KEYUP, key, 0);
  });
  const int result = platform::ShowModal(dialog);
  user.join();
  return result;
}

platform::ErrorDialog ErrorDialog(const std::wstring& message) {
  platform::ErrorDialog dialog;
  dialog.TopMost = true;
  dialog.Font.name = platform::kShellDialogFont;
  dialog.DlgType = platform::DialogType::mtError;
  dialog.DialogCaption = L"Error...";
  dialog.Message = message;
  dialog.Buttons = platform::DialogButtons::mbOK;
  return dialog;
}

TEST(ErrorDialog, EnterAndEscBothPressTheOneOkButton) {
  platform::CreateApplicationWindow(GetModuleHandleW(nullptr));
  for (const WPARAM key : {VK_RETURN, VK_ESCAPE}) {
    SCOPED_TRACE(key == VK_RETURN ? "Enter" : "Esc");
    SeenDialog seen;
    EXPECT_EQ(ShowAndPress(ErrorDialog(L"Invalid file."), key, seen), platform::mrOk);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_EQ(seen.button_text, L"OK");
    EXPECT_NE(seen.ex_style & WS_EX_TOPMOST, 0);
    EXPECT_EQ(seen.owner, platform::ApplicationWindow());
    EXPECT_EQ(seen.font_face, L"MS Shell Dlg");  // what "ShellDlg" names
  }
}

// A short message is shown whole, its last character included: a control a pixel too
// narrow wraps the full stop onto a line nobody sees.
TEST(ErrorDialog, ShortMessagesAreShownWhole) {
  for (const wchar_t* message : {L"Invalid file.", L"Failed to start webbrowser."}) {
    SCOPED_TRACE(message == std::wstring(L"Invalid file.") ? "Invalid file." : "Failed to start webbrowser.");
    SeenDialog seen;
    EXPECT_EQ(ShowAndPress(ErrorDialog(message), VK_RETURN, seen), platform::mrOk);
    ASSERT_TRUE(seen.found);
    EXPECT_GT(seen.unclipped_ink, 0);
    EXPECT_EQ(seen.message_ink, seen.unclipped_ink);
  }
}

TEST(ErrorDialog, WrapsALongMessageAndStaysOnTheScreen) {
  std::wstring message;
  for (int i = 0; i < 40; ++i) message += L"The package could not be opened. ";
  SeenDialog seen;
  EXPECT_EQ(ShowAndPress(ErrorDialog(message), VK_RETURN, seen), platform::mrOk);
  ASSERT_TRUE(seen.found);
  const int line_height = 2 * GetSystemMetrics(SM_CYCAPTION);
  EXPECT_GT(seen.message.bottom - seen.message.top, line_height);  // several lines, not one
  EXPECT_GE(seen.window.left, 0);
  EXPECT_LE(seen.window.right, GetSystemMetrics(SM_CXSCREEN));
  const int centre_x = (seen.window.left + seen.window.right) / 2;
  const int centre_y = (seen.window.top + seen.window.bottom) / 2;
  EXPECT_NEAR(centre_x, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR(centre_y, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
}

}  // namespace
