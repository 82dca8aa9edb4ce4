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

// The text the window shows.
inline std::wstring ProgressText(HWND window) {
  HWND text = FindWindowExW(window, nullptr, L"STATIC", nullptr);
  WCHAR shown[1024] = {};
  if (text != nullptr) GetWindowTextW(text, shown, 1024);
  return shown;
}

// Presses Cancel as a user would, and waits until the window has heard it
// (the button goes grey).
inline void PressProgressCancel(HWND window) {
  HWND cancel = FindWindowExW(window, nullptr, L"BUTTON", L"Cancel");
  if (cancel == nullptr) {
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  PostMessageW(cancel, BM_CLICK, 0, 0);
  for (int wait = 0; wait < 200 && IsWindowEnabled(cancel); ++wait) Sleep(25);
}

}  // namespace test_support
