// The window inspector of the verb "open".
#pragma once

#include <windows.h>

// The process whose windows the inspector shows; kept after the dialog closes.
extern DWORD SelectedPid;

// Runs the inspector dialog modally over the owner, on the process; returns
// when the user closes it.
void OpenWindowInspector(HWND owner, DWORD pid);
