// The window inspector of the verb "open".
#pragma once

#include <windows.h>

// The process whose windows the inspector shows; kept after the dialog closes.
extern DWORD SelectedPid;

// Runs the inspector dialog modally over the owner, on the process; returns
// when the user closes it. False, with nothing opened, while another thread's
// inspector is open: that one is brought forward.
bool OpenWindowInspector(HWND owner, DWORD pid);
// The same as a Unicode dialog: window texts, class names, tree items and
// the Caption edit in UTF-16.
bool OpenWindowInspectorW(HWND owner, DWORD pid);
