// The NT back-end's process control: the debug-privilege bracket,
// termination, image paths, GUI object counts and the process report.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "backend/image_name_check.h"
#include "backend/report_progress.h"
#include "platform/process_control.h"

namespace nt {

// The nesting-counted debug-privilege bracket: the outermost acquire enables
// the privilege, the outermost release puts back the state from before it.
void AcquireDebugPrivilege() noexcept;
void ReleaseDebugPrivilege() noexcept;
// Holds the bracket for one scope, so every acquire has one release on every path.
class DebugPrivilegeScope {
 public:
  DebugPrivilegeScope() { AcquireDebugPrivilege(); }
  DebugPrivilegeScope(const DebugPrivilegeScope&) = delete;
  DebugPrivilegeScope& operator=(const DebugPrivilegeScope&) = delete;
  ~DebugPrivilegeScope() { ReleaseDebugPrivilege(); }
};

// Ends the process as platform::EndHeldProcess does, with the debug
// privilege enabled through a token of its own (put back on every path), or
// without it where it cannot be enabled.
platform::EndResult EndProcessById(DWORD pid, const platform::HeldProcessCheck& isTheOne);
// The executable's full path (at most 259 characters), or empty. With a
// creation time, only of the process that started then.
std::string GetProcessImagePath(DWORD pid, LONGLONG createdAt = 0);
// The same from the W entry points, at the system's full path length; the
// process-image query answers when the module list gives nothing.
std::wstring GetProcessImagePathW(DWORD pid, LONGLONG createdAt = 0);
// GDI (kind 0) or USER (kind 1) objects of a process; 0 when not to be had.
DWORD GetGuiObjectCount(DWORD pid, DWORD kind);
// The same through a handle opened with query and read rights.
DWORD GetGuiObjectCount(HANDLE process, DWORD kind);

// The report of any process that has the PID; empty when none has it.
std::string BuildProcessReport(DWORD pid);
// The same report with every name and version string from the W entry
// points, as UTF-8.
std::string BuildProcessReportUtf8(DWORD pid);
// The report of the listed process, from a process list of its own (an open
// listing goes on): built only while the PID carries a name that isExpected
// accepts, with a creation time of 0 or createdAt, and mayBuild agrees; UTF-8
// from the W entry points when utf8. progress hears the report's steps, the
// module walk's rows among them, and may stop it (Stopped, nothing built).
// servicesOf, where given, names the services the process runs for the
// report's "Services" line, which only a process that runs one has.
using ReportServices = std::function<std::wstring(DWORD pid)>;
ReportOutcome BuildCheckedReport(DWORD pid, const ImageNameCheck& isExpected, LONGLONG createdAt,
                                 const ReportGate& mayBuild, const ReportProgress& progress, bool utf8,
                                 std::string& report, const ReportServices& servicesOf = nullptr);
std::string FormatModuleLine(HMODULE module, HANDLE process);

}  // namespace nt
