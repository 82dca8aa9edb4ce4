// The window inspector of the verb "open".
#pragma once

#include <windows.h>

extern DWORD SelectedPid;

// Runs the inspector dialog modally over the owner, on the process; returns
// when the user closes it.
void OpenWindowInspector(HWND owner, DWORD pid);
