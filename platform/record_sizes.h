// The sizes of the system's records that the module fills or reads, for the
// architecture being built. Pointers, handles and SIZE_T widen in the 64-bit
// build; the layouts are otherwise the system's own.
#pragma once

#include <cstddef>

namespace platform {

#if defined(_WIN64)
constexpr size_t ProcessEntryRecordSize = 304;
constexpr size_t ModuleEntryRecordSize = 568;
constexpr size_t HeapListRecordSize = 32;
constexpr size_t HeapEntryRecordSize = 56;
constexpr size_t ModuleInformationRecordSize = 24;
constexpr size_t ShellExecuteRecordSize = 112;
#else
constexpr size_t ProcessEntryRecordSize = 296;
constexpr size_t ModuleEntryRecordSize = 548;
constexpr size_t HeapListRecordSize = 16;
constexpr size_t HeapEntryRecordSize = 36;
constexpr size_t ModuleInformationRecordSize = 12;
constexpr size_t ShellExecuteRecordSize = 60;
#endif
// The same on both architectures.
constexpr size_t ThreadEntryRecordSize = 28;
constexpr size_t TokenPrivilegesRecordSize = 16;
constexpr size_t FindDataRecordSize = 320;
constexpr size_t WideFindDataRecordSize = 592;
constexpr size_t VersionInformationRecordSize = 148;

}  // namespace platform
