// Shows one window titled in Cyrillic, CJK and a character beyond the BMP,
// and waits until it is ended, or for the given number of milliseconds.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  DWORD milliseconds = argc > 1 ? static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)) : 60000;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"RavletUnicodeWindow";
  RegisterClassW(&windowClass);
  // "Окно 日本語 😀"
  CreateWindowExW(0, windowClass.lpszClassName, L"\u041E\u043A\u043D\u043E \u65E5\u672C\u8A9E \U0001F600",
                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 320, 200, nullptr, nullptr,
                  windowClass.hInstance, nullptr);
  SetTimer(nullptr, 0, milliseconds, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    DispatchMessageW(&message);
  }
  return 0;
}
