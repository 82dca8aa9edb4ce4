#include "backend/thread_records.h"

#include <cstring>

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
  if (recordBytes < sizeof(SystemProcessInformation) ||
      (recordBytes - sizeof(SystemProcessInformation)) / sizeof(SystemThreadInformation) < count) {
    return KernelSuspension::NotFilled;
  }
  auto threads = reinterpret_cast<const BYTE*>(&record) + sizeof(SystemProcessInformation);
  bool filled = false;
  bool allSuspended = true;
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

bool AllThreadsSuspendedByCount(const DWORD* threadIds, size_t count) {
  platform::NtQueryInformationThreadProc query = platform::FindNtQueryInformationThread();
  if (query == nullptr || count == 0) return false;
  // The first thread that runs ends the question; most processes need one.
  for (size_t index = 0; index < count; ++index) {
    platform::KernelHandle thread(OpenThread(LimitedThreadQueryAccess, FALSE, threadIds[index]));
    if (!thread) thread.Reset(OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadIds[index]));
    if (!thread) return false;
    ULONG suspendCount = 0;
    if (query(thread.Get(), ThreadSuspendCountClass, &suspendCount, sizeof(suspendCount), nullptr) < 0) return false;
    if (suspendCount == 0) return false;
  }
  return true;
}

}  // namespace nt
