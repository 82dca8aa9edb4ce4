// The tree of the process's windows: the fill, the lazy expansion and the
// collapse, and the display of the selected window.
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <optional>
#include <string>

#include "backend/nt/debug_privilege_and_control.h"
#include "inspector/dialog_controls.h"
#include "inspector/inspector_dialog.h"
#include "platform/handles.h"
#include "platform/module_state.h"
#include "platform/text_encoding.h"
#include "report/format.h"

namespace {

constexpr UINT WindowItemMask =
    TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM | TVIF_STATE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
constexpr UINT PlaceholderItemMask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
static_assert(WindowItemMask == 0x6F && PlaceholderItemMask == 0x63);

constexpr int ItemTextLength = 256;
constexpr int PropertyTextLength = 1024;
constexpr int ImageWithoutChildren = 0;
constexpr int ImageWithChildren = 1;
constexpr DWORD TreeReadAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

uint32_t HandleValue(HWND window) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

int SystemWindowText(HWND window, char* text, int capacity) { return GetWindowTextA(window, text, capacity); }
int SystemWindowText(HWND window, WCHAR* text, int capacity) { return GetWindowTextW(window, text, capacity); }
BOOL AskWindowText(HWND window, char* text, int capacity, DWORD_PTR* copied) {
  return SendMessageTimeoutA(window, WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(text),
                             SMTO_BLOCK | SMTO_ABORTIFHUNG, WindowAnswerMilliseconds, copied) != 0;
}
BOOL AskWindowText(HWND window, WCHAR* text, int capacity, DWORD_PTR* copied) {
  return SendMessageTimeoutW(window, WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(text),
                             SMTO_BLOCK | SMTO_ABORTIFHUNG, WindowAnswerMilliseconds, copied) != 0;
}

// The window's text into capacity units with its NUL; its length, 0 for none.
// A window that does not exist (a null handle among them) has no text;
// asking the system for it anyway can give back whatever was in the buffer.
// The text of another process's window comes from the system's copy, with no
// message; a window of this process is asked, but never waited for longer
// than a moment, since its thread may be one that stopped answering.
template <typename Char>
int ReadWindowTextInto(HWND window, Char* text, int capacity) {
  if (!IsWindow(window)) return 0;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId()) {
    int length = SystemWindowText(window, text, capacity);
    return length > 0 ? length : 0;
  }
  DWORD_PTR copied = 0;
  if (!AskWindowText(window, text, capacity, &copied)) return 0;
  if (copied >= static_cast<DWORD_PTR>(capacity)) copied = static_cast<DWORD_PTR>(capacity - 1);
  text[copied] = 0;
  return static_cast<int>(copied);
}

bool ReadWindowText(HWND window, char* text, int length) { return ReadWindowTextInto(window, text, length) > 0; }
bool ReadClassName(HWND window, char* text, int length) {
  return IsWindow(window) && GetClassNameA(window, text, length) > 0;
}

// The same in UTF-16: at most limit units, cut before a surrogate pair
// rather than inside it.
std::wstring ReadWideText(HWND window, int limit, bool className) {
  if (!IsWindow(window)) return std::wstring();
  // One unit more than the limit shows whether the cut falls inside a pair.
  std::wstring text(static_cast<size_t>(limit) + 2, L'\0');
  int length = className ? GetClassNameW(window, text.data(), limit + 2)
                         : ReadWindowTextInto(window, text.data(), limit + 2);
  if (length <= 0) return std::wstring();
  text.resize(platform::SurrogateSafeCut(std::wstring_view(text.data(), static_cast<size_t>(length)),
                                         static_cast<size_t>(limit)));
  return text;
}

// The item's text: the window's text, or its class name when it has none.
std::wstring WideItemText(HWND window) {
  std::wstring text = ReadWideText(window, ItemTextLength - 1, false);
  if (text.empty()) text = ReadWideText(window, ItemTextLength - 1, true);
  return text;
}

