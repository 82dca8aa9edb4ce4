// A window shaped like the host's whose thread stops answering messages: it
// builds the panels and labels, signals the named event given as its
// argument, then sleeps without pumping.
#include <windows.h>

#include <initializer_list>

namespace {
HWND Create(const char* className, HWND parent, int x) {
  return CreateWindowExA(0, className, "hung", parent != nullptr ? WS_CHILD : WS_OVERLAPPEDWINDOW, x, 0,
                         300, 300, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  for (const char* name : {"TTOTAL_CMD", "TMyPanel"}) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = name;
    RegisterClassA(&windowClass);
  }
  HWND main = Create("TTOTAL_CMD", nullptr, 0);
  for (int panel = 0; panel < 3; ++panel) {
    HWND child = Create("TMyPanel", main, panel * 300);
    for (int label = 0; label < 3; ++label) Create("TMyPanel", child, 0);
  }
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
  if (ready != nullptr) SetEvent(ready);
  Sleep(INFINITE);
  return 0;
}
