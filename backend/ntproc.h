// The NT back-end's process control: the debug-privilege bracket,
// termination, image paths, GUI object counts and the process report.
#pragma once

#include <windows.h>

#include <string>

namespace nt {

// The nesting-counted debug-privilege bracket.
void AcquireDebugPrivilege();
void ReleaseDebugPrivilege();
// Holds the bracket for one scope, so every acquire has one release on every path.
class DebugPrivilegeScope {
 public:
  DebugPrivilegeScope() { AcquireDebugPrivilege(); }
  DebugPrivilegeScope(const DebugPrivilegeScope&) = delete;
  DebugPrivilegeScope& operator=(const DebugPrivilegeScope&) = delete;
  ~DebugPrivilegeScope() { ReleaseDebugPrivilege(); }
};

// True when TerminateProcess succeeded.
bool TerminateProcessById(DWORD pid);
bool KillProcessAndWait(DWORD pid);
std::string GetProcessImagePath(DWORD pid);
DWORD GetGuiObjectCount(DWORD pid, DWORD kind);

std::string BuildProcessReport(DWORD pid);
std::string FormatModuleLine(HMODULE module, HANDLE process);
std::string FileNamePart(const std::string& path);

}  // namespace nt
