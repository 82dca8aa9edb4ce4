// The windows of a child process, as the system shows them.
#pragma once

#include <windows.h>

namespace test_support {

namespace detail {
struct ProcessWindowSearch {
  DWORD pid;
  HWND found;
};
inline BOOL CALLBACK MatchProcessWindow(HWND window, LPARAM parameter) {
  auto search = reinterpret_cast<ProcessWindowSearch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->pid || !IsWindowVisible(window)) return TRUE;
  search->found = window;
  return FALSE;
}
}  // namespace detail

// The first visible top-level window of a process; null when it has none.
inline HWND FirstVisibleWindowOf(DWORD pid) {
  detail::ProcessWindowSearch search{pid, nullptr};
  EnumWindows(detail::MatchProcessWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace test_support
