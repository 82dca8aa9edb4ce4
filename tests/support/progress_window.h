// Finds the progress window of a long typed command in the test's own
// process: other test programs that run beside it show windows of the same
// class.
#pragma once

#include <windows.h>

#include <string>

#include "support/plugin_under_test.h"

namespace test_support {

constexpr wchar_t ProgressWindowClassName[] = L"RavletCommandProgress";

namespace detail {
inline BOOL CALLBACK MatchShownProgressWindow(HWND window, LPARAM parameter) {
  WCHAR name[64] = {};
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(window) || GetClassNameW(window, name, 64) == 0 ||
      std::wstring(name) != ProgressWindowClassName) {
    return TRUE;
  }
  *reinterpret_cast<HWND*>(parameter) = window;
  return FALSE;
}
}  // namespace detail

// The progress window of this process once it shows, or null.
inline HWND ShownProgressWindow() {
  HWND found = nullptr;
  EnumWindows(detail::MatchShownProgressWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Waits until the progress window shows; null when it never came.
inline HWND AwaitProgressWindow() {
  HWND window = nullptr;
  const DWORD giveUp = GetTickCount() + HangMilliseconds;
  while (window == nullptr && static_cast<LONG>(giveUp - GetTickCount()) > 0) {
    window = ShownProgressWindow();
    if (window == nullptr) Sleep(50);
  }
  return window;
}

}  // namespace test_support
