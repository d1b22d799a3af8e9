// What a run of the launcher asks of the system, and nothing else: a hidden window with the
// tool-window style, its own file opened and its last bytes read, the registered browser
// read from the registry, the Program Files folder looked up, the browser started on the
// start page, the waiting messages dispatched. The launcher's whole run is measured
// against this one.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.hInstance = instance;
  window_class.lpszClassName = "BaselineRun";
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, "BaselineRun", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  ShowWindow(window, SW_HIDE);
  SetWindowLongA(window, GWL_EXSTYLE, GetWindowLongA(window, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);

  char path[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH + 1);
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  LARGE_INTEGER tail{};
  tail.QuadPart = size.QuadPart > 512 ? size.QuadPart - 512 : 0;
  SetFilePointerEx(file, tail, nullptr, FILE_BEGIN);
  char bytes[512];
  DWORD got = 0;
  ReadFile(file, bytes, sizeof bytes, &got, nullptr);
  CloseHandle(file);

  char browser[1025] = {};
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{0002DF01-0000-0000-C000-000000000046}\\LocalServer32", 0,
                    KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD length = sizeof browser - 1;
    RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(browser), &length);
    RegCloseKey(key);
  }
  LPITEMIDLIST items = nullptr;
  char program_files[MAX_PATH + 1] = {};
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_PROGRAM_FILES, &items))) {
    SHGetPathFromIDListA(items, program_files);
    ILFree(items);
  }
  ShellExecuteA(nullptr, nullptr, browser, "C:\\package\\start.html", nullptr, SW_SHOWNORMAL);

  // The launcher's report measures its text with the dialog font, so it links GDI too.
  GetStockObject(DEFAULT_GUI_FONT);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  DestroyWindow(window);
  return 0;
}
