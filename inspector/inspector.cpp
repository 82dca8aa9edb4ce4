// The inspector dialog: its entry, start, notifications and closing.
#include "inspector/inspector.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>

#include "inspector/dialog_controls.h"
#include "inspector/inspector_dialog.h"
#include "platform/handles.h"
#include "platform/process_control.h"
#include "platform/module_state.h"

DWORD SelectedPid = 0;
process_actions::ProcessIdentity InspectedProcess;
ProcessChangeLog InspectedProcessLog;
HWND InspectorWindow = nullptr;
HWND WindowTree = nullptr;
HTREEITEM SelectedTreeItem = nullptr;
HWND SelectedWindow = nullptr;
bool ShowAllWindows = true;
bool SuppressPositionEdits = false;
bool SuppressCaptionEdit = false;
bool AnyWindowInserted = false;
bool InspectorIsUnicode = false;

namespace {

constexpr char ProductRegistryKey[] = "software\\Norwave\\Quillarc";
// The bottom row with the banner and the "?" button.
constexpr int BannerRowHeight = 36;
constexpr int OpaqueAlpha = 255;

void StartInspector(HWND dialog) {
  InspectorWindow = dialog;
  // Nothing left from an earlier opening is acted on.
  SelectedTreeItem = nullptr;
  SelectedWindow = nullptr;
  ForgetPendingChanges();
  HideBannerIfProductInstalled();
  WindowTree = GetDlgItem(dialog, INSPECTOR_WINDOW_TREE);

  HWND trackbar = GetDlgItem(dialog, INSPECTOR_ALPHA_TRACKBAR);
  EnableWindow(trackbar, FALSE);
  EnableWindow(GetDlgItem(dialog, INSPECTOR_TRANSPARENT_BOX),
               SetLayeredWindowAttributesProc != nullptr);
  SendMessageA(trackbar, TBM_SETRANGEMAX, FALSE, OpaqueAlpha);
  SendMessageA(trackbar, TBM_SETPOS, TRUE, OpaqueAlpha);

  SendMessageA(WindowTree, TVM_SETIMAGELIST, TVSIL_NORMAL,
               reinterpret_cast<LPARAM>(WindowImageList));
  // The box tells the truth about the mode the tree is filled in, which
  // persists from the previous opening.
  CheckDlgButton(dialog, INSPECTOR_SIMPLE_MODE_BOX, ShowAllWindows ? BST_UNCHECKED : BST_CHECKED);
  PopulateWindowTree();
}

void HandleTreeNotification(const NMHDR* header) {
  if (header == nullptr || header->hwndFrom != WindowTree) return;
  // A Unicode dialog gets the W notifications; both records have one layout
  // for the members read here.
  static_assert(sizeof(NMTREEVIEWA) == sizeof(NMTREEVIEWW));
  auto treeNotification = reinterpret_cast<const NMTREEVIEWA*>(header);
  switch (header->code) {
    case TVN_ITEMEXPANDINGA:
    case TVN_ITEMEXPANDINGW:
      if (treeNotification->action == TVE_EXPAND) ExpandWindowItem(treeNotification->itemNew.hItem);
      break;
    case TVN_ITEMEXPANDEDA:
    case TVN_ITEMEXPANDEDW:
      if (treeNotification->action == TVE_COLLAPSE) {
        CollapseWindowItem(treeNotification->itemNew.hItem);
      }
      break;
    case TVN_SELCHANGEDA:
    case TVN_SELCHANGEDW:
      ShowSelectedWindow(treeNotification->itemNew.hItem);
      break;
    case TVN_DELETEITEMA:
    case TVN_DELETEITEMW:
      ForgetDeletedItem(treeNotification->itemOld.hItem);
      break;
    default:
      break;
  }
}

// The identity of the process that has the PID now: its creation time.
process_actions::ProcessIdentity CurrentIdentity(DWORD pid) {
  process_actions::ProcessIdentity identity;
  identity.pid = pid;
  platform::ProcessHandle process = platform::OpenWithQuery(pid, 0);
  if (process) identity.creationTime = static_cast<ULONGLONG>(platform::CreationTimeOf(process.Get()).value_or(0));
  return identity;
}

// The dialog's state is the module's own, so one inspector runs at a time.
std::atomic<bool> InspectorRunning{false};

bool RunInspector(HWND owner, const process_actions::ProcessIdentity& process, bool unicode,
                  const ProcessChangeLog& changeLog) {
  // An opening from another thread while one runs brings that one forward.
  if (InspectorRunning.exchange(true)) {
    HWND running = InspectorWindow;
    if (running != nullptr) SetForegroundWindow(running);
    return false;
  }
  platform::ScopeExit done([] { InspectorRunning = false; });
  SelectedPid = process.pid;
  InspectedProcess = process;
  // The name check may hold the caller's texts: it goes with the dialog.
  InspectedProcessLog = changeLog;
  platform::ScopeExit forget([] {
    InspectedProcess.isListedName = nullptr;
    InspectedProcessLog = nullptr;
  });
  InspectorIsUnicode = unicode;
  // The tree view and the trackbar are common controls.
  InitCommonControls();
  if (unicode) {
    DialogBoxParamW(ModuleInstance, MAKEINTRESOURCEW(INSPECTOR_DIALOG), owner, InspectorDialogProc, 0);
  } else {
    DialogBoxParamA(ModuleInstance, MAKEINTRESOURCEA(INSPECTOR_DIALOG), owner, InspectorDialogProc, 0);
  }
  return true;
}

}  // namespace

bool OpenWindowInspector(HWND owner, const process_actions::ProcessIdentity& process,
                         const ProcessChangeLog& changeLog) {
  return RunInspector(owner, process, false, changeLog);
}

bool OpenWindowInspectorW(HWND owner, const process_actions::ProcessIdentity& process,
                          const ProcessChangeLog& changeLog) {
  return RunInspector(owner, process, true, changeLog);
}

bool OpenWindowInspector(HWND owner, DWORD pid) {
  return RunInspector(owner, CurrentIdentity(pid), false, ProcessChangeLog());
}

INT_PTR CALLBACK InspectorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    switch (message) {
      case WM_INITDIALOG:
        StartInspector(dialog);
        return TRUE;
      case WM_NOTIFY:
        // No expansion is ever vetoed.
        HandleTreeNotification(reinterpret_cast<const NMHDR*>(lParam));
        return FALSE;
      case WM_COMMAND:
        return RunInspectorCommand(dialog, wParam);
      case WM_HSCROLL:
        ScrollTransparency(dialog);
        return FALSE;
      case WM_TIMER:
        CheckPendingChanges(dialog);
        return TRUE;
      case WM_CLOSE:
        EndDialog(dialog, 0);
        return TRUE;
      case WM_DESTROY:
        // The items go with the tree; the image list outlives the dialog.
        ForgetPendingChanges();
        return TRUE;
      default:
        return FALSE;
    }
  } catch (...) {
    return FALSE;
  }
}

void HideBannerIfProductInstalled() {
  RECT bounds{};
  GetWindowRect(InspectorWindow, &bounds);
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, ProductRegistryKey, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
    return;
  }
  platform::RegistryKey key(opened);
  key.Close();
  // Those who have the vendor's product see no advertisement.
  MoveWindow(InspectorWindow, bounds.left, bounds.top, bounds.right - bounds.left,
             bounds.bottom - bounds.top - BannerRowHeight, FALSE);
}
