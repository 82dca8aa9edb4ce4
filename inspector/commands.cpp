// The inspector's commands: they act at once on the selected window, on the
// process's priority class, on the tree, or open one of the vendor's links.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "backend/process_layer/process_actions.h"
#include "inspector/dialog_controls.h"
#include "inspector/inspector_dialog.h"
#include "inspector/vendor_links.h"
#include "inspector/window_calls.h"
#include "platform/handles.h"
#include "platform/module_state.h"
#include "platform/text_encoding.h"

namespace {

constexpr int CaptionTextLength = 1024;
constexpr UINT RepaintWithChildrenAndFrames = RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME;
static_assert(RepaintWithChildrenAndFrames == 0x485);

constexpr char ProductInformationCaption[] = "What is Quillarc";
constexpr char ProductInformation[] =
    "Quillarc brings back the data you thought was gone.\n"
    "\n"
    "It finds and recovers deleted files, files on quick-formatted or damaged disks, "
    "and whole partitions that were deleted or lost.\n"
    "\n"
    "It reads the FAT12, FAT16, FAT32 and NTFS file systems on hard disks, floppy disks, "
    "memory cards, USB flash drives and other removable media.\n"
    "\n"
    "It can save a failing disk as an image file once and then recover from the image, "
    "so that the damaged disk is spared further reading.\n"
    "\n"
    "Its simple interface shows the files it found in their original folders, with a "
    "preview of each file before you recover it.\n"
    "\n"
    "Download and install the Quillarc demo, and this banner disappears.";

bool IsChecked(HWND dialog, int box) { return IsDlgButtonChecked(dialog, box) == BST_CHECKED; }

// A change handed to a worker whose box waits for it: a change that has not
// been made within the answer time puts the box back as it was before the
// click, and once it is made after all the box shows the window's state.
struct PendingChange {
  int box;
  HWND window;
  bool boxBefore;
  DWORD handedAt;
  CallDone done;
  bool setBack;
};
std::vector<PendingChange> PendingChanges;
constexpr UINT_PTR PendingChangeTimer = 1;
constexpr UINT PendingChangePollMilliseconds = 100;

// The one window every command acts on: the selected item's, and none while
// no item is selected (after a refill or a collapse deleted it).
HWND TargetWindow() { return SelectedTreeItem != nullptr ? SelectedWindow : nullptr; }

// The inspected process may be the host itself. The dialog, its controls and
// the windows that own it (which the modal loop keeps disabled) must stay
// usable, or nothing would take input any more.
bool IsInspectorOrItsControl(HWND window) {
  return window != nullptr && (window == InspectorWindow || IsChild(InspectorWindow, window));
}
bool OwnsInspector(HWND window) {
  if (window == nullptr) return false;
  for (HWND owner = GetWindow(InspectorWindow, GW_OWNER); owner != nullptr; owner = GetWindow(owner, GW_OWNER)) {
    if (owner == window) return true;
  }
  return false;
}
bool IsProtected(HWND window) { return IsInspectorOrItsControl(window) || OwnsInspector(window); }

bool IsLayered(HWND window) { return (GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_LAYERED) != 0; }

// The box of a window's state as the window has it now; the trackbar follows "Transparent".
void ShowBoxState(HWND dialog, int box, HWND window) {
  bool checked = box == INSPECTOR_ENABLED_BOX ? IsWindowEnabled(window) != FALSE : IsLayered(window);
  SetCheckBox(box, checked);
  if (box == INSPECTOR_TRANSPARENT_BOX) EnableWindow(GetDlgItem(dialog, INSPECTOR_ALPHA_TRACKBAR), checked);
}

void WatchChange(HWND dialog, int box, HWND window, bool boxBefore, CallDone done) {
  if (done->load()) return;
  PendingChanges.push_back(PendingChange{box, window, boxBefore, GetTickCount(), std::move(done), false});
  SetTimer(dialog, PendingChangeTimer, PendingChangePollMilliseconds, nullptr);
}

// A window that exists and does not answer now. One that has gone is no
// reason to refuse: the call on it fails at once, and the box keeps the click.
bool DoesNotAnswer(HWND window) { return IsWindow(window) && !WindowAnswers(window); }

// Making a protected window transparent is refused, and so is any change of
// the extended style of a window that does not answer: that change waits for
// the window's answer.
bool TransparencyRefused(HWND window, bool enable) {
  if (enable && IsProtected(window)) return true;
  bool styleChanges = !enable || !IsLayered(window);
  return styleChanges && DoesNotAnswer(window);
}

// A protected window must keep some part on a monitor, and some size.
bool StaysInView(HWND window, int left, int top, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  RECT bounds{left, top, left + width, top + height};
  // A child window's position is relative to its parent's client area.
  HWND parent = GetAncestor(window, GA_PARENT);
  if ((GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD) != 0 && parent != nullptr) {
    MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&bounds), 2);
  }
  return MonitorFromRect(&bounds, MONITOR_DEFAULTTONULL) != nullptr;
}

