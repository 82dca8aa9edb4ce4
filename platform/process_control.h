// What every caller asks of a process it holds open: when it started (the
// identity check by time), and its end by PID (the delete on either back-end
// and the typed commands).
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

#include "platform/handles.h"

namespace platform {

// Asked while the process is held open, so that its PID cannot pass to
// another process between the answer and what follows.
using HeldProcessCheck = std::function<bool(HANDLE process)>;

enum class EndOutcome {
  Ended,
  NotOpened,  // the system did not open it (error says why)
  NotTheOne,  // isTheOne refused it
  NotEnded,   // the system refused to end it (error says why)
};
struct EndResult {
  EndOutcome outcome;
  DWORD error;  // the system's error code of a failure, else 0
};

// PROCESS_QUERY_LIMITED_INFORMATION, which older headers lack: the right to
// ask a process its times, image path and PID.
constexpr DWORD LimitedQueryAccess = 0x1000;

// Whether this is a 32-bit process under WOW64 looking at a 64-bit process,
// whose memory it cannot read.
bool IsSixtyFourBitProcessSeenFromWow64(HANDLE process);

// When the held process started, in FILETIME units; none where the handle
// may not query it or the system cannot tell.
std::optional<LONGLONG> CreationTimeOf(HANDLE process);

// Opens the process that has exactly this PID. The system also opens a
// process for a PID that differs from its own only in the two low bits; such
// a handle is closed again and the call fails as for a PID that no process
// has (ERROR_INVALID_PARAMETER). Where the system cannot tell a handle's PID,
// the handle is kept.
ProcessHandle OpenProcessById(DWORD access, DWORD pid);

// Opens the process with access and the right to query it (its times), or
// with access alone where the system refuses the second; by exact PID, as
// OpenProcessById.
ProcessHandle OpenWithQuery(DWORD pid, DWORD access);

// Opens the process for termination, asks isTheOne, ends it and gives it up
// to a second to go: whether it went in time is not examined, for a slow
// process ends by itself. A process still starting is ended once it has
// started (Wine's server does not bear an end before), within a few seconds.
EndResult EndHeldProcess(DWORD pid, const HeldProcessCheck& isTheOne);

}  // namespace platform
