// Run once when the Wine session starts: asking for the desktop window makes Wine start
// the desktop process if there is none, and returns once it is ready. Started here, with
// no pipes to inherit, it does not become a child of the first test that shows a window.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return GetDesktopWindow() != nullptr ? 0 : 1; }
