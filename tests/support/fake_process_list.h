// A fake kernel process list behind ZwQuerySystemInformation, for what the
// real system cannot produce: long lists, error statuses, the idle process.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "backend/nt/system_process_list.h"
#include "backend/nt/thread_records.h"
#include "platform/entry_points.h"

namespace test_support {

// A thread record after its process's record, as the kernel lays them out.
struct FakeThread {
  DWORD threadId = 0;
  ULONG state = 0;
  ULONG waitReason = 0;
};

struct FakeProcess {
  DWORD pid = 0;
  const wchar_t* name = nullptr;  // null: the kernel gives no name
  ULONG workingSetSize = 0;
  LONGLONG createTime = 0;
  DWORD parentPid = 0;
  LONGLONG userTime = 0;  // 100-nanosecond units
  LONGLONG kernelTime = 0;
  ULONG threads = 0;
  ULONG handles = 0;
  SIZE_T pagefileUsage = 0;
  // Written after the record where the stride leaves room; they set the
  // thread count when threads is 0.
  std::vector<FakeThread> threadRecords{};
  ULONGLONG readTransfer = 0;
  ULONGLONG writeTransfer = 0;
  ULONGLONG otherTransfer = 0;
  SIZE_T peakWorkingSetSize = 0;
  SIZE_T virtualSize = 0;
  ULONG pageFaults = 0;
  ULONG sessionId = 0;
};

// What the fake kernel writes to the needed length that the caller asks for.
enum class LengthReport {
  Needed,         // the list's length, as the real kernel does
  None,           // nothing: the caller's variable stays as it was
  TheGivenLength  // the caller's own buffer length, a figure that does not help
};

struct FakeKernel {
  std::vector<FakeProcess> processes;
  ULONG recordStride = 256;  // a record and room for its thread records
  LONG failureStatus = 0;    // not 0: every call answers this status
  bool entryPointMissing = false;
  LengthReport lengthReport = LengthReport::Needed;
  std::vector<ULONG> requestedLengths;  // one per call for the process list: the caller's buffer length

  ULONG NeededLength() const { return static_cast<ULONG>(processes.size()) * recordStride; }
};

inline FakeKernel& TheFakeKernel() {
  static FakeKernel kernel;
  return kernel;
}

inline void WriteFakeThreads(const FakeProcess& process, ULONG stride, nt::SystemProcessInformation* record) {
  if (process.threadRecords.empty()) return;
  if (process.threads == 0) record->NumberOfThreads = static_cast<ULONG>(process.threadRecords.size());
  auto threads = reinterpret_cast<BYTE*>(record) + sizeof(nt::SystemProcessInformation);
  for (size_t i = 0; i < process.threadRecords.size(); ++i) {
    if (sizeof(nt::SystemProcessInformation) + (i + 1) * sizeof(nt::SystemThreadInformation) > stride) return;
    nt::SystemThreadInformation thread{};
    thread.UniqueThread = process.threadRecords[i].threadId;
    thread.ThreadState = process.threadRecords[i].state;
    thread.WaitReason = process.threadRecords[i].waitReason;
    std::memcpy(threads + i * sizeof(thread), &thread, sizeof(thread));
  }
}

// Fills the block the way the kernel lays out its chain.
inline void WriteFakeList(const FakeKernel& kernel, BYTE* block) {
  for (size_t i = 0; i < kernel.processes.size(); ++i) {
    const FakeProcess& process = kernel.processes[i];
    auto record = reinterpret_cast<nt::SystemProcessInformation*>(block + i * kernel.recordStride);
    std::memset(record, 0, kernel.recordStride);
    record->NextEntryOffset = i + 1 < kernel.processes.size() ? kernel.recordStride : 0;
    record->UniqueProcessId = process.pid;
    record->InheritedFromUniqueProcessId = process.parentPid;
    record->WorkingSetSize = process.workingSetSize;
    record->CreateTime.QuadPart = process.createTime;
    record->UserTime.QuadPart = process.userTime;
    record->KernelTime.QuadPart = process.kernelTime;
    record->NumberOfThreads = process.threads;
    record->HandleCount = process.handles;
    record->PagefileUsage = process.pagefileUsage;
    record->ReadTransferCount.QuadPart = static_cast<LONGLONG>(process.readTransfer);
    record->WriteTransferCount.QuadPart = static_cast<LONGLONG>(process.writeTransfer);
    record->OtherTransferCount.QuadPart = static_cast<LONGLONG>(process.otherTransfer);
    record->PeakWorkingSetSize = process.peakWorkingSetSize;
    record->VirtualSize = process.virtualSize;
    record->PageFaultCount = process.pageFaults;
    record->SessionId = process.sessionId;
    WriteFakeThreads(process, kernel.recordStride, record);
    record->ImageName.Buffer = process.name;
    if (process.name != nullptr) {
      record->ImageName.Length = static_cast<USHORT>(wcslen(process.name) * 2);
      record->ImageName.MaximumLength = record->ImageName.Length + 2;
    }
  }
}

inline LONG WINAPI FakeZwQuerySystemInformation(ULONG informationClass, PVOID buffer, ULONG length,
                                                PULONG returnLength) {
  FakeKernel& kernel = TheFakeKernel();
  // Only the process list: a report's open files may ask for a table of handles, which this kernel has not.
  if (informationClass != nt::SystemProcessInformationClass) return static_cast<LONG>(0xC0000003);
  kernel.requestedLengths.push_back(length);
  if (returnLength != nullptr && kernel.lengthReport != LengthReport::None) {
    *returnLength = kernel.lengthReport == LengthReport::Needed ? kernel.NeededLength() : length;
  }
  if (kernel.failureStatus != 0) return kernel.failureStatus;
  if (length < kernel.NeededLength()) return nt::StatusInfoLengthMismatch;
  WriteFakeList(kernel, static_cast<BYTE*>(buffer));
  return 0;
}

inline FARPROC WINAPI FakeKernelGetProcAddress(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 && std::strcmp(name, "ZwQuerySystemInformation") == 0) {
    if (TheFakeKernel().entryPointMissing) return nullptr;
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeZwQuerySystemInformation));
  }
  return ::GetProcAddress(module, name);
}

// Points the system loader at the fake kernel for one scope.
class FakeKernelScope {
 public:
  FakeKernelScope() {
    TheFakeKernel() = FakeKernel{};
    platform::SystemLoader().GetProcAddress = &FakeKernelGetProcAddress;
    platform::ForgetBindings();
  }
  FakeKernelScope(const FakeKernelScope&) = delete;
  FakeKernelScope& operator=(const FakeKernelScope&) = delete;
  ~FakeKernelScope() { platform::UseRealSystemLoader(); }
  FakeKernel& Kernel() { return TheFakeKernel(); }
};

}  // namespace test_support
