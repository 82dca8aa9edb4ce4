// Start-up of the module and the choice of process back-end.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/module_state.h"

// The module's start-up: platform flag, image list, layered-window entry point,
// decimal separator, then the host's status labels.
void StartUp(HINSTANCE instance);

// Whether the listing names the process of that image and PID as fileName
// (compared without regard to case): the ANSI listing's name, and the
// Unicode listing's.
bool IsListedFileName(std::wstring_view imageName, DWORD pid, std::string_view fileName);
bool IsListedFileName(std::wstring_view imageName, DWORD pid, std::wstring_view fileName);

// Back-end operations of the file operations; IsNtPlatform picks the back-end.
// Ends the process of the PID only while the listing would give it the same
// file name (compared without regard to case); true when it was terminated.
bool TerminateProcessById(DWORD pid, std::string_view fileName);
// The same for a name of the Unicode listing.
bool TerminateProcessByIdW(DWORD pid, std::wstring_view fileName);
std::string BuildProcessReport(DWORD pid);
std::string GetProcessImagePath(DWORD pid);
// The Unicode interface's forms: the report as UTF-8 and the path in UTF-16.
std::string BuildProcessReportUtf8(DWORD pid);
std::wstring GetProcessImagePathW(DWORD pid);
