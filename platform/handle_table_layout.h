// The system's table of every process's handles (information class 64), as
// the handle search and its benchmark read it: a header, then one entry per
// handle, in the widths of the build. And one process's own table of its
// handles (process information class 51, where the system has it).
#pragma once

#include <windows.h>

namespace platform {

// The kernel's SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX.
struct HandleEntry {
  PVOID object;
  ULONG_PTR uniqueProcessId;
  ULONG_PTR handleValue;
  ULONG grantedAccess;
  USHORT creatorBackTraceIndex;
  USHORT objectTypeIndex;
  ULONG handleAttributes;
  ULONG reserved;
};
struct HandleTableHeader {
  ULONG_PTR numberOfHandles;
  ULONG_PTR reserved;
};
#if defined(_WIN64)
static_assert(sizeof(HandleEntry) == 40 && sizeof(HandleTableHeader) == 16);
#else
static_assert(sizeof(HandleEntry) == 28 && sizeof(HandleTableHeader) == 8);
#endif

constexpr ULONG HandleTableInformationClass = 64;

// The kernel's PROCESS_HANDLE_TABLE_ENTRY_INFO, after a header of the same
// shape as the system table's.
struct ProcessHandleEntry {
  HANDLE handleValue;
  ULONG_PTR handleCount;
  ULONG_PTR pointerCount;
  ULONG grantedAccess;
  ULONG objectTypeIndex;
  ULONG handleAttributes;
  ULONG reserved;
};
#if defined(_WIN64)
static_assert(sizeof(ProcessHandleEntry) == 40);
#else
static_assert(sizeof(ProcessHandleEntry) == 28);
#endif

constexpr ULONG ProcessHandleTableInformationClass = 51;

}  // namespace platform
