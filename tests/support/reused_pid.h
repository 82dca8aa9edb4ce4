// A process that got the PID of an ended one again, for the tests of a name
// whose PID passed to a younger process.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "support/plugin_under_test.h"

namespace test_support {

namespace detail {
inline DWORD WINAPI ReturnAtOnce(LPVOID) { return 0; }

// Takes an identifier from the system's table with a thread that ends at
// once and gives it back; the identifier, 0 when no thread started.
inline DWORD TakeAndGiveBackAnIdentifier() {
  DWORD tid = 0;
  HANDLE thread = CreateThread(nullptr, 0, ReturnAtOnce, nullptr, 0, &tid);
  if (thread == nullptr) return 0;
  WaitForSingleObject(thread, HangMilliseconds);
  CloseHandle(thread);
  return tid;
}
}  // namespace detail

// A test program started again under the PID of an ended process, whose
// main thread had the identifier freedJustBefore (freed with it, just before
// the PID). Wine takes process and thread identifiers from one table and
// gives freed ones again in the order they were freed, once enough are free:
// threads of the test take and give back identifiers quickly, and the
// program is started right after a thread took the one freed just before the
// PID. Null when the PID does not come back before a hang would.
inline std::unique_ptr<ChildProcess> ProgramWithThePidOf(const char* program, DWORD pid, DWORD freedJustBefore) {
  DWORD before = freedJustBefore;
  DWORD last = 0;
  const DWORD giveUp = GetTickCount() + HangMilliseconds;
  for (int taken = 0; taken < 100000 && static_cast<LONG>(giveUp - GetTickCount()) > 0; ++taken) {
    if (last == before) {
      auto next = std::make_unique<ChildProcess>(program);
      if (next->Started() && next->Pid() == pid) return next;
      last = 0;  // another process took it first: it comes round again once freed
      continue;
    }
    DWORD tid = detail::TakeAndGiveBackAnIdentifier();
    // A thread took the PID: it is freed again right behind the one taken before.
    if (tid == pid) before = last;
    last = tid;
  }
  return nullptr;
}

}  // namespace test_support
