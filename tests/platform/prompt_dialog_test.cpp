#include "prompt_dialog.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "application.h"

namespace {

struct SeenDialog {
  bool found = false;
  RECT window{};
  RECT message{};
  int buttons = 0;
  std::wstring button_text;
  LONG ex_style = 0;
  HWND owner = nullptr;
  SIZE message_client{};  // the message control's client size
  SIZE wrapped{};         // the message as drawn in that width
  int line_height = 0;
};

// How the control's text comes out when drawn, wrapped, in its own client width and font:
// cx is the width of its widest line, cy the height of all its lines.
SIZE WrappedExtent(HWND control, int width) {
  wchar_t text[512] = {};
  const int length = GetWindowTextW(control, text, 512);
  RECT rect{0, 0, width, 0};
  if (HDC dc = GetDC(control)) {
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    DrawTextW(dc, text, length, &rect, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
  }
  return {rect.right - rect.left, rect.bottom - rect.top};
}

int LineHeight(HWND control) {
  TEXTMETRICW metrics{};
  if (HDC dc = GetDC(control)) {
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
  }
  return metrics.tmHeight;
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
int ShowAndPress(const platform::PromptDialog& dialog, WPARAM key, SeenDialog& seen) {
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
    RECT client{};
    GetClientRect(GetDlgItem(window, 101), &client);
    seen.message_client = {client.right - client.left, client.bottom - client.top};
    seen.wrapped = WrappedExtent(GetDlgItem(window, 101), seen.message_client.cx);
    seen.line_height = LineHeight(GetDlgItem(window, 101));
    seen.ex_style = GetWindowLongW(window, GWL_EXSTYLE);
    seen.owner = GetWindow(window, GW_OWNER);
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

platform::PromptDialog ErrorDialog(const std::wstring& message) {
  platform::PromptDialog dialog;
  dialog.TopMost = true;
  dialog.DlgType = platform::DialogType::mtError;
  dialog.DialogCaption = L"Error...";
  dialog.Message = message;
  dialog.Buttons = platform::mbOK;
  return dialog;
}

TEST(PromptDialog, EnterAndEscBothPressTheOneOkButton) {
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
  }
}

// A short message stays on one line, its last character included: a control a pixel too
// narrow would wrap the full stop onto a line nobody sees.
TEST(PromptDialog, ShortMessagesFitOnOneLine) {
  for (const wchar_t* message : {L"Invalid file.", L"Failed to start webbrowser."}) {
    SCOPED_TRACE(message == std::wstring(L"Invalid file.") ? "Invalid file." : "Failed to start webbrowser.");
    SeenDialog seen;
    EXPECT_EQ(ShowAndPress(ErrorDialog(message), VK_RETURN, seen), platform::mrOk);
    ASSERT_TRUE(seen.found);
    EXPECT_GT(seen.line_height, 0);
    EXPECT_EQ(seen.wrapped.cy, seen.line_height);               // one line
    EXPECT_GE(seen.message_client.cy, seen.wrapped.cy);          // and all of it shown
  }
}

TEST(PromptDialog, WrapsALongMessageAndStaysOnTheScreen) {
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
