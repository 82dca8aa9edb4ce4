// Takes a screenshot of the window inspector: it loads the plugin, creates a
// few windows of its own, opens the inspector on itself through "open",
// expands and selects its main window, and saves the dialog as a PNG file.
//
//   inspector_screenshot.exe <module> <output.png>
#include <windows.h>
#include <commctrl.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr char DemoWindowClass[] = "InspectorScreenshotWindow";
constexpr DWORD WaitMilliseconds = 15000;

using ExecuteFileProc = int(WINAPI*)(HWND, char*, char*);

// A failed call gives an empty string, which matches no class. Names longer than 63 characters
// come back cut.
std::string ClassOf(HWND window) {
  char name[64];
  int length = GetClassNameA(window, name, sizeof(name));
  return std::string(name, length > 0 ? length : 0);
}

// "#32770" is the system's class for dialogs, so control 101, the tree used later, tells the
// inspector from other dialogs. A dialog not yet shown does not match, and the caller tries again.
BOOL CALLBACK MatchInspector(HWND window, LPARAM found) {
  if (IsWindowVisible(window) && ClassOf(window) == "#32770" && GetDlgItem(window, 101) != nullptr) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindInspector(DWORD thread) {
  HWND found = nullptr;
  EnumThreadWindows(thread, MatchInspector, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Looks only at the given item and its later siblings, not at children; started at the root, it
// covers the top level. The text must match exactly. The control writes into this function's
// buffer, which works because the dialog lives in this process.
HTREEITEM FindItem(HWND tree, HTREEITEM item, const char* text) {
  for (; item != nullptr; item = TreeView_GetNextSibling(tree, item)) {
    char buffer[256] = {};
    TVITEMA query{};
    query.mask = TVIF_TEXT;
    query.hItem = item;
    query.pszText = buffer;
    query.cchTextMax = sizeof(buffer);
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&query));
    if (std::string(buffer) == text) return item;
  }
  return nullptr;
}

// Must run on the main thread before "open". main() has no message loop of its own, so messages
// for these windows are handled only while executeFile runs.
void CreateDemoWindows() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  // A system colour used as a class brush is passed as its index plus one.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = DemoWindowClass;
  RegisterClassA(&windowClass);
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // The driver looks for this exact title in the tree, so the two texts must change together.
  HWND main = CreateWindowExA(0, DemoWindowClass, "Quarterly report - Notes", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                              10, 10, 360, 240, nullptr, nullptr, instance, nullptr);
  CreateWindowExA(WS_EX_CLIENTEDGE, "Edit", "Sales rose in every region.", WS_CHILD | WS_VISIBLE | ES_MULTILINE,
                  8, 8, 330, 150, main, nullptr, instance, nullptr);
  CreateWindowExA(0, "Button", "Save", WS_CHILD | WS_VISIBLE, 8, 166, 80, 24, main, nullptr, instance, nullptr);
  CreateWindowExA(0, "Button", "Print", WS_CHILD | WS_VISIBLE, 96, 166, 80, 24, main, nullptr, instance, nullptr);
  HWND status = CreateWindowExA(0, DemoWindowClass, "", WS_CHILD | WS_VISIBLE, 184, 166, 150, 24, main, nullptr,
                                instance, nullptr);
  // A child of a child, which gives the tree one more level.
  CreateWindowExA(0, "Static", "Saved", WS_CHILD | WS_VISIBLE, 0, 0, 150, 24, status, nullptr, instance, nullptr);
  // With WS_POPUP the main window becomes its owner, not its parent. It lacks WS_VISIBLE and so
  // stays hidden.
  CreateWindowExA(WS_EX_TOOLWINDOW, DemoWindowClass, "Find", WS_POPUP | WS_CAPTION | WS_SYSMENU, 40, 40, 200, 80,
                  main, nullptr, instance, nullptr);
  CreateWindowExA(0, DemoWindowClass, "Printing in progress", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 380, 10,
                  220, 80, nullptr, nullptr, instance, nullptr);
}

