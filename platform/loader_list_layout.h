// Where a process keeps the list of its loaded modules: its environment
// block points at its loader data, whose load-order list chains one entry
// per module. Both widths are laid out here, each in its own record: the
// 64-bit module reads 64-bit processes through the first and the 32-bit list
// of a process under WOW64 through the second; the 32-bit module reads
// 32-bit processes only. Addresses of the other process are plain integers
// of its own width, never pointers of this module.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/process_parameters_layout.h"

namespace platform {

// The records for a process whose pointers are Address (uint32_t or uint64_t).
template <typename Address>
struct LoaderLayout {
  struct ListLinks {  // LIST_ENTRY
    Address next;
    Address previous;
  };
  struct UnicodeText {  // UNICODE_STRING: lengths in bytes
    USHORT length;
    USHORT maximumLength;
    Address buffer;
  };
  // The start of the process environment block, up to its loader data.
  struct EnvironmentBlock {
    BYTE flags[4];
    Address mutant;
    Address imageBase;
    Address loaderData;
  };
  // The start of the loader data (PEB_LDR_DATA), up to its load-order list's head.
  struct LoaderData {
    ULONG length;
    BYTE initialized;
    Address ssHandle;
    ListLinks loadOrder;
  };
  // The start of a module's entry (LDR_DATA_TABLE_ENTRY), up to its full
  // name: what one read of an entry takes.
  struct ModuleEntry {
    ListLinks loadOrder;
    ListLinks memoryOrder;
    ListLinks initializationOrder;
    Address base;
    Address entryPoint;
    ULONG sizeOfImage;
    UnicodeText fullName;
  };
};

using SixtyFourBitLoader = LoaderLayout<uint64_t>;
using ThirtyTwoBitLoader = LoaderLayout<uint32_t>;

// The system's offsets, for both widths in either build.
static_assert(offsetof(SixtyFourBitLoader::EnvironmentBlock, loaderData) == 0x18);
static_assert(offsetof(SixtyFourBitLoader::LoaderData, loadOrder) == 0x10);
static_assert(offsetof(SixtyFourBitLoader::ModuleEntry, base) == 0x30);
static_assert(offsetof(SixtyFourBitLoader::ModuleEntry, entryPoint) == 0x38);
static_assert(offsetof(SixtyFourBitLoader::ModuleEntry, sizeOfImage) == 0x40);
static_assert(offsetof(SixtyFourBitLoader::ModuleEntry, fullName) == 0x48);
static_assert(offsetof(SixtyFourBitLoader::UnicodeText, buffer) == 8);
static_assert(sizeof(SixtyFourBitLoader::ModuleEntry) == 0x58);

static_assert(offsetof(ThirtyTwoBitLoader::EnvironmentBlock, loaderData) == 0x0C);
static_assert(offsetof(ThirtyTwoBitLoader::LoaderData, loadOrder) == 0x0C);
static_assert(offsetof(ThirtyTwoBitLoader::ModuleEntry, base) == 0x18);
static_assert(offsetof(ThirtyTwoBitLoader::ModuleEntry, entryPoint) == 0x1C);
static_assert(offsetof(ThirtyTwoBitLoader::ModuleEntry, sizeOfImage) == 0x20);
static_assert(offsetof(ThirtyTwoBitLoader::ModuleEntry, fullName) == 0x24);
static_assert(offsetof(ThirtyTwoBitLoader::UnicodeText, buffer) == 4);
static_assert(sizeof(ThirtyTwoBitLoader::ModuleEntry) == 0x2C);

// A 32-bit process under WOW64 has a second, 32-bit environment block
// (the WOW64 PEB) with its own loader data, where its 32-bit modules are
// listed; the system gives its address (information class 26), and Wine 8
// keeps it one page after the native block (Wow64BlockAfterNativeBlock).
constexpr ULONG ProcessWow64InformationClass = 26;

#if defined(_WIN64)
using NativeLoader = SixtyFourBitLoader;
// The 64-bit module reads a WOW64 process's 32-bit list as well.
constexpr bool ReadsWow64LoaderList = true;
#else
using NativeLoader = ThirtyTwoBitLoader;
constexpr bool ReadsWow64LoaderList = false;
#endif

}  // namespace platform
