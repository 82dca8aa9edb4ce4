// The kernel's system process list (information class 5) and its read cursor.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
};
#if !defined(_WIN64)
static_assert(offsetof(SystemProcessInformation, NextEntryOffset) == 0);
static_assert(offsetof(SystemProcessInformation, NumberOfThreads) == 4);
static_assert(offsetof(SystemProcessInformation, CreateTime) == 32);
static_assert(offsetof(SystemProcessInformation, UserTime) == 40);
static_assert(offsetof(SystemProcessInformation, KernelTime) == 48);
static_assert(offsetof(SystemProcessInformation, ImageName) == 56);
static_assert(offsetof(SystemProcessInformation, ImageName.Length) == 56);
static_assert(offsetof(SystemProcessInformation, ImageName.MaximumLength) == 58);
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
#else
static_assert(offsetof(SystemProcessInformation, NextEntryOffset) == 0);
static_assert(offsetof(SystemProcessInformation, NumberOfThreads) == 4);
static_assert(offsetof(SystemProcessInformation, CreateTime) == 32);
static_assert(offsetof(SystemProcessInformation, UserTime) == 40);
static_assert(offsetof(SystemProcessInformation, KernelTime) == 48);
static_assert(offsetof(SystemProcessInformation, ImageName) == 56);
static_assert(offsetof(SystemProcessInformation, ImageName.Length) == 56);
static_assert(offsetof(SystemProcessInformation, ImageName.MaximumLength) == 58);
static_assert(offsetof(SystemProcessInformation, ImageName.Buffer) == 64);
static_assert(offsetof(SystemProcessInformation, BasePriority) == 72);
static_assert(offsetof(SystemProcessInformation, UniqueProcessId) == 80);
static_assert(offsetof(SystemProcessInformation, InheritedFromUniqueProcessId) == 88);
static_assert(offsetof(SystemProcessInformation, HandleCount) == 96);
static_assert(offsetof(SystemProcessInformation, PeakVirtualSize) == 112);
static_assert(offsetof(SystemProcessInformation, VirtualSize) == 120);
static_assert(offsetof(SystemProcessInformation, PageFaultCount) == 128);
static_assert(offsetof(SystemProcessInformation, PeakWorkingSetSize) == 136);
static_assert(offsetof(SystemProcessInformation, WorkingSetSize) == 144);
static_assert(offsetof(SystemProcessInformation, QuotaPeakPagedPoolUsage) == 152);
static_assert(offsetof(SystemProcessInformation, QuotaPagedPoolUsage) == 160);
static_assert(offsetof(SystemProcessInformation, QuotaPeakNonPagedPoolUsage) == 168);
static_assert(offsetof(SystemProcessInformation, QuotaNonPagedPoolUsage) == 176);
static_assert(offsetof(SystemProcessInformation, PagefileUsage) == 184);
static_assert(offsetof(SystemProcessInformation, PeakPagefileUsage) == 192);
#endif
// The bytes of a record that the module reads; the struct itself may be padded beyond them.
constexpr size_t SystemProcessRecordLength =
    offsetof(SystemProcessInformation, PeakPagefileUsage) + sizeof(SIZE_T);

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

// The record's image name as the kernel gives it, in UTF-16; empty for a null
// buffer. It stays valid while the snapshot holds the record.
std::wstring_view ImageNameView(const SystemProcessInformation& record);
// The record's image name in the ANSI code page; empty for a null buffer.
std::string ImageNameOf(const SystemProcessInformation& record);
// The listing's name for the process without an image name, the idle process.
constexpr char IdleProcessImageName[] = "[System Process]";
constexpr WCHAR IdleProcessWideImageName[] = L"[System Process]";
// The image name of the process that has the PID now, as the listing names
// it. Read from a process list of its own, so an open listing goes on; none
// when no process has the PID or no list can be had.
std::optional<std::wstring> ListedImageName(DWORD pid);
// The same into a caller's buffer when it fits (a name of any length fits in
// the string); returns its length.
size_t ImageNameInto(const SystemProcessInformation& record, char* buffer, size_t capacity,
                     std::string& longName);

}  // namespace nt
