// The kernel's system process list (information class 5) and its read cursor.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace nt {

// The kernel's SYSTEM_PROCESS_INFORMATION in its 32-bit layout: only the
// fields the module reads are named; the rest is padding at the right offsets.
struct UnicodeString32 {
  USHORT Length;
  USHORT MaximumLength;
  const WCHAR* Buffer;
};
struct SystemProcessInformation {
  ULONG NextEntryOffset;
  ULONG NumberOfThreads;
  BYTE Reserved1[24];
  LARGE_INTEGER CreateTime;
  LARGE_INTEGER UserTime;
  LARGE_INTEGER KernelTime;
  UnicodeString32 ImageName;
  LONG BasePriority;
  ULONG UniqueProcessId;
  ULONG InheritedFromUniqueProcessId;
  ULONG HandleCount;
  BYTE Reserved2[8];
  ULONG PeakVirtualSize;
  ULONG VirtualSize;
  ULONG PageFaultCount;
  ULONG PeakWorkingSetSize;
  ULONG WorkingSetSize;
  ULONG QuotaPeakPagedPoolUsage;
  ULONG QuotaPagedPoolUsage;
  ULONG QuotaPeakNonPagedPoolUsage;
  ULONG QuotaNonPagedPoolUsage;
  ULONG PagefileUsage;
  ULONG PeakPagefileUsage;
};
static_assert(offsetof(SystemProcessInformation, NextEntryOffset) == 0);
static_assert(offsetof(SystemProcessInformation, NumberOfThreads) == 4);
static_assert(offsetof(SystemProcessInformation, CreateTime) == 32);
static_assert(offsetof(SystemProcessInformation, UserTime) == 40);
static_assert(offsetof(SystemProcessInformation, KernelTime) == 48);
static_assert(offsetof(SystemProcessInformation, ImageName) == 56);
static_assert(offsetof(SystemProcessInformation, ImageName.Buffer) == 60);
static_assert(offsetof(SystemProcessInformation, BasePriority) == 64);
static_assert(offsetof(SystemProcessInformation, UniqueProcessId) == 68);
static_assert(offsetof(SystemProcessInformation, InheritedFromUniqueProcessId) == 72);
static_assert(offsetof(SystemProcessInformation, HandleCount) == 76);
static_assert(offsetof(SystemProcessInformation, PeakVirtualSize) == 88);
static_assert(offsetof(SystemProcessInformation, VirtualSize) == 92);
static_assert(offsetof(SystemProcessInformation, PageFaultCount) == 96);
static_assert(offsetof(SystemProcessInformation, PeakWorkingSetSize) == 100);
static_assert(offsetof(SystemProcessInformation, WorkingSetSize) == 104);
static_assert(offsetof(SystemProcessInformation, QuotaPeakPagedPoolUsage) == 108);
static_assert(offsetof(SystemProcessInformation, QuotaPagedPoolUsage) == 112);
static_assert(offsetof(SystemProcessInformation, QuotaPeakNonPagedPoolUsage) == 116);
static_assert(offsetof(SystemProcessInformation, QuotaNonPagedPoolUsage) == 120);
static_assert(offsetof(SystemProcessInformation, PagefileUsage) == 124);
static_assert(offsetof(SystemProcessInformation, PeakPagefileUsage) == 128);

constexpr ULONG SystemProcessInformationClass = 5;
constexpr LONG StatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr ULONG FirstBufferLength = 32768;

// The one process-wide snapshot: the kernel-filled block and the cursor.
struct SystemProcessSnapshot {
  std::unique_ptr<std::byte[]> buffer;
  ULONG bufferLength = 0;
  const std::byte* cursor = nullptr;
};
extern SystemProcessSnapshot TheSystemProcessSnapshot;

// Replaces the snapshot with a fresh process list, cursor on its first
// record; false (snapshot empty) when no list could be had.
bool TakeSystemProcessSnapshot();
// The record under the cursor, or null at the end; the cursor moves on.
const SystemProcessInformation* NextSystemProcess();
// Releases the buffer; allowed at any time.
void FreeSystemProcessSnapshot();

// The record's image name in the ANSI code page; empty for a null buffer.
std::string ImageNameOf(const SystemProcessInformation& record);
// The same into a caller's buffer when it fits (a name of any length fits in
// the string); returns its length.
size_t ImageNameInto(const SystemProcessInformation& record, char* buffer, size_t capacity,
                     std::string& longName);

}  // namespace nt
