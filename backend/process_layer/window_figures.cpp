// The one walk over the top-level windows that gives each process its hung
// flag and main window title, without sending a message.
#include "backend/process_layer/window_figures.h"

#include <exception>
#include <vector>

#include "platform/entry_points.h"

namespace windows {
namespace {

// A title longer than this is cut; a column shows far less.
constexpr int TitleCapacity = 1024;

struct Collected {
  std::vector<HWND> windows;
  std::exception_ptr failure;
};

// Nothing unwinds through the window manager: a failure stops the walk and is
// raised again after it.
BOOL CALLBACK CollectWindow(HWND window, LPARAM parameter) {
  auto collected = reinterpret_cast<Collected*>(parameter);
  try {
    collected->windows.push_back(window);
    return TRUE;
  } catch (...) {
    collected->failure = std::current_exception();
    return FALSE;
  }
}

}  // namespace

WindowFigures TakeWindowFigures() {
  WindowFigures figures;
  Collected collected;
  collected.windows.reserve(512);
  EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&collected));
  if (collected.failure) std::rethrow_exception(collected.failure);

  platform::IsHungAppWindowProc isHung = platform::FindIsHungAppWindow();
  platform::InternalGetWindowTextProc internalText = platform::FindInternalGetWindowText();
  WCHAR title[TitleCapacity];
  // The walk's order is the Z order, front to back.
  for (HWND window : collected.windows) {
    if (!IsWindowVisible(window)) continue;
    DWORD pid = 0;
    if (GetWindowThreadProcessId(window, &pid) == 0) continue;
    ProcessWindowFigures& process = figures.byPid[pid];
    if (!process.hasHungWindow && isHung != nullptr && isHung(window)) process.hasHungWindow = true;
    if (!process.mainWindowTitle.empty() || GetWindow(window, GW_OWNER) != nullptr) continue;
    // Another process's window answers GetWindowTextW from the kept title
    // too, without a message; only where the system lacks the internal call,
    // and never for this process's windows, which it would send one.
    int length = 0;
    if (internalText != nullptr) {
      length = internalText(window, title, TitleCapacity);
    } else if (pid != GetCurrentProcessId()) {
      length = GetWindowTextW(window, title, TitleCapacity);
    }
    if (length > 0 && length < TitleCapacity) process.mainWindowTitle.assign(title, static_cast<size_t>(length));
  }
  return figures;
}

}  // namespace windows