void ApplyVisibleBox(HWND dialog) {
  HWND window = TargetWindow();
  if (window == nullptr) return;
  bool show = IsChecked(dialog, INSPECTOR_VISIBLE_BOX);
  if (!show && IsProtected(window)) {
    SetCheckBox(INSPECTOR_VISIBLE_BOX, IsWindowVisible(window) != FALSE);
    return;
  }
  // Handed to the window's own thread, so a window that does not answer
  // cannot hold the dialog.
  ShowWindowAsync(window, show ? SW_SHOW : SW_HIDE);
}

void ApplyEnabledBox(HWND dialog) {
  HWND window = TargetWindow();
  if (window == nullptr) return;
  bool enable = IsChecked(dialog, INSPECTOR_ENABLED_BOX);
  // EnableWindow waits for the window's answer; there is no form that does
  // not. A window that does not answer now is refused, and one that answers
  // may still stop before the call: the call is not made on this thread.
  bool refused = OwnsInspector(window) || (!enable && IsInspectorOrItsControl(window)) || DoesNotAnswer(window);
  CallDone done;
  if (!refused) done = CallWithoutWaiting(window, [window, enable] { EnableWindow(window, enable); });
  if (!done) {
    SetCheckBox(INSPECTOR_ENABLED_BOX, IsWindowEnabled(window) != FALSE);
    return;
  }
  WatchChange(dialog, INSPECTOR_ENABLED_BOX, window, !enable, std::move(done));
}

