// The kernel's system process list (information class 5) and its read cursor.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/image_name_check.h"

namespace nt {

// The kernel's SYSTEM_PROCESS_INFORMATION with native field types: each build
// gets its own layout, and both are checked below. Only the fields the module
// reads are used.
struct UnicodeStringRecord {
  USHORT Length;
  USHORT MaximumLength;
  const WCHAR* Buffer;
};
struct SystemProcessInformation {
  ULONG NextEntryOffset;
  ULONG NumberOfThreads;
  LARGE_INTEGER WorkingSetPrivateSize;
  ULONG HardFaultCount;
  ULONG NumberOfThreadsHighWatermark;
  ULONGLONG CycleTime;
  LARGE_INTEGER CreateTime;
  LARGE_INTEGER UserTime;
  LARGE_INTEGER KernelTime;
  UnicodeStringRecord ImageName;
  LONG BasePriority;
  ULONG_PTR UniqueProcessId;  // a HANDLE in the kernel's declaration
  ULONG_PTR InheritedFromUniqueProcessId;
  ULONG HandleCount;
  ULONG SessionId;
  ULONG_PTR UniqueProcessKey;
  SIZE_T PeakVirtualSize;
  SIZE_T VirtualSize;
  ULONG PageFaultCount;
  SIZE_T PeakWorkingSetSize;
  SIZE_T WorkingSetSize;
  SIZE_T QuotaPeakPagedPoolUsage;
  SIZE_T QuotaPagedPoolUsage;
  SIZE_T QuotaPeakNonPagedPoolUsage;
  SIZE_T QuotaNonPagedPoolUsage;
  SIZE_T PagefileUsage;
  SIZE_T PeakPagefileUsage;
  SIZE_T PrivatePageCount;
  // The transfer counts: operations and bytes read, written and other.
  LARGE_INTEGER ReadOperationCount;
  LARGE_INTEGER WriteOperationCount;
  LARGE_INTEGER OtherOperationCount;
  LARGE_INTEGER ReadTransferCount;
  LARGE_INTEGER WriteTransferCount;
  LARGE_INTEGER OtherTransferCount;
  // The threads' records follow the record, one per thread.
};
// Where the fields lie in each build's layout: pointers, handles and SIZE_T
// widen from the 32-bit layout to the x86-64 one.
struct SystemProcessOffsets {
  size_t imageNameBuffer, basePriority, uniqueProcessId, inheritedFromUniqueProcessId, handleCount,
      peakVirtualSize, virtualSize, pageFaultCount, peakWorkingSetSize, workingSetSize,
      quotaPeakPagedPoolUsage, quotaPagedPoolUsage, quotaPeakNonPagedPoolUsage, quotaNonPagedPoolUsage,
      pagefileUsage, peakPagefileUsage, readTransferCount, otherTransferCount, recordSize;
};
#if defined(_WIN64)
constexpr SystemProcessOffsets LayoutOffsets{64, 72, 80, 88, 96, 112, 120, 128, 136, 144, 152, 160, 168, 176, 184, 192, 232, 248, 256};
#else
constexpr SystemProcessOffsets LayoutOffsets{60, 64, 68, 72, 76, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128, 160, 176, 184};
#endif
// The fields before the image name's buffer have the same place in both.
static_assert(offsetof(SystemProcessInformation, NextEntryOffset) == 0);
static_assert(offsetof(SystemProcessInformation, NumberOfThreads) == 4);
static_assert(offsetof(SystemProcessInformation, CreateTime) == 32);
static_assert(offsetof(SystemProcessInformation, UserTime) == 40);
static_assert(offsetof(SystemProcessInformation, KernelTime) == 48);
static_assert(offsetof(SystemProcessInformation, ImageName) == 56);
static_assert(offsetof(SystemProcessInformation, ImageName.Length) == 56);
static_assert(offsetof(SystemProcessInformation, ImageName.MaximumLength) == 58);
static_assert(offsetof(SystemProcessInformation, ImageName.Buffer) == LayoutOffsets.imageNameBuffer);
static_assert(offsetof(SystemProcessInformation, BasePriority) == LayoutOffsets.basePriority);
static_assert(offsetof(SystemProcessInformation, UniqueProcessId) == LayoutOffsets.uniqueProcessId);
static_assert(offsetof(SystemProcessInformation, InheritedFromUniqueProcessId) ==
              LayoutOffsets.inheritedFromUniqueProcessId);
static_assert(offsetof(SystemProcessInformation, HandleCount) == LayoutOffsets.handleCount);
static_assert(offsetof(SystemProcessInformation, PeakVirtualSize) == LayoutOffsets.peakVirtualSize);
static_assert(offsetof(SystemProcessInformation, VirtualSize) == LayoutOffsets.virtualSize);
static_assert(offsetof(SystemProcessInformation, PageFaultCount) == LayoutOffsets.pageFaultCount);
static_assert(offsetof(SystemProcessInformation, PeakWorkingSetSize) == LayoutOffsets.peakWorkingSetSize);
static_assert(offsetof(SystemProcessInformation, WorkingSetSize) == LayoutOffsets.workingSetSize);
static_assert(offsetof(SystemProcessInformation, QuotaPeakPagedPoolUsage) == LayoutOffsets.quotaPeakPagedPoolUsage);
static_assert(offsetof(SystemProcessInformation, QuotaPagedPoolUsage) == LayoutOffsets.quotaPagedPoolUsage);
static_assert(offsetof(SystemProcessInformation, QuotaPeakNonPagedPoolUsage) ==
              LayoutOffsets.quotaPeakNonPagedPoolUsage);
static_assert(offsetof(SystemProcessInformation, QuotaNonPagedPoolUsage) == LayoutOffsets.quotaNonPagedPoolUsage);
static_assert(offsetof(SystemProcessInformation, PagefileUsage) == LayoutOffsets.pagefileUsage);
static_assert(offsetof(SystemProcessInformation, PeakPagefileUsage) == LayoutOffsets.peakPagefileUsage);
static_assert(offsetof(SystemProcessInformation, ReadTransferCount) == LayoutOffsets.readTransferCount);
static_assert(offsetof(SystemProcessInformation, OtherTransferCount) == LayoutOffsets.otherTransferCount);
static_assert(sizeof(SystemProcessInformation) == LayoutOffsets.recordSize);
// The bytes of a record that the module reads, up to its transfer counts.
constexpr size_t SystemProcessRecordLength = sizeof(SystemProcessInformation);

constexpr ULONG SystemProcessInformationClass = 5;
constexpr LONG StatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
// What some queries answer for a buffer too small, in place of the status above.
constexpr LONG StatusBufferTooSmall = static_cast<LONG>(0xC0000023);
// The buffer of the first list, and of the list after a take that failed.
constexpr ULONG FirstBufferLength = 32768;
// The margin for growth is a multiple of this.
constexpr ULONG GrowthMarginUnit = 16384;
// A list that needs more than this cannot be had.
constexpr ULONG MaximumBufferLength = 0x80000000u;

// A process list: the kernel-filled block and its read cursor.
struct SystemProcessSnapshot {
  std::unique_ptr<std::byte[]> buffer;
  ULONG bufferLength = 0;
  const std::byte* cursor = nullptr;
};

// The listing's snapshot is the calling thread's own: a listing on another
// thread neither moves its cursor nor frees its block.
// Replaces the snapshot with a fresh process list, cursor on its first
// record; false (snapshot empty) when no list could be had.
bool TakeSystemProcessSnapshot();
// The record under the cursor, or null at the end; the cursor moves on.
const SystemProcessInformation* NextSystemProcess();
// Releases the buffer; allowed at any time.
void FreeSystemProcessSnapshot();
// Calls visit for each record of the calling thread's snapshot from its
// cursor on; the cursor stays where it is.
void VisitListingSnapshot(const std::function<void(const SystemProcessInformation&)>& visit);
// The calling thread's snapshot, or null when it holds none.
const SystemProcessSnapshot* CallingThreadSnapshot();

// The record's image name as the kernel gives it, in UTF-16; empty for a null
// buffer. It stays valid while the snapshot holds the record.
std::wstring_view ImageNameView(const SystemProcessInformation& record);
// The record's image name in the ANSI code page; empty for a null buffer.
std::string ImageNameOf(const SystemProcessInformation& record);
// The listing's name for the process without an image name, the idle process.
constexpr char IdleProcessImageName[] = "[System Process]";
constexpr WCHAR IdleProcessWideImageName[] = L"[System Process]";
// Fills a process list of the caller's own, cursor on its first record; the
// listing's snapshot is not touched. False (list untouched) when none could be had.
bool TakeProcessList(SystemProcessSnapshot& list);
// The image name under which the listing shows a record: the kernel's, or
// the idle process's name when the kernel gives none.
std::wstring_view ListedImageNameOf(const SystemProcessInformation& record);
// Walks a fresh list to the PID's record and asks isExpected about its listed
// image name; the record is handed out (it lives as long as the list) when
// the answer is Same.
ListedProcess IdentifyListedProcess(SystemProcessSnapshot& list, DWORD pid, const ImageNameCheck& isExpected,
                                    const SystemProcessInformation** record);
// The same in a process list of its own, so an open listing goes on.
ListedProcess IdentifyListedProcess(DWORD pid, const ImageNameCheck& isExpected);
// Calls visit for each record of a process list of its own, so an open
// listing goes on; false when no list could be had.
bool VisitOwnProcessList(const std::function<void(const SystemProcessInformation&)>& visit);
// The same into a caller's buffer when it fits (a name of any length fits in
// the string); returns its length.
size_t ImageNameInto(const SystemProcessInformation& record, char* buffer, size_t capacity,
                     std::string& longName);

}  // namespace nt
