// What the top-level windows tell of each process: whether one of its visible
// windows stopped answering, and the title of its main window. Taken in one
// walk over the top-level windows, without a message to any of them.
#pragma once

#include <windows.h>

#include <string>
#include <unordered_map>

namespace windows {

struct ProcessWindowFigures {
  bool hasHungWindow = false;  // a visible top-level window is hung
  // The first visible, unowned top-level window with a title, in Z order.
  std::wstring mainWindowTitle;
};

struct WindowFigures {
  std::unordered_map<DWORD, ProcessWindowFigures> byPid;
  // The figures of a PID; null when it has no visible top-level window.
  const ProcessWindowFigures* Find(DWORD pid) const {
    auto found = byPid.find(pid);
    return found == byPid.end() ? nullptr : &found->second;
  }
};

// One walk over the desktop's top-level windows, front to back.
WindowFigures TakeWindowFigures();

}  // namespace windows
