// The ToolHelp back-end, used outside the NT family.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <string>

namespace toolhelp {

constexpr DWORD ProcessEntrySize = 296;
static_assert(sizeof(PROCESSENTRY32) == ProcessEntrySize);

// The listing: dwSize of the record is 296 when it holds a process, 0 when not.
void FindFirstProcess(PROCESSENTRY32& record);
void FindNextProcess(PROCESSENTRY32& record);
bool FindCloseProcesses();  // true when the snapshot was closed

std::string GetProcessImagePath(DWORD pid);
void LookupProcessEntry(DWORD pid, PROCESSENTRY32& record);
bool TerminateProcessById(DWORD pid);  // true when TerminateProcess succeeded

std::string BuildProcessReport(DWORD pid);

}  // namespace toolhelp
