// Prints where a window is, for pictures of it: WIDTHxHEIGHT+X+Y in screen pixels, of the
// biggest visible top-level window titled TITLE on the Wine desktop DESKTOP; nothing when
// there is none (yet). Asked from inside Wine, because Wine versions differ in whether a
// window in a virtual desktop is an X window of its own.
//
//   window_place DESKTOP TITLE
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Search {
  const wchar_t* title;
  RECT best{};
  long best_area = 0;
};

BOOL CALLBACK Consider(HWND window, LPARAM context) {
  Search& search = *reinterpret_cast<Search*>(context);
  if (!IsWindowVisible(window)) return TRUE;
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  if (std::wstring(title) != search.title) return TRUE;
  RECT place{};
  if (!GetWindowRect(window, &place)) return TRUE;
  const long area = (place.right - place.left) * (place.bottom - place.top);
  if (area > search.best_area) {
    search.best_area = area;
    search.best = place;
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: window_place DESKTOP TITLE\n", stderr);
    return 2;
  }
  HDESK desktop = OpenDesktopW(argv[1], 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE);
  if (desktop == nullptr) return 1;
  // Visibility is judged against the desktop of the asking thread: move onto that one first.
  Search search{argv[2]};
  if (SetThreadDesktop(desktop)) EnumWindows(Consider, reinterpret_cast<LPARAM>(&search));
  CloseDesktop(desktop);
  if (search.best_area <= 1) return 1;
  std::printf("%ldx%ld+%ld+%ld\n", search.best.right - search.best.left, search.best.bottom - search.best.top,
              search.best.left, search.best.top);
  return 0;
}
