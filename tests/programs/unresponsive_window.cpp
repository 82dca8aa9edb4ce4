// Shows one visible window titled with its first argument, answers its
// messages for the given number of milliseconds, then stops reading its queue
// (a sleep of a minute). With a negative time it goes on answering for a minute.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

int main() {
  int argumentCount = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &argumentCount);
  std::wstring title = argumentCount > 1 ? arguments[1] : L"Unresponsive";
  long answering = argumentCount > 2 ? std::wcstol(arguments[2], nullptr, 10) : 500;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"RavletUnresponsiveWindow";
  RegisterClassW(&windowClass);
  CreateWindowExW(0, windowClass.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 320,
                  200, nullptr, nullptr, windowClass.hInstance, nullptr);
  DWORD start = GetTickCount();
  DWORD limit = answering < 0 ? 60000 : static_cast<DWORD>(answering);
  MSG message;
  while (GetTickCount() - start < limit) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  if (answering >= 0) Sleep(60000);
  return 0;
}