// Fills the item's text member and inserts it with the dialog's character set.
void InsertItem(TVINSERTSTRUCTA& insert, char* ansiText, const WCHAR* wideText) {
  if (InspectorIsUnicode) {
    TVINSERTSTRUCTW wide{};
    static_assert(sizeof(wide) == sizeof(insert));
    std::memcpy(&wide, &insert, sizeof(wide));
    wide.item.pszText = const_cast<WCHAR*>(wideText);
    SendMessageW(WindowTree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&wide));
  } else {
    insert.item.pszText = ansiText;
    SendMessageA(WindowTree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert));
  }
}

void InsertWindowItem(HWND window, HTREEITEM parentItem) {
  char text[ItemTextLength];
  std::wstring wideText;
  if (InspectorIsUnicode) {
    wideText = WideItemText(window);
  } else if (!ReadWindowText(window, text, ItemTextLength) && !ReadClassName(window, text, ItemTextLength)) {
    text[0] = '\0';
  }
  bool hasChild = GetWindow(window, GW_CHILD) != nullptr;

  TVINSERTSTRUCTA insert{};
  insert.hParent = parentItem != nullptr ? parentItem : TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = WindowItemMask;
  insert.item.iImage = hasChild ? ImageWithChildren : ImageWithoutChildren;
  insert.item.iSelectedImage = insert.item.iImage;
  insert.item.cChildren = hasChild ? 1 : 0;
  if (IsWindowVisible(window)) {
    insert.item.state = TVIS_BOLD;
    insert.item.stateMask = TVIS_BOLD;
  }
  insert.item.lParam = reinterpret_cast<LPARAM>(window);
  InsertItem(insert, text, wideText.c_str());
}

void InsertPlaceholderItem() {
  char text[] = "This task don't have any window";
  WCHAR wideText[] = L"This task don't have any window";
  TVINSERTSTRUCTA insert{};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = PlaceholderItemMask;
  insert.item.iImage = -1;
  insert.item.iSelectedImage = -1;
  insert.item.cChildren = 0;
  InsertItem(insert, text, wideText);
}

// The Class edit, in the dialog's character set.
void ShowClassName(HWND window) {
  if (InspectorIsUnicode) {
    SetDlgItemTextW(InspectorWindow, INSPECTOR_CLASS_EDIT, ReadWideText(window, PropertyTextLength - 1, true).c_str());
    return;
  }
  char text[PropertyTextLength];
  if (!ReadClassName(window, text, PropertyTextLength)) text[0] = '\0';
  SetDlgItemTextA(InspectorWindow, INSPECTOR_CLASS_EDIT, text);
}

}  // namespace

void SetCheckBox(int box, bool checked) {
  CheckDlgButton(InspectorWindow, box, checked ? BST_CHECKED : BST_UNCHECKED);
}

void PopulateWindowTree() {
  std::optional<nt::DebugPrivilegeScope> privilege;
  if (IsNtPlatform) privilege.emplace();

  platform::ProcessHandle process = platform::OpenProcessById(TreeReadAccess, SelectedPid);
  // A process that took the PID since the dialog opened is not shown: its
  // class is not read and its windows are not listed.
  bool another = process && !process_actions::IsTheProcess(process.Get(), InspectedProcess);
  if (process && !another) CheckPriorityButton(GetPriorityClass(process.Get()));
  process.Reset();

  AnyWindowInserted = false;
  if (!another) EnumWindows(WindowTreeEnumProc, 0);
  if (!AnyWindowInserted) InsertPlaceholderItem();
}

BOOL CALLBACK WindowTreeEnumProc(HWND window, LPARAM parentItem) {
  try {
    DWORD pid = 0;
    if (GetWindowThreadProcessId(window, &pid) == 0 || pid != SelectedPid) return TRUE;
    auto parent = reinterpret_cast<HTREEITEM>(parentItem);
    if (parent == nullptr && !ShowAllWindows && !IsSimpleWindow(window)) return TRUE;
    // The child enumeration also delivers the descendants; only the direct
    // children go under the item.
    if (parent != nullptr && HandleValue(GetParent(window)) != HandleValue(WindowOfItem(parent))) {
      return TRUE;
    }
    InsertWindowItem(window, parent);
    AnyWindowInserted = true;
  } catch (...) {
    // The enumeration runs to its end whatever one window does.
  }
  return TRUE;
}

