// What the kernel's thread records say of a suspension, and the thread
// handles kept across listings to ask suspend counts where they say nothing.
#include "backend/nt/thread_records.h"

#include <cstring>
#include <iterator>

#include "platform/entry_points.h"
#include "platform/handles.h"

namespace nt {
namespace {

constexpr DWORD LimitedThreadQueryAccess = 0x0800;  // THREAD_QUERY_LIMITED_INFORMATION

}  // namespace

KernelSuspension ReadThreadRecords(const SystemProcessInformation& record, size_t recordBytes,
                                   std::vector<DWORD>& threadIds) {
  size_t count = record.NumberOfThreads;
  if (count == 0) return KernelSuspension::NotSuspended;
  // Dividing the spare bytes, instead of multiplying the count, cannot overflow, and the size test
  // before it keeps the subtraction from wrapping. In the 64-bit layout 240 spare bytes hold three
  // 80-byte records, so a count of 4 is NotFilled and no identifier is appended.
  if (recordBytes < sizeof(SystemProcessInformation) ||
      (recordBytes - sizeof(SystemProcessInformation)) / sizeof(SystemThreadInformation) < count) {
    return KernelSuspension::NotFilled;
  }
  auto threads = reinterpret_cast<const BYTE*>(&record) + sizeof(SystemProcessInformation);
  bool filled = false;
  bool allSuspended = true;
  // No early exit at a running thread: every identifier must reach threadIds, and a later record
  // may be the one that shows the fields are filled.
  for (size_t index = 0; index < count; ++index) {
    SystemThreadInformation thread;
    std::memcpy(&thread, threads + index * sizeof(thread), sizeof(thread));
    threadIds.push_back(static_cast<DWORD>(thread.UniqueThread));
    filled = filled || thread.ThreadState != 0 || thread.WaitReason != 0;
    allSuspended = allSuspended && thread.ThreadState == ThreadStateWaiting && thread.WaitReason == WaitReasonSuspended;
  }
  if (!filled) return KernelSuspension::NotFilled;
  return allSuspended ? KernelSuspension::Suspended : KernelSuspension::NotSuspended;
}

namespace {

platform::KernelHandle OpenThreadForQuery(DWORD threadId) {
  platform::KernelHandle thread(OpenThread(LimitedThreadQueryAccess, FALSE, threadId));
  // A system that does not know or grant the limited right may still grant the older one; if both
  // fail, the handle is empty.
  if (!thread) thread.Reset(OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId));
  return thread;
}

bool IsSuspended(platform::NtQueryInformationThreadProc query, HANDLE thread) {
  ULONG suspendCount = 0;
  // A negative status is a failed query and counts as not suspended.
  return query(thread, ThreadSuspendCountClass, &suspendCount, sizeof(suspendCount), nullptr) >= 0 &&
         suspendCount != 0;
}

}  // namespace

bool HeldThreads::AllSuspended(DWORD ownerPid, LONGLONG ownerCreateTime, const DWORD* threadIds, size_t count) {
  platform::NtQueryInformationThreadProc query = platform::FindNtQueryInformationThread();
  if (query == nullptr || count == 0) return false;
  for (size_t index = 0; index < count; ++index) {
    // A new identifier gets an entry without a handle here, so the test below opens one.
    Held& held = held_[threadIds[index]];
    if (!held.thread || held.ownerPid != ownerPid || held.ownerCreateTime != ownerCreateTime) {
      held.thread = OpenThreadForQuery(threadIds[index]);
      held.ownerPid = ownerPid;
      held.ownerCreateTime = ownerCreateTime;
    }
    if (!held.thread) {
      // Drops the entry without a handle; held dangles from here on, hence the immediate return.
      held_.erase(threadIds[index]);
      return false;
    }
    if (!IsSuspended(query, held.thread.Get())) return false;
  }
  return true;
}

void HeldThreads::KeepOnly(const DWORD* threadIds, size_t count) {
  if (held_.empty()) return;
  std::unordered_set<DWORD> listed(threadIds, threadIds + count);
  for (auto held = held_.begin(); held != held_.end();) {
    // Erasing yields the next iterator, so the walk goes on without touching the removed entry.
    held = listed.count(held->first) != 0 ? std::next(held) : held_.erase(held);
  }
}

}  // namespace nt
