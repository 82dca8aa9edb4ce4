// The window inspector of the verb "open".
#pragma once

#include <windows.h>

#include <functional>

#include "backend/process_layer/process_actions.h"

// The process whose windows the inspector shows; kept after the dialog closes.
extern DWORD SelectedPid;

// Runs the inspector dialog modally over the owner, on the process; returns
// when the user closes it. The dialog acts only on the process of that
// identity, for its whole life: a process that took the PID later is not
// reached. The identity's name check is asked only while the dialog runs.
// False, with nothing opened, while another thread's inspector is open: that
// one is brought forward.
// Each change it makes to the process (its priority class) and how it went
// is told to changeLog, on the dialog's thread.
using ProcessChangeLog = std::function<void(DWORD priorityClass, process_actions::ActionResult result)>;
bool OpenWindowInspector(HWND owner, const process_actions::ProcessIdentity& process,
                         const ProcessChangeLog& changeLog = ProcessChangeLog());
// The same as a Unicode dialog: window texts, class names, tree items and
// the Caption edit in UTF-16.
bool OpenWindowInspectorW(HWND owner, const process_actions::ProcessIdentity& process,
                          const ProcessChangeLog& changeLog = ProcessChangeLog());
// On the process that has the PID now (exactly that PID).
bool OpenWindowInspector(HWND owner, DWORD pid);
