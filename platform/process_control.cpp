// A held process's creation time, and ending a process by PID only after the
// caller has confirmed, while it holds the process open, that it is the one.
#include "platform/process_control.h"

#include "platform/entry_points.h"

namespace platform {
namespace {

constexpr DWORD TerminateAccess = SYNCHRONIZE | PROCESS_TERMINATE;
constexpr DWORD TerminationWaitMilliseconds = 1000;
constexpr DWORD StartWaitMilliseconds = 5000;

// Whether the held process has finished starting: until then Wine gives it a
// creation time it has not set yet, later than now.
bool HasFinishedStarting(HANDLE process) {
  std::optional<LONGLONG> created = CreationTimeOf(process);
  if (!created) return true;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return static_cast<ULONGLONG>(*created) <= ((static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

// Wine's server was seen to crash, and every program with it, when a process
// was ended before its first thread had reached the server; so a process
// that is still starting is ended once it has started (or has ended by
// itself), or after a few seconds.
void WaitUntilStarted(HANDLE process) {
  const DWORD giveUp = GetTickCount() + StartWaitMilliseconds;
  while (!HasFinishedStarting(process) && static_cast<LONG>(giveUp - GetTickCount()) > 0 &&
         WaitForSingleObject(process, 10) == WAIT_TIMEOUT) {
  }
}

}  // namespace

bool IsSixtyFourBitProcessSeenFromWow64(HANDLE process) {
  BOOL selfUnderWow64 = FALSE;
  BOOL targetUnderWow64 = FALSE;
  if (!platform::IsWow64Process(GetCurrentProcess(), &selfUnderWow64) || !selfUnderWow64) return false;
  return platform::IsWow64Process(process, &targetUnderWow64) && !targetUnderWow64;
}

std::optional<LONGLONG> CreationTimeOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
}

ProcessHandle OpenProcessById(DWORD access, DWORD pid) {
  ProcessHandle process(OpenProcess(access, FALSE, pid));
  if (!process) return process;
  DWORD held = ProcessIdOf(process.Get());
  if (held == 0) {
    // The handle may not be queried; one that may tells the same process's PID.
    ProcessHandle query(OpenProcess(LimitedQueryAccess, FALSE, pid));
    if (!query) query.Reset(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
    if (query) held = ProcessIdOf(query.Get());
  }
  if (held != 0 && held != pid) {
    process.Reset();
    SetLastError(ERROR_INVALID_PARAMETER);
  }
  return process;
}

ProcessHandle OpenWithQuery(DWORD pid, DWORD access) {
  ProcessHandle process = OpenProcessById(access | LimitedQueryAccess, pid);
  // The limited right is unknown before Vista; the full one may be refused.
  if (!process) process = OpenProcessById(access | PROCESS_QUERY_INFORMATION, pid);
  if (!process) process = OpenProcessById(access, pid);
  return process;
}

EndResult EndHeldProcess(DWORD pid, const HeldProcessCheck& isTheOne) {
  ProcessHandle process = OpenWithQuery(pid, TerminateAccess);
  if (!process) return EndResult{EndOutcome::NotOpened, GetLastError()};
  if (!isTheOne(process.Get())) return EndResult{EndOutcome::NotTheOne, 0};
  WaitUntilStarted(process.Get());
  if (!TerminateProcess(process.Get(), 0xFFFFFFFFu)) return EndResult{EndOutcome::NotEnded, GetLastError()};
  WaitForSingleObject(process.Get(), TerminationWaitMilliseconds);
  return EndResult{EndOutcome::Ended, 0};
}

}  // namespace platform
