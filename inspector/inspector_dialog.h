// The inspector dialog's state and procedures, shared by its units: the
// dialog itself (inspector.cpp), the window tree (window_tree.cpp) and the
// commands (commands.cpp).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "inspector/dialog_controls.h"
#include "backend/process_layer/process_actions.h"
#include "inspector/inspector.h"

// The process the open dialog acts on (SelectedPid is its PID), and who
// hears of each change made to it while the dialog is open.
extern process_actions::ProcessIdentity InspectedProcess;
extern ProcessChangeLog InspectedProcessLog;

// Process-wide; they keep their values from one opening to the next and only
// the dialog's thread touches them.
extern HWND InspectorWindow;
extern HWND WindowTree;
extern HTREEITEM SelectedTreeItem;  // 0: nothing selected
extern HWND SelectedWindow;
extern bool ShowAllWindows;         // false: "Simple mode"
extern bool SuppressPositionEdits;  // set while the dialog writes the position edits
extern bool SuppressCaptionEdit;    // set while the dialog fills the Caption edit
extern bool AnyWindowInserted;
// Set by the entry that opened the dialog: a Unicode dialog reads and writes
// every text in UTF-16, the ANSI one in the ANSI code page.
extern bool InspectorIsUnicode;

// The longest wait for a window's answer to a text message: by the worker for
// another thread's window (window_calls.h), by the dialog for a window of its
// own process. One that the system reports as hung is not waited for at all.
constexpr UINT WindowAnswerMilliseconds = 1000;

// The priority class of each radio button; the first checked button, in this
// order, gives the class to set.
struct PriorityButton {
  int button;
  DWORD priorityClass;
};
constexpr PriorityButton PriorityClassTable[] = {
    {INSPECTOR_REALTIME_BUTTON, REALTIME_PRIORITY_CLASS},
    {INSPECTOR_HIGH_BUTTON, HIGH_PRIORITY_CLASS},
    {INSPECTOR_NORMAL_BUTTON, NORMAL_PRIORITY_CLASS},
    {INSPECTOR_LOW_BUTTON, IDLE_PRIORITY_CLASS},
};

INT_PTR CALLBACK InspectorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void HideBannerIfProductInstalled();

// The window tree.
void PopulateWindowTree();
BOOL CALLBACK WindowTreeEnumProc(HWND window, LPARAM parentItem);
bool IsSimpleWindow(HWND window);
HWND WindowOfItem(HTREEITEM item);
void CheckPriorityButton(DWORD priorityClass);
void ExpandWindowItem(HTREEITEM item);
void CollapseWindowItem(HTREEITEM item);
void ShowSelectedWindow(HTREEITEM item);
// Write the window's real text, and its real rectangle, into the edits
// without acting on the window.
void ShowWindowText(HWND window);
// Checks or clears one of the dialog's boxes.
void SetCheckBox(int box, bool checked);
void ShowWindowBounds(HWND window);
// Keeps SelectedTreeItem off deleted items.
void ForgetDeletedItem(HTREEITEM item);

// The commands; the result is what the dialog procedure returns.
INT_PTR RunInspectorCommand(HWND dialog, WPARAM wParam);
void ScrollTransparency(HWND dialog);
// The changes handed to a worker whose boxes wait for them, on the dialog's timer.
void CheckPendingChanges(HWND dialog);
// At each opening and closing of the dialog: no box waits for an earlier change.
void ForgetPendingChanges();
void SetWindowTransparency(HWND window, bool enable, int alpha);
bool SetProcessPriority(DWORD priorityClass);
void ApplyCaptionEdit();
void ApplyPositionEdits();
