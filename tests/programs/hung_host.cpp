// A window shaped like the host's whose thread stops answering messages: it
// builds the panels and labels, signals the named event given as its first
// argument, then, by the second argument:
//   (none)      sleeps at once without pumping;
//   stop:NAME   pumps until the named event is set, then signals the first
//               event again and sleeps without pumping;
//   hold:NAME   pumps, but a change of its enabled state or of its styles
//               holds the main window's thread inside the change until the
//               named event is set (the change has answered every message
//               before it); a second top-level window, of another thread
//               that always answers, is titled "responsive".
#include <windows.h>

#include <cstring>
#include <initializer_list>

namespace {

HWND MainWindow = nullptr;
HANDLE Release = nullptr;

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == MainWindow && Release != nullptr && (message == WM_ENABLE || message == WM_STYLECHANGING)) {
    WaitForSingleObject(Release, 60000);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND Create(const char* className, HWND parent, int x) {
  return CreateWindowExA(0, className, "hung", parent != nullptr ? WS_CHILD : WS_OVERLAPPEDWINDOW, x, 0,
                         300, 300, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// Pumps until the event is set.
void PumpUntil(HANDLE event) {
  for (;;) {
    DWORD woken = MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT);
    if (woken != WAIT_OBJECT_0 + 1) return;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
}

// The window of another thread of the process, which answers every message.
DWORD WINAPI RunResponsiveWindow(LPVOID created) {
  CreateWindowExA(0, "RavletResponsive", "responsive", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 0, 200, 100, nullptr,
                  nullptr, GetModuleHandleA(nullptr), nullptr);
  SetEvent(static_cast<HANDLE>(created));
  PumpUntil(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* mode = argc > 2 ? argv[2] : "";
  bool stop = std::strncmp(mode, "stop:", 5) == 0;
  bool hold = std::strncmp(mode, "hold:", 5) == 0;
  HANDLE event = (stop || hold) ? OpenEventA(SYNCHRONIZE, FALSE, mode + 5) : nullptr;
  if ((stop || hold) && event == nullptr) return 3;

  for (const char* name : {"TTOTAL_CMD", "TMyPanel", "RavletResponsive"}) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = name;
    RegisterClassA(&windowClass);
  }
  MainWindow = Create("TTOTAL_CMD", nullptr, 0);
  for (int panel = 0; panel < 3; ++panel) {
    HWND child = Create("TMyPanel", MainWindow, panel * 300);
    for (int label = 0; label < 3; ++label) Create("TMyPanel", child, 0);
  }
  if (hold) {
    Release = event;
    HANDLE created = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CreateThread(nullptr, 0, RunResponsiveWindow, created, 0, nullptr);
    WaitForSingleObject(created, 10000);
  }
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
  if (ready != nullptr) SetEvent(ready);
  if (stop) {
    PumpUntil(event);
    if (ready != nullptr) SetEvent(ready);
  }
  if (hold) PumpUntil(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Sleep(INFINITE);
  return 0;
}
