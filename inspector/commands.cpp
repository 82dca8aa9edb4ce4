// The inspector's commands: they act at once on the selected window, on the
// process's priority class, on the tree, or open one of the vendor's links.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "inspector/dialog_controls.h"
#include "inspector/inspector_dialog.h"
#include "inspector/vendor_links.h"
#include "platform/handles.h"
#include "platform/text_encoding.h"
#include "plugin/winproc.h"

namespace {

constexpr int CaptionTextLength = 1024;
constexpr DWORD PriorityAccess = SYNCHRONIZE | PROCESS_SET_INFORMATION;
static_assert(PriorityAccess == 0x100200);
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

HWND SelectedTreeWindow() { return WindowOfItem(SelectedTreeItem); }

void ApplyTransparentBox(HWND dialog) {
  if (SelectedTreeItem == nullptr) return;
  bool checked = IsChecked(dialog, INSPECTOR_TRANSPARENT_BOX);
  int alpha = static_cast<int>(SendDlgItemMessageA(dialog, INSPECTOR_ALPHA_TRACKBAR, TBM_GETPOS, 0, 0));
  SetWindowTransparency(SelectedTreeWindow(), checked, alpha);
  EnableWindow(GetDlgItem(dialog, INSPECTOR_ALPHA_TRACKBAR), checked);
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
      if (SelectedTreeItem != nullptr) {
        ShowWindow(SelectedTreeWindow(), IsChecked(dialog, control) ? SW_SHOW : SW_HIDE);
      }
      break;
    case INSPECTOR_ENABLED_BOX:
      if (SelectedTreeItem != nullptr) EnableWindow(SelectedTreeWindow(), IsChecked(dialog, control));
      break;
    case INSPECTOR_TOP_MOST_BOX:
      if (SelectedTreeItem != nullptr) {
        SetWindowPos(SelectedTreeWindow(), IsChecked(dialog, control) ? HWND_TOPMOST : HWND_NOTOPMOST,
                     0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      }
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
  SetWindowTransparency(SelectedTreeWindow(), IsChecked(dialog, INSPECTOR_TRANSPARENT_BOX), alpha);
}

void SetWindowTransparency(HWND window, bool enable, int alpha) {
  if (SetLayeredWindowAttributesProc == nullptr || !IsWindow(window)) return;
  LONG style = GetWindowLongA(window, GWL_EXSTYLE);
  if (enable) {
    if ((style & WS_EX_LAYERED) == 0) SetWindowLongA(window, GWL_EXSTYLE, style | WS_EX_LAYERED);
    SetLayeredWindowAttributesProc(window, 0, static_cast<BYTE>(alpha), LWA_ALPHA);
  } else {
    // Also when the window's own program made it layered.
    SetWindowLongA(window, GWL_EXSTYLE, style & ~WS_EX_LAYERED);
    RedrawWindow(window, nullptr, nullptr, RepaintWithChildrenAndFrames);
  }
}

bool SetProcessPriority(DWORD priorityClass) {
  // No debug privilege for this.
  platform::ProcessHandle process(OpenProcess(PriorityAccess, FALSE, SelectedPid));
  if (!process) return false;
  return SetPriorityClass(process.Get(), priorityClass) != FALSE;
}

void ApplyCaptionEdit() {
  if (SuppressCaptionEdit) return;
  // The selected window can be the Caption edit itself (the inspected process
  // may be the host): its text is the edit's already, and writing it again
  // would notify again, without end.
  if (SelectedWindow == GetDlgItem(InspectorWindow, INSPECTOR_CAPTION_EDIT)) return;
  if (InspectorIsUnicode) {
    // One unit more than the limit shows whether the cut falls inside a pair.
    WCHAR text[CaptionTextLength + 1];
    int length = GetDlgItemTextW(InspectorWindow, INSPECTOR_CAPTION_EDIT, text, CaptionTextLength + 1);
    size_t kept = platform::SurrogateSafeCut(
        std::wstring_view(text, length > 0 ? static_cast<size_t>(length) : 0), CaptionTextLength - 1);
    text[kept] = L'\0';
    SetWindowTextW(SelectedWindow, text);
    return;
  }
  char text[CaptionTextLength];
  if (GetDlgItemTextA(InspectorWindow, INSPECTOR_CAPTION_EDIT, text, CaptionTextLength) <= 0) {
    text[0] = '\0';
  }
  SetWindowTextA(SelectedWindow, text);
}

void ApplyPositionEdits() {
  if (SuppressPositionEdits) return;
  auto read = [](int edit) {
    return static_cast<int>(GetDlgItemInt(InspectorWindow, edit, nullptr, TRUE));
  };
  int top = read(INSPECTOR_TOP_EDIT);
  int left = read(INSPECTOR_LEFT_EDIT);
  int width = read(INSPECTOR_WIDTH_EDIT);
  int height = read(INSPECTOR_HEIGHT_EDIT);
  MoveWindow(SelectedWindow, left, top, width, height, TRUE);
}
