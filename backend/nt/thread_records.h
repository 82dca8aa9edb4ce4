// The kernel's thread records (SYSTEM_THREAD_INFORMATION) that follow each
// process record of the system process list, with native field types, and
// what they say of a process's suspension.
#pragma once

#include <windows.h>

#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/handles.h"

#include "backend/nt/system_process_list.h"

namespace nt {

struct SystemThreadInformation {
  LARGE_INTEGER KernelTime;
  LARGE_INTEGER UserTime;
  LARGE_INTEGER CreateTime;
  ULONG WaitTime;
  ULONG_PTR StartAddress;
  ULONG_PTR UniqueProcess;  // the CLIENT_ID's two handles
  ULONG_PTR UniqueThread;
  LONG Priority;
  LONG BasePriority;
  ULONG ContextSwitches;
  ULONG ThreadState;
  ULONG WaitReason;
};
struct SystemThreadOffsets {
  size_t uniqueThread, threadState, waitReason, recordSize;
};
#if defined(_WIN64)
constexpr SystemThreadOffsets ThreadLayoutOffsets{48, 68, 72, 80};
#else
constexpr SystemThreadOffsets ThreadLayoutOffsets{36, 52, 56, 64};
#endif
static_assert(offsetof(SystemThreadInformation, UniqueThread) == ThreadLayoutOffsets.uniqueThread);
static_assert(offsetof(SystemThreadInformation, ThreadState) == ThreadLayoutOffsets.threadState);
static_assert(offsetof(SystemThreadInformation, WaitReason) == ThreadLayoutOffsets.waitReason);
static_assert(sizeof(SystemThreadInformation) == ThreadLayoutOffsets.recordSize);

constexpr ULONG ThreadStateWaiting = 5;
constexpr ULONG WaitReasonSuspended = 5;

enum class KernelSuspension { Suspended, NotSuspended, NotFilled };

// What a process record's thread records say: every thread Waiting for the
// reason Suspended, or not; NotFilled where the system leaves every state
// and reason 0 (Wine does), or where the records do not fit in
// recordBytes, the bytes that belong to the process's record. The threads'
// identifiers are appended to threadIds when they fit.
KernelSuspension ReadThreadRecords(const SystemProcessInformation& record, size_t recordBytes,
                                   std::vector<DWORD>& threadIds);

constexpr ULONG ThreadSuspendCountClass = 35;

// Whether every one of a process's threads has a suspend count above 0
// (NtQueryInformationThread, class 35), asked through handles kept from one
// listing to the next, so that a refresh asks each thread once instead of
// opening and closing it too. A handle is kept for its thread's identifier
// and the owning process (PID and creation time), so an identifier that
// passed to a thread of another process is opened afresh.
class HeldThreads {
 public:
  // False for no threads, or when one cannot be asked; the first thread
  // that runs ends the question, so most processes need one.
  bool AllSuspended(DWORD ownerPid, LONGLONG ownerCreateTime, const DWORD* threadIds, size_t count);
  // Closes every handle whose thread is not among these identifiers.
  void KeepOnly(const DWORD* threadIds, size_t count);
  void Forget() { held_.clear(); }

 private:
  struct Held {
    DWORD ownerPid;
    LONGLONG ownerCreateTime;
    platform::KernelHandle thread;
  };
  std::unordered_map<DWORD, Held> held_;
};

}  // namespace nt