// Saves the screen's pixels under the window as a PNG file.
bool SaveWindowImage(HWND window, const std::wstring& path) {
  RECT bounds{};
  GetWindowRect(window, &bounds);
  int width = bounds.right - bounds.left;
  int height = bounds.bottom - bounds.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // Made from the screen's DC: a new memory DC holds a monochrome bitmap, and one compatible with
  // it would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  // Copies what the screen shows, so a window lying over the dialog would be in the picture too.
  BitBlt(memory, 0, 0, width, height, screen, bounds.left, bounds.top, SRCCOPY);
  // The bitmap must be out of the DC before GDI+ reads it.
  SelectObject(memory, previous);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  bool saved = false;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) {
    {
      // The PNG encoder of GDI+.
      const CLSID png = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
      // The inner scope destroys the image before GdiplusShutdown, as GDI+ requires, and before
      // the bitmap under it is deleted.
      Gdiplus::Bitmap image(bitmap, nullptr);
      saved = image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
    }
    Gdiplus::GdiplusShutdown(token);
  }
  DeleteObject(bitmap);
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: inspector_screenshot <module> <output.png>\n");
    return 2;
  }
  HMODULE module = LoadLibraryA(argv[1]);
  auto executeFile = module != nullptr ? reinterpret_cast<ExecuteFileProc>(reinterpret_cast<void*>(
                                             GetProcAddress(module, "FsExecuteFile")))
                                       : nullptr;
  if (executeFile == nullptr) {
    std::fprintf(stderr, "inspector_screenshot: cannot load %s\n", argv[1]);
    return 1;
  }
  std::wstring output(argv[2], argv[2] + std::char_traits<char>::length(argv[2]));
  CreateDemoWindows();

  // Written by the driver and read here only after join, so it needs no lock.
  bool saved = false;
  // Taken outside the lambda, where the same call would give the driver's own ID.
  DWORD mainThread = GetCurrentThreadId();
  // executeFile keeps the main thread busy while the dialog is open, so a second thread has to
  // find, photograph and close it.
  std::thread driver([&] {
    HWND dialog = nullptr;
    // Counts the sleeps, not real time: 15000 / 50 gives at most 300 tries.
    for (DWORD waited = 0; dialog == nullptr && waited < WaitMilliseconds; waited += 50) {
      Sleep(50);
      dialog = FindInspector(mainThread);
    }
    if (dialog == nullptr) {
      std::fprintf(stderr, "inspector_screenshot: the inspector did not open\n");
      // Ends the whole process, since the main thread may still be inside executeFile and never
      // reach join.
      ExitProcess(1);
    }
    HWND tree = GetDlgItem(dialog, 101);
    HTREEITEM item = FindItem(tree, TreeView_GetRoot(tree), "Quarterly report - Notes");
    if (item != nullptr) {
      TreeView_SelectItem(tree, item);
      // The plus key of the number pad expands the selected item, so the selection must come
      // first.
      SendMessageA(tree, WM_KEYDOWN, VK_ADD, 1);
    }
    // Asks the dialog to move the focus itself, because SetFocus works only for windows of the
    // calling thread's own queue.
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tree), TRUE);
    Sleep(1500);  // the dialog paints on its own thread
    saved = SaveWindowImage(dialog, output);
    // Posted, not sent, so the driver does not wait for the dialog to close.
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  char name[64];
  // The PID is written as eight hexadecimal digits: 4660 gives
  // "\inspector_screenshot.exe.00001234".
  std::snprintf(name, sizeof(name), "\\inspector_screenshot.exe.%08lX", GetCurrentProcessId());
  char verb[] = "open";
  executeFile(nullptr, name, verb);
  driver.join();
  if (!saved) {
    std::fprintf(stderr, "inspector_screenshot: no image written to %s\n", argv[2]);
    return 1;
  }
  return 0;
}
