// Drives the window inspector as a user would: the dialog runs modally on the
// test's main thread, and a second thread finds it, clicks and types into its
// controls and reads them back. Every run has a watchdog, so a failure ends
// the dialog instead of hanging the test.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace inspector_test {

// The inspector's control identifiers.
enum Control : int {
  WindowTreeControl = 101,
  FeedbackButton = 102,
  VisibleBox = 106,
  EnabledBox = 107,
  TopMostBox = 108,
  TransparentBox = 109,
  SimpleModeBox = 110,
  AlphaTrackbar = 111,
  RealtimeButton = 200,
  HighButton = 201,
  NormalButton = 203,
  LowButton = 205,
  WidthEdit = 1000,
  HeightEdit = 1001,
  TopEdit = 1002,
  LeftEdit = 1003,
  CaptionEdit = 1004,
  ClassEdit = 1005,
  HandleEdit = 1006,
  Banner = 10000,
  AboutProductButton = 10001,
};

constexpr DWORD WaitMilliseconds = 10000;
constexpr UINT WatchdogMilliseconds = 60000;

inline std::string ClassOf(HWND window) {
  char name[256];
  int length = GetClassNameA(window, name, sizeof(name));
  return std::string(name, length > 0 ? length : 0);
}

inline std::string TextOf(HWND window) {
  int length = GetWindowTextLengthA(window);
  std::string text(length + 1, '\0');
  length = GetWindowTextA(window, text.data(), length + 1);
  text.resize(length > 0 ? length : 0);
  return text;
}

inline std::string ControlText(HWND dialog, int control) {
  return TextOf(GetDlgItem(dialog, control));
}

// Polls until the predicate holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition, DWORD milliseconds = WaitMilliseconds) {
  DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > milliseconds) return false;
    Sleep(20);
  }
  return true;
}

