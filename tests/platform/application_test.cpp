/*
 * Runs the message pump and the application window against the real Win32 queue of the test's
 * thread. The pump tests post WM_APP to an unshown window whose procedure counts arrivals in one
 * global, and compare that count after each pump.
 */
#include "application.h"

#include <gtest/gtest.h>

#include "unique_handle.h"

namespace {

// Outlives each test, so a test that reads it sets it to zero first.
int dispatched = 0;

LRESULT CALLBACK CountingProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_APP) {
    ++dispatched;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

using Window = platform::UniqueHandle<HWND, &DestroyWindow>;

// A second call in one process cannot register the name again, but the class from the first call
// still serves CreateWindowExW.
Window CountingWindow() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = CountingProcedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"CountingWindow";
  RegisterClassW(&window_class);
  return Window(CreateWindowExW(0, L"CountingWindow", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr));
}

TEST(ProcessMessages, DispatchesWhatIsWaitingAndReturnsWithoutWaiting) {
  const Window window = CountingWindow();
  ASSERT_TRUE(window);
  dispatched = 0;
  for (int i = 0; i < 3; ++i) PostMessageW(window.get(), WM_APP, 0, 0);
  platform::ProcessMessages();
  EXPECT_EQ(dispatched, 3);
  platform::ProcessMessages();  // an empty queue returns at once
  EXPECT_EQ(dispatched, 3);
}

TEST(ProcessMessages, StopsAtQuitAndLeavesItForTheNextLoop) {
  const Window window = CountingWindow();
  ASSERT_TRUE(window);
  dispatched = 0;
  PostQuitMessage(7);
  PostMessageW(window.get(), WM_APP, 0, 0);
  platform::ProcessMessages();
  EXPECT_EQ(dispatched, 1);  // the quit comes only once the queue is otherwise empty
  MSG message;
  // The quit must still be there with its exit code, 7; removing it also keeps it from ending a
  // later loop on this thread.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 7u);
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

TEST(ApplicationWindow, IsAHiddenTopLevelWindow) {
  const HWND window = platform::CreateApplicationWindow(GetModuleHandleW(nullptr));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(platform::ApplicationWindow(), window);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(GetParent(window), nullptr);
  // GetParent gives null for an owned overlapped window too, so the owner is asked for separately.
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
}

}  // namespace