bool IsSimpleWindow(HWND window) {
  LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
  return (style & WS_SYSMENU) != 0 && (style & WS_DISABLED) == 0;
}

HWND WindowOfItem(HTREEITEM item) {
  if (item == nullptr) return nullptr;
  TVITEMA query{};
  query.mask = TVIF_PARAM;
  query.hItem = item;
  if (!SendMessageA(WindowTree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&query))) return nullptr;
  return reinterpret_cast<HWND>(query.lParam);
}

void CheckPriorityButton(DWORD priorityClass) {
  for (const PriorityButton& entry : PriorityClassTable) {
    if (entry.priorityClass == priorityClass) {
      CheckDlgButton(InspectorWindow, entry.button, BST_CHECKED);
      return;
    }
  }
}

void ExpandWindowItem(HTREEITEM item) {
  HWND window = WindowOfItem(item);
  // A null parent would enumerate the top-level windows instead.
  if (window == nullptr) return;
  EnumChildWindows(window, WindowTreeEnumProc, reinterpret_cast<LPARAM>(item));
}

void CollapseWindowItem(HTREEITEM item) {
  TVITEMA children{};
  children.mask = TVIF_CHILDREN;
  children.hItem = item;
  if (!SendMessageA(WindowTree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&children))) return;
  // The next expansion enumerates the child windows afresh.
  for (;;) {
    auto child = reinterpret_cast<HTREEITEM>(
        SendMessageA(WindowTree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
    if (child == nullptr) break;
    if (!SendMessageA(WindowTree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(child))) break;
  }
  // Some tree views drop the expand button with the last child; the item keeps it.
  SendMessageA(WindowTree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&children));
}

void ShowSelectedWindow(HTREEITEM item) {
  HWND window = WindowOfItem(item);
  std::string handle = FormatHex(HandleValue(window), 8);
  SetWindowTextA(InspectorWindow, ("Handle: " + handle).c_str());
  SelectedTreeItem = item;
  SelectedWindow = window;

  SetCheckBox(INSPECTOR_VISIBLE_BOX, IsWindowVisible(window) != FALSE);
  SetCheckBox(INSPECTOR_ENABLED_BOX, IsWindowEnabled(window) != FALSE);
  SetCheckBox(INSPECTOR_TOP_MOST_BOX, (GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);

  ShowWindowText(window);
  ShowClassName(window);
  SetDlgItemTextA(InspectorWindow, INSPECTOR_HANDLE_EDIT, handle.c_str());
  ShowWindowBounds(window);
}

void ShowWindowText(HWND window) {
  // Filling the edit is no change by the user: the window keeps its text,
  // which may be longer than the edit holds.
  SuppressCaptionEdit = true;
  platform::ScopeExit resume([] { SuppressCaptionEdit = false; });
  if (InspectorIsUnicode) {
    SetDlgItemTextW(InspectorWindow, INSPECTOR_CAPTION_EDIT,
                    ReadWideText(window, PropertyTextLength - 1, false).c_str());
    return;
  }
  char text[PropertyTextLength];
  if (!ReadWindowText(window, text, PropertyTextLength)) text[0] = '\0';
  SetDlgItemTextA(InspectorWindow, INSPECTOR_CAPTION_EDIT, text);
}

void ShowWindowBounds(HWND window) {
  SuppressPositionEdits = true;
  platform::ScopeExit resume([] { SuppressPositionEdits = false; });
  RECT bounds{};
  if (!GetWindowRect(window, &bounds)) bounds = RECT{};
  SetDlgItemTextA(InspectorWindow, INSPECTOR_WIDTH_EDIT, std::to_string(bounds.right - bounds.left).c_str());
  SetDlgItemTextA(InspectorWindow, INSPECTOR_HEIGHT_EDIT, std::to_string(bounds.bottom - bounds.top).c_str());
  SetDlgItemTextA(InspectorWindow, INSPECTOR_TOP_EDIT, std::to_string(bounds.top).c_str());
  SetDlgItemTextA(InspectorWindow, INSPECTOR_LEFT_EDIT, std::to_string(bounds.left).c_str());
}

void ForgetDeletedItem(HTREEITEM item) {
  if (item != nullptr && item == SelectedTreeItem) SelectedTreeItem = nullptr;
}