namespace detail {
struct WindowSearch {
  const std::function<bool(HWND)>* match;
  HWND found;
};
inline BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
  auto search = reinterpret_cast<WindowSearch*>(parameter);
  if (IsWindowVisible(window) && (*search->match)(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}
}  // namespace detail

// The first visible top-level window of the thread that matches.
inline HWND FindThreadWindow(DWORD thread, const std::function<bool(HWND)>& match) {
  detail::WindowSearch search{&match, nullptr};
  EnumThreadWindows(thread, detail::MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline HWND WaitForThreadWindow(DWORD thread, const std::function<bool(HWND)>& match) {
  HWND found = nullptr;
  WaitFor([&] { return (found = FindThreadWindow(thread, match)) != nullptr; });
  return found;
}

inline bool IsDialogWindow(HWND window) { return ClassOf(window) == "#32770"; }

// The texts of a message box's labels, joined by new lines.
inline std::string MessageBoxText(HWND box) {
  std::string text;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) {
      std::string label = TextOf(child);
      if (!label.empty()) text += (text.empty() ? "" : "\n") + label;
    }
  }
  return text;
}

struct InspectorRun {
  bool opened = false;    // the dialog appeared
  bool watchdog = false;  // the watchdog had to end it
  int result = -1;        // what the opening call returned
};

namespace detail {
inline bool& WatchdogFired() {
  static bool fired = false;
  return fired;
}
inline BOOL CALLBACK EndDialogWindow(HWND window, LPARAM) {
  if (IsDialogWindow(window)) EndDialog(window, IDCANCEL);
  return TRUE;
}
inline void CALLBACK EndEveryDialog(HWND, UINT, UINT_PTR, DWORD) {
  WatchdogFired() = true;
  EnumThreadWindows(GetCurrentThreadId(), EndDialogWindow, 0);
}
}  // namespace detail

// Runs `open` on this thread (it shows the inspector modally and returns when
// it closes) and `drive` on a second thread with the dialog's handle. A
// dialog that `drive` leaves open is closed with "Close" afterwards.
inline InspectorRun RunInspector(const std::function<int()>& open,
                                 const std::function<void(HWND dialog)>& drive) {
  InspectorRun run;
  DWORD mainThread = GetCurrentThreadId();
  std::thread driver([&] {
    HWND dialog = WaitForThreadWindow(mainThread, [](HWND window) {
      return IsDialogWindow(window) && GetDlgItem(window, WindowTreeControl) != nullptr;
    });
    if (dialog == nullptr) return;
    run.opened = true;
    try {
      drive(dialog);
    } catch (...) {
      ADD_FAILURE() << "the driver raised an exception";
    }
    if (IsWindow(dialog)) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  detail::WatchdogFired() = false;
  UINT_PTR watchdog = SetTimer(nullptr, 0, WatchdogMilliseconds, detail::EndEveryDialog);
  run.result = open();
  KillTimer(nullptr, watchdog);
  driver.join();
  run.watchdog = detail::WatchdogFired();
  return run;
}

// Clicks a button or box the way the mouse does.
inline void Click(HWND dialog, int control) {
  SendMessageA(GetDlgItem(dialog, control), BM_CLICK, 0, 0);
}

inline bool IsChecked(HWND dialog, int control) {
  return SendMessageA(GetDlgItem(dialog, control), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

inline void PressKey(HWND window, UINT key) {
  SendMessageA(window, WM_KEYDOWN, key, 1);
  SendMessageA(window, WM_KEYUP, key, 0xC0000001);
}

// Replaces an edit's text by typing, one character at a time.
inline void TypeInto(HWND dialog, int control, const std::string& text) {
  HWND edit = GetDlgItem(dialog, control);
  SendMessageA(edit, EM_SETSEL, 0, -1);
  if (text.empty()) {
    PressKey(edit, VK_DELETE);
    return;
  }
  for (char c : text) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
}

// Moves the keyboard focus inside the dialog, as the Tab key or a click does.
inline void Focus(HWND dialog, int control) {
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, control)), TRUE);
}

struct TreeItem {
  HTREEITEM handle = nullptr;
  std::string text;
  UINT state = 0;
  int image = 0;
  int selectedImage = 0;
  int children = 0;
  HWND window = nullptr;
};

inline HWND TreeOf(HWND dialog) { return GetDlgItem(dialog, WindowTreeControl); }

// The items directly under parent; a null parent gives the root items.
inline std::vector<TreeItem> ItemsUnder(HWND dialog, HTREEITEM parent = nullptr) {
  HWND tree = TreeOf(dialog);
  std::vector<TreeItem> items;
  auto next = [&](UINT relation, HTREEITEM item) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageA(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
  };
  for (HTREEITEM item = parent == nullptr ? next(TVGN_ROOT, nullptr) : next(TVGN_CHILD, parent);
       item != nullptr; item = next(TVGN_NEXT, item)) {
    char text[1024] = {};
    TVITEMA query{};
    query.mask = TVIF_TEXT | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
    query.hItem = item;
    query.stateMask = 0xFFFF;
    query.pszText = text;
    query.cchTextMax = sizeof(text);
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&query));
    items.push_back({item, text, query.state, query.iImage, query.iSelectedImage, query.cChildren,
                     reinterpret_cast<HWND>(query.lParam)});
  }
  return items;
}

inline std::optional<TreeItem> FindItem(const std::vector<TreeItem>& items, const std::string& text) {
  for (const TreeItem& item : items) {
    if (item.text == text) return item;
  }
  return std::nullopt;
}

inline std::vector<std::string> TextsOf(const std::vector<TreeItem>& items) {
  std::vector<std::string> texts;
  for (const TreeItem& item : items) texts.push_back(item.text);
  return texts;
}

inline HTREEITEM SelectedItem(HWND dialog) {
  return reinterpret_cast<HTREEITEM>(SendMessageA(TreeOf(dialog), TVM_GETNEXTITEM, TVGN_CARET, 0));
}

inline void Select(HWND dialog, HTREEITEM item) {
  SendMessageA(TreeOf(dialog), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
}

// The keyboard's "+" and "-" on the selected item, as a user expands and
// collapses it.
inline void Expand(HWND dialog, HTREEITEM item) {
  Select(dialog, item);
  PressKey(TreeOf(dialog), VK_ADD);
}
inline void Collapse(HWND dialog, HTREEITEM item) {
  Select(dialog, item);
  PressKey(TreeOf(dialog), VK_SUBTRACT);
}

}  // namespace inspector_test
