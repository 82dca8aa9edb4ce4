// The command line another process was started with, and its current
// folder, in UTF-16.
#pragma once

#include <windows.h>

#include <string>

#include "platform/process_parameters_layout.h"

namespace nt {

// The kernel's own answer (information class 60) where the system has it;
// otherwise the command line read out of the process's parameters block (the
// 32-bit block for a process under WOW64; a 64-bit process's block, seen from
// a 32-bit module under WOW64, through the system's WOW64 calls where it has
// them). Empty when none can be read. The text ends at its first NUL. The
// process handle needs query and memory-read access.
std::wstring ReadCommandLine(HANDLE process);
// The process's current folder, from the same parameters block (the kernel
// has no class for it); empty when it cannot be read. The same access.
std::wstring ReadCurrentDirectory(HANDLE process);

using platform::ProcessBasicInformationClass;
constexpr ULONG ProcessWow64InformationClass = 26;
constexpr ULONG ProcessCommandLineInformationClass = 60;

}  // namespace nt
