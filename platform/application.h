// The launcher's one hidden top-level window, which owns every report; message dispatch;
// the screen cursor.
#pragma once

#include <windows.h>

namespace platform {

// Creates the hidden application window; call once at start-up. It lasts as long as the
// process, so nothing owns it. Returns null on failure, in which case reports are shown
// without an owner.
HWND CreateApplicationWindow(HINSTANCE instance);
HWND ApplicationWindow();

// Dispatches every message already waiting in this thread's queue, without waiting for new
// ones. A WM_QUIT ends the dispatch and is posted again so a later loop still sees it.
void ProcessMessages();

// Sets the screen cursor to the default arrow.
void SetDefaultScreenCursor();

}  // namespace platform
