// Where a process keeps its command line and current folder: the offsets of the process
// environment block and of its parameters block that the command-line reader
// follows. The native layout is the build's own; a 32-bit process under
// WOW64 has a 32-bit block of its own, which the 64-bit module looks at from
// outside, and the 32-bit module under WOW64 reads a 64-bit process's block
// through the system's WOW64 calls, where it has them.
#pragma once

#include <windows.h>

#include <cstddef>

namespace platform {

// The basic information of a process (information class 0), native widths:
// where its environment block lies, and its PID.
constexpr ULONG ProcessBasicInformationClass = 0;
struct ProcessBasicInformation {
  LONG ExitStatus;
  ULONG_PTR PebBaseAddress;
  ULONG_PTR AffinityMask;
  LONG BasePriority;
  ULONG_PTR UniqueProcessId;
  ULONG_PTR InheritedFromUniqueProcessId;
};

// One layout: where the parameters-block address sits in the environment
// block, where the command line's UNICODE_STRING sits in the parameters
// block, how wide the pointers of both are, and where the current folder's
// UNICODE_STRING (the first member of its CURDIR) sits in the parameters block.
struct ProcessParametersLayout {
  size_t parametersOffset;   // in the environment block
  size_t commandLineOffset;  // in the parameters block
  size_t pointerSize;
  size_t currentDirectoryOffset;  // in the parameters block
};

// The 32-bit layouts: a native 32-bit process, or one under WOW64.
constexpr ProcessParametersLayout ThirtyTwoBitParametersLayout{0x10, 0x40, 4, 0x24};

// Where Wine keeps a WOW64 process's 32-bit environment block: one page
// after the native one (measured under Wine 8, which does not report it).
constexpr size_t Wow64BlockAfterNativeBlock = 0x1000;

// The 64-bit layout, of a native 64-bit process.
constexpr ProcessParametersLayout SixtyFourBitParametersLayout{0x20, 0x70, 8, 0x38};

#if defined(_WIN64)
constexpr ProcessParametersLayout NativeParametersLayout = SixtyFourBitParametersLayout;
// The 64-bit module sees 32-bit processes from outside, through their own block.
constexpr bool ReadsWow64ParametersBlock = true;
// A 64-bit process is its own kind.
constexpr bool ReadsSixtyFourBitBlockThroughWow64Calls = false;
#else
constexpr ProcessParametersLayout NativeParametersLayout = ThirtyTwoBitParametersLayout;
constexpr bool ReadsWow64ParametersBlock = false;
// Under WOW64, a 64-bit process's addresses do not fit the module's pointers.
constexpr bool ReadsSixtyFourBitBlockThroughWow64Calls = true;
#endif

}  // namespace platform