void ApplyTopMostBox(HWND dialog) {
  HWND window = TargetWindow();
  if (window == nullptr) return;
  SetWindowPos(window, IsChecked(dialog, INSPECTOR_TOP_MOST_BOX) ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
}

// Applies the box and the trackbar's alpha to the target; a refused change
// puts the box back to the window's real state. The trackbar follows the box.
// A click of the box (not a move of the trackbar) waits for its change.
void ApplyTransparency(HWND dialog, bool clicked) {
  HWND window = TargetWindow();
  bool checked = IsChecked(dialog, INSPECTOR_TRANSPARENT_BOX);
  int alpha = static_cast<int>(SendDlgItemMessageA(dialog, INSPECTOR_ALPHA_TRACKBAR, TBM_GETPOS, 0, 0));
  if (window == nullptr) return;
  // The style change waits for the window's answer; the calls keep their
  // order on the worker.
  CallDone done;
  if (!TransparencyRefused(window, checked)) {
    done = CallWithoutWaiting(window, [window, checked, alpha] { SetWindowTransparency(window, checked, alpha); });
  }
  if (!done) {
    ShowBoxState(dialog, INSPECTOR_TRANSPARENT_BOX, window);
    return;
  }
  if (clicked) WatchChange(dialog, INSPECTOR_TRANSPARENT_BOX, window, !checked, std::move(done));
}

void ApplyTransparentBox(HWND dialog) {
  if (SelectedTreeItem == nullptr) return;
  EnableWindow(GetDlgItem(dialog, INSPECTOR_ALPHA_TRACKBAR), IsChecked(dialog, INSPECTOR_TRANSPARENT_BOX));
  ApplyTransparency(dialog, true);
}

void SwitchSimpleMode(HWND dialog) {
  ShowAllWindows = !IsChecked(dialog, INSPECTOR_SIMPLE_MODE_BOX);
  SendMessageA(WindowTree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  PopulateWindowTree();
}

void ApplyPriorityButtons(HWND dialog) {
  for (const PriorityButton& entry : PriorityClassTable) {
    if (IsChecked(dialog, entry.button)) {
      SetProcessPriority(entry.priorityClass);
      return;
    }
  }
  MessageBoxA(dialog, "Nothing selected", "error", MB_ICONERROR);
}

}  // namespace

INT_PTR RunInspectorCommand(HWND dialog, WPARAM wParam) {
  int control = LOWORD(wParam);
  int code = HIWORD(wParam);
  switch (control) {
    case IDCANCEL:
      EndDialog(dialog, static_cast<INT_PTR>(wParam));
      return TRUE;
    case INSPECTOR_FEEDBACK_BUTTON: {
      std::string mail = std::string("mailto:") + FeedbackAddress;
      ShellExecuteA(dialog, nullptr, mail.c_str(), nullptr, nullptr, SW_SHOW);
      break;
    }
    case INSPECTOR_VISIBLE_BOX:
      ApplyVisibleBox(dialog);
      break;
    case INSPECTOR_ENABLED_BOX:
      ApplyEnabledBox(dialog);
      break;
    case INSPECTOR_TOP_MOST_BOX:
      ApplyTopMostBox(dialog);
      break;
    case INSPECTOR_TRANSPARENT_BOX:
      ApplyTransparentBox(dialog);
      break;
    case INSPECTOR_SIMPLE_MODE_BOX:
      SwitchSimpleMode(dialog);
      break;
    case INSPECTOR_REALTIME_BUTTON:
    case INSPECTOR_HIGH_BUTTON:
    case INSPECTOR_NORMAL_BUTTON:
    case INSPECTOR_LOW_BUTTON:
      ApplyPriorityButtons(dialog);
      break;
    case INSPECTOR_WIDTH_EDIT:
    case INSPECTOR_HEIGHT_EDIT:
    case INSPECTOR_TOP_EDIT:
    case INSPECTOR_LEFT_EDIT:
      if (code == EN_CHANGE) ApplyPositionEdits();
      break;
    case INSPECTOR_CAPTION_EDIT:
      // Only a change of the text writes it into the window; focus changes
      // and the second notification of each change write nothing.
      if (code == EN_CHANGE) ApplyCaptionEdit();
      break;
    case INSPECTOR_BANNER:
      // Only a click opens the page, not the control's other notifications.
      if (code != STN_CLICKED && code != STN_DBLCLK) break;
      ShellExecuteA(nullptr, nullptr, VendorWebPage, nullptr, nullptr, SW_SHOW);
      break;
    case INSPECTOR_ABOUT_PRODUCT_BUTTON:
      MessageBoxA(nullptr, ProductInformation, ProductInformationCaption, MB_ICONINFORMATION);
      break;
    default:
      break;
  }
  return FALSE;
}

void ScrollTransparency(HWND dialog) {
  int alpha = static_cast<int>(SendDlgItemMessageA(dialog, INSPECTOR_ALPHA_TRACKBAR, TBM_GETPOS, 0, 0));
  SetWindowTextA(dialog, std::to_string(alpha).c_str());
  ApplyTransparency(dialog, false);
}

void CheckPendingChanges(HWND dialog) {
  DWORD now = GetTickCount();
  for (auto change = PendingChanges.begin(); change != PendingChanges.end();) {
    // Only the selected window's boxes show its state.
    bool shown = TargetWindow() == change->window;
    if (change->done->load()) {
      if (change->setBack && shown) ShowBoxState(dialog, change->box, change->window);
      change = PendingChanges.erase(change);
      continue;
    }
    if (!change->setBack && now - change->handedAt >= WindowAnswerMilliseconds) {
      change->setBack = true;
      if (shown) {
        SetCheckBox(change->box, change->boxBefore);
        if (change->box == INSPECTOR_TRANSPARENT_BOX) {
          EnableWindow(GetDlgItem(dialog, INSPECTOR_ALPHA_TRACKBAR), change->boxBefore);
        }
      }
    }
    ++change;
  }
  if (PendingChanges.empty()) KillTimer(dialog, PendingChangeTimer);
}

void ForgetPendingChanges() { PendingChanges.clear(); }

void SetWindowTransparency(HWND window, bool enable, int alpha) {
  if (SetLayeredWindowAttributesProc == nullptr || !IsWindow(window)) return;
  LONG_PTR style = GetWindowLongPtrA(window, GWL_EXSTYLE);
  if (enable) {
    if ((style & WS_EX_LAYERED) == 0) SetWindowLongPtrA(window, GWL_EXSTYLE, style | WS_EX_LAYERED);
    SetLayeredWindowAttributesProc(window, 0, static_cast<BYTE>(alpha), LWA_ALPHA);
  } else {
    // Also when the window's own program made it layered.
    SetWindowLongPtrA(window, GWL_EXSTYLE, style & ~WS_EX_LAYERED);
    RedrawWindow(window, nullptr, nullptr, RepaintWithChildrenAndFrames);
  }
}

bool SetProcessPriority(DWORD priorityClass) {
  // The whole identity the dialog opened for: a process that took the PID
  // since is not changed.
  process_actions::ActionResult result = process_actions::SetPriorityClassOf(InspectedProcess, priorityClass);
  if (InspectedProcessLog) InspectedProcessLog(priorityClass, result);
  return result == process_actions::ActionResult::Done;
}

void ApplyCaptionEdit() {
  if (SuppressCaptionEdit) return;
  HWND window = TargetWindow();
  if (window == nullptr) return;
  // The selected window can be the Caption edit itself (the inspected process
  // may be the host): its text is the edit's already, and writing it again
  // would notify again, without end.
  if (window == GetDlgItem(InspectorWindow, INSPECTOR_CAPTION_EDIT)) return;
  if (IsProtected(window)) {
    ShowWindowText(window);
    return;
  }
  // Not SetWindowText, which waits as long as the window does not answer;
  // and not on this thread for another thread's window, so that typing never
  // waits for it. Each text is a copy of its own.
  if (InspectorIsUnicode) {
    // One unit more than the limit shows whether the cut falls inside a pair.
    WCHAR text[CaptionTextLength + 1];
    int length = GetDlgItemTextW(InspectorWindow, INSPECTOR_CAPTION_EDIT, text, CaptionTextLength + 1);
    size_t kept = platform::SurrogateSafeCut(
        std::wstring_view(text, length > 0 ? static_cast<size_t>(length) : 0), CaptionTextLength - 1);
    CallWithoutWaiting(window, [window, typed = std::wstring(text, kept)] {
      DWORD_PTR result = 0;
      SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()),
                          SMTO_BLOCK | SMTO_ABORTIFHUNG, WindowAnswerMilliseconds, &result);
    });
    return;
  }
  char text[CaptionTextLength];
  if (GetDlgItemTextA(InspectorWindow, INSPECTOR_CAPTION_EDIT, text, CaptionTextLength) <= 0) {
    text[0] = '\0';
  }
  CallWithoutWaiting(window, [window, typed = std::string(text)] {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()),
                        SMTO_BLOCK | SMTO_ABORTIFHUNG, WindowAnswerMilliseconds, &result);
  });
}

void ApplyPositionEdits() {
  if (SuppressPositionEdits) return;
  HWND window = TargetWindow();
  if (window == nullptr) return;
  auto read = [](int edit) {
    return static_cast<int>(GetDlgItemInt(InspectorWindow, edit, nullptr, TRUE));
  };
  int top = read(INSPECTOR_TOP_EDIT);
  int left = read(INSPECTOR_LEFT_EDIT);
  int width = read(INSPECTOR_WIDTH_EDIT);
  int height = read(INSPECTOR_HEIGHT_EDIT);
  if (IsProtected(window) && !StaysInView(window, left, top, width, height)) {
    ShowWindowBounds(window);
    return;
  }
  // Handed to the window's own thread when it is another's, so a window that
  // does not answer cannot hold the dialog.
  SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
}
