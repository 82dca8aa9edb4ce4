// The processes a test's child starts below it: found once they have
// started, and ended with the test, whether a test found them or not.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <vector>

#include "support/plugin_under_test.h"

namespace test_support {

inline ULONGLONG TimeValue(const FILETIME& time) {
  return static_cast<ULONGLONG>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// When the process started; zero when it is not known, or has not finished
// starting: until then Wine gives a time it has not set (later than now).
inline ULONGLONG CreationTimeOf(HANDLE process) {
  FILETIME created{}, exited, kernel, user, now;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  GetSystemTimeAsFileTime(&now);
  return TimeValue(created) <= TimeValue(now) ? TimeValue(created) : 0;
}

inline ULONGLONG CreationTimeOf(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return 0;
  ULONGLONG started = CreationTimeOf(process);
  CloseHandle(process);
  return started;
}

struct StartedChild {
  DWORD pid;
  bool named;  // a process just created has no name yet
};

// The running processes whose parent is the given one and that started after
// it (an older process may name a PID that has since passed to the parent)
// or are still starting.
inline std::vector<StartedChild> ProcessesStartedBy(DWORD parent, ULONGLONG parentStarted) {
  std::vector<StartedChild> children;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID != parent || entry.th32ProcessID == parent) continue;
    HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (child == nullptr) continue;
    bool running = WaitForSingleObject(child, 0) == WAIT_TIMEOUT;
    ULONGLONG started = CreationTimeOf(child);
    CloseHandle(child);
    if (running && (started == 0 || started >= parentStarted)) {
      children.push_back({entry.th32ProcessID, entry.szExeFile[0] != L'\0'});
    }
  }
  CloseHandle(snapshot);
  return children;
}

// The PIDs of those children once the system names their image.
inline std::vector<DWORD> ChildrenOf(DWORD parent, ULONGLONG parentStarted) {
  std::vector<DWORD> named;
  for (const StartedChild& child : ProcessesStartedBy(parent, parentStarted)) {
    if (child.named) named.push_back(child.pid);
  }
  return named;
}

// The PID of a child of the given process once one appears (a child starts
// its own child as it begins); 0 when none appears before a hang would. The
// children that count are those that started after the parent, whose own
// start is known once it has finished starting.
inline DWORD WaitForChildOf(DWORD parent) {
  const DWORD giveUp = GetTickCount() + HangMilliseconds;
  do {
    ULONGLONG parentStarted = CreationTimeOf(parent);
    if (parentStarted != 0) {
      std::vector<DWORD> children = ChildrenOf(parent, parentStarted);
      if (!children.empty()) return children.front();
    }
    Sleep(50);
  } while (static_cast<LONG>(giveUp - GetTickCount()) > 0);
  return 0;
}

// Ends the given process and every process below it, found by a test or not:
// one left running keeps ctest's output pipe open until the program's
// time-out. Each parent ends before its children are looked for, so that it
// starts no more, and each stays held until all have ended, so that no PID
// passes to another process meanwhile. One still starting is ended once it
// has started: Wine's server was seen to crash when a process was ended
// before its first thread had reached it.
inline void EndTree(DWORD root, ULONGLONG rootStarted) {
  struct Ended {
    DWORD pid;
    ULONGLONG started;
    HANDLE handle;
  };
  std::vector<Ended> ended;
  auto end = [&ended](DWORD pid, ULONGLONG started) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return;
    const DWORD giveUp = GetTickCount() + HangMilliseconds;
    while (CreationTimeOf(process) == 0 && WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
           static_cast<LONG>(giveUp - GetTickCount()) > 0) {
      Sleep(20);
    }
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 5000);
    // Read once it has ended: one that ended before it had finished starting started nothing.
    ended.push_back({pid, started != 0 ? started : CreationTimeOf(pid), process});
  };
  end(root, rootStarted);
  for (size_t next = 0; next < ended.size(); ++next) {
    if (ended[next].started == 0) continue;
    for (const StartedChild& child : ProcessesStartedBy(ended[next].pid, ended[next].started)) {
      bool seen = std::any_of(ended.begin(), ended.end(), [&child](const Ended& each) { return each.pid == child.pid; });
      if (!seen) end(child.pid, 0);
    }
  }
  for (const Ended& each : ended) CloseHandle(each.handle);
}

}  // namespace test_support
