// The command line another process was started with, in UTF-16.
#pragma once

#include <windows.h>

#include <string>

namespace nt {

// The kernel's own answer (information class 60) where the system has it;
// otherwise the command line read out of the process's parameters block (the
// 32-bit block for a process under WOW64). Empty when neither can be read.
// The process handle needs query and memory-read access.
std::wstring ReadCommandLine(HANDLE process);

constexpr ULONG ProcessBasicInformationClass = 0;
constexpr ULONG ProcessWow64InformationClass = 26;
constexpr ULONG ProcessCommandLineInformationClass = 60;

}  // namespace nt
