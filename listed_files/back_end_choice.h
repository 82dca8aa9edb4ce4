// Start-up of the module and the choice of process back-end.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "backend/image_name_check.h"
#include "backend/process_layer/process_actions.h"
#include "backend/report_progress.h"
#include "platform/module_state.h"

// The module's start-up: platform flag, image list, layered-window entry point,
// decimal separator, then the host's status labels.
void StartUp(HINSTANCE instance);

// The name check of a listed file: whether the listing's file name for the
// image name that a process list gives for the PID is fileName (compared
// without regard to case); the ANSI listing's name, and the Unicode listing's.
// The check holds its arguments by reference: it lives no longer than they do.
ImageNameCheck ListedNameCheck(DWORD pid, std::string_view fileName);
ImageNameCheck ListedNameCheck(DWORD pid, std::wstring_view fileName);
// The identity of a listed file's process: its PID, the name check of the
// file name (whose text must outlive the identity) and the creation time
// under which the listing showed it (0 where it is not known).
process_actions::ProcessIdentity ListedFileIdentity(DWORD pid, std::string_view fileName, LONGLONG createdAt);
process_actions::ProcessIdentity ListedFileIdentity(DWORD pid, std::wstring_view fileName, LONGLONG createdAt);
// The creation time under which the last published listing showed the
// process of a listed file: the PID and the name tell a process only until
// the PID passes to another process of the same image. None where a listing
// was published and does not show the name: such a name reaches nothing,
// since whatever has its PID now is not what the user saw. 0 before any
// listing, and on the ToolHelp back-end, whose listing keeps no times: the
// name check alone decides there.
std::optional<LONGLONG> ListedCreationTime(DWORD pid, std::string_view fileName);
std::optional<LONGLONG> ListedCreationTime(DWORD pid, std::wstring_view fileName);

// Back-end operations of the file operations; IsNtPlatform picks the back-end.
// A file name is the one the listing gave (without the leading backslash); the
// process that has its PID now is the listed one while the listing would give
// it the same file name (compared without regard to case), and, with a
// creation time (the one under which the last listing showed it; 0 where it
// is not known), while it started then. A PID reaches only the process that
// has exactly that PID.

// Whether the process of a listed file runs now; the one identity check of
// the copy, the icon, both verbs and the delete (process_actions::IdentifyProcess).
ListedProcess IdentifyListedProcess(DWORD pid, std::string_view fileName, LONGLONG createdAt = 0);
// The same for a name of the Unicode listing.
ListedProcess IdentifyListedProcess(DWORD pid, std::wstring_view fileName, LONGLONG createdAt = 0);
// The same for a listed file whose executable path is at hand (an icon is
// asked for every file), read from the process of the PID that started at
// createdAt: the process is the listed one while the path's file name gives
// the listed name, so no process list is taken; only without a path does the
// check above answer.
ListedProcess IdentifyListedProcessByPath(DWORD pid, std::string_view fileName, std::wstring_view path,
                                          LONGLONG createdAt = 0);
ListedProcess IdentifyListedProcessByPath(DWORD pid, std::wstring_view fileName, std::wstring_view path,
                                          LONGLONG createdAt = 0);
// Ends the listed process; true when it was terminated.
bool TerminateProcessById(DWORD pid, std::string_view fileName, LONGLONG createdAt = 0);
bool TerminateProcessByIdW(DWORD pid, std::wstring_view fileName, LONGLONG createdAt = 0);
// The report of the listed process (ANSI, or UTF-8 for the Unicode
// interface), built only when mayBuild agrees once the process is found;
// progress hears its steps and may stop it.
ReportOutcome BuildListedProcessReport(DWORD pid, std::string_view fileName, const ReportGate& mayBuild,
                                       const ReportProgress& progress, std::string& report,
                                       LONGLONG createdAt = 0);
ReportOutcome BuildListedProcessReportUtf8(DWORD pid, std::wstring_view fileName, const ReportGate& mayBuild,
                                           const ReportProgress& progress, std::string& report,
                                           LONGLONG createdAt = 0);
// The executable's path; with a creation time, only of the process that started then.
std::string GetProcessImagePath(DWORD pid, LONGLONG createdAt = 0);
// The Unicode interface's form: the path in UTF-16.
std::wstring GetProcessImagePathW(DWORD pid, LONGLONG createdAt = 0);
