#include "application.h"

namespace platform {
namespace {

constexpr wchar_t kWindowClass[] = L"LauncherApplicationWindow";
HWND application_window = nullptr;

}  // namespace

HWND CreateApplicationWindow(HINSTANCE instance) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  if (RegisterClassExW(&window_class) == 0) return nullptr;
  // A popup that is never shown: it only owns the reports, so they bring no taskbar button.
  application_window = CreateWindowExW(0, kWindowClass, L"Launcher", WS_POPUP, 0, 0, 0, 0, nullptr,
                                       nullptr, instance, nullptr);
  return application_window;
}

HWND ApplicationWindow() { return application_window; }

void ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void SetDefaultScreenCursor() { SetCursor(LoadCursorW(nullptr, IDC_ARROW)); }

}  // namespace platform
