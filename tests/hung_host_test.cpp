// A host window whose thread no longer answers must not hang a listing that
// writes the memory lines into it, nor the window inspector that acts on it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "support/inspector_driver.h"
#include "support/plugin_under_test.h"
#include "support/unicode_plugin.h"

namespace {
DWORD WINAPI ListOnce(LPVOID parameter) {
  auto exports = static_cast<const test_support::PluginExports*>(parameter);
  return static_cast<DWORD>(test_support::ListAll(*exports).size());
}
}  // namespace

// One hung host for both tests: the system calls its window hung only some
// seconds after it last read its queue, and those seconds pass while the
// listing test runs instead of after it.
class HungHostWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string eventName = "ravlet-hung-host-" + std::to_string(GetCurrentProcessId());
    ready_ = platform::KernelHandle(CreateEventA(nullptr, TRUE, FALSE, eventName.c_str()));
    host_ = std::make_unique<test_support::ChildProcess>("hung_host.exe", eventName);
  }
  static void TearDownTestSuite() {
    host_.reset();
    ready_ = platform::KernelHandle();
  }
  // The host has built its windows and stopped answering.
  static bool HostIsReady() {
    return ready_ && host_->Started() && WaitForSingleObject(ready_.Get(), 20000) == WAIT_OBJECT_0;
  }

  static inline platform::KernelHandle ready_;
  static inline std::unique_ptr<test_support::ChildProcess> host_;
};

TEST_F(HungHostWindow, ListingEndsAlthoughTheLabelsDoNotAnswer) {
  ASSERT_TRUE(HostIsReady());

  // Loaded now, the module finds the hung window's labels.
  const test_support::PluginExports& plugin = test_support::Plugin();
  ASSERT_NE(plugin.module, nullptr);
  platform::KernelHandle listing(
      CreateThread(nullptr, 0, ListOnce, const_cast<test_support::PluginExports*>(&plugin), 0, nullptr));
  ASSERT_TRUE(listing);
  ASSERT_EQ(WaitForSingleObject(listing.Get(), 30000), WAIT_OBJECT_0) << "the listing hangs";
  DWORD listed = 0;
  GetExitCodeThread(listing.Get(), &listed);
  EXPECT_GT(listed, 0u);
}

// The window inspector on a process whose window no longer answers: no
// command may wait for it, so the dialog keeps answering and closes.
namespace {

struct WindowSearch {
  DWORD pid;
  HWND found;
  const char* className = "TTOTAL_CMD";
};

BOOL CALLBACK FindMainWindow(HWND window, LPARAM parameter) {
  auto search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == search->pid && inspector_test::ClassOf(window) == search->className) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Sends the way the test's user does, but never waits long itself: a message
// the dialog does not answer in time counts as a hang.
bool Answered(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0, LRESULT* result = nullptr) {
  DWORD_PTR answer = 0;
  bool answered = SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, 5000, &answer) != 0;
  if (result != nullptr) *result = static_cast<LRESULT>(answer);
  return answered;
}

}  // namespace

TEST_F(HungHostWindow, TheInspectorsCommandsDoNotWaitForIt) {
  using namespace inspector_test;
  ASSERT_TRUE(HostIsReady());
  const test_support::ChildProcess& host = *host_;
  WindowSearch search{host.Pid(), nullptr};
  EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&search));
  HWND target = search.found;
  ASSERT_NE(target, nullptr);
  // The system reports a thread as hung some seconds after it last read its queue.
  ASSERT_TRUE(WaitFor([&] { return IsHungAppWindow(target) != FALSE; }, 30000));

  const test_support::PluginExports& plugin = test_support::Plugin();
  ASSERT_NE(plugin.FsExecuteFile, nullptr);
  std::string name = "\\hung_host.exe" + test_support::PidEnding(host.Pid());
  // A host lists the directory before it opens a file of it.
  test_support::ListAll(plugin);
  bool everyMessageAnswered = true;
  bool closed = false;
  bool enabledBoxBack = false;
  bool transparentBoxBack = false;
  InspectorRun run = RunInspector(
      [&] {
        char verb[] = "open";
        return plugin.FsExecuteFile(nullptr, name.data(), verb);
      },
      [&](HWND dialog) {
        std::optional<TreeItem> item;
        for (const TreeItem& root : ItemsUnder(dialog)) {
          if (root.window == target) item = root;
        }
        ASSERT_TRUE(item);
        auto answered = [&](HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
          if (!Answered(window, message, wParam, lParam)) everyMessageAnswered = false;
        };
        answered(TreeOf(dialog), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item->handle));
        // Typing into the Caption edit, toggling "Visible", moving it.
        HWND caption = GetDlgItem(dialog, CaptionEdit);
        answered(caption, EM_SETSEL, 0, -1);
        for (char c : std::string("New")) answered(caption, WM_CHAR, static_cast<unsigned char>(c), 1);
        answered(GetDlgItem(dialog, VisibleBox), BM_CLICK);
        answered(GetDlgItem(dialog, VisibleBox), BM_CLICK);
        HWND left = GetDlgItem(dialog, LeftEdit);
        answered(left, EM_SETSEL, 0, -1);
        for (char c : std::string("50")) answered(left, WM_CHAR, static_cast<unsigned char>(c), 1);
        answered(GetDlgItem(dialog, TopMostBox), BM_CLICK);
        // The two commands that would wait are refused; their boxes show the real state.
        answered(GetDlgItem(dialog, EnabledBox), BM_CLICK);
        LRESULT check = BST_UNCHECKED;
        enabledBoxBack = Answered(GetDlgItem(dialog, EnabledBox), BM_GETCHECK, 0, 0, &check) &&
                         check == BST_CHECKED;
        answered(GetDlgItem(dialog, TransparentBox), BM_CLICK);
        check = BST_CHECKED;
        transparentBoxBack = Answered(GetDlgItem(dialog, TransparentBox), BM_GETCHECK, 0, 0, &check) &&
                             check == BST_UNCHECKED;

        PostMessageA(dialog, WM_CLOSE, 0, 0);
        closed = WaitFor([&] { return !IsWindow(dialog); }, 5000);
        // A dialog held by the hung window is let go only when that process ends.
        if (!closed) TerminateProcess(host.Process(), 1);
      });
  EXPECT_TRUE(run.opened);
  EXPECT_FALSE(run.watchdog);
  EXPECT_EQ(run.result, 0);
  EXPECT_TRUE(everyMessageAnswered);
  EXPECT_TRUE(closed) << "a posted close was not handled";
  EXPECT_TRUE(enabledBoxBack);
  EXPECT_TRUE(transparentBoxBack);
  EXPECT_FALSE(host.HasEnded()) << "the hung process had to be ended";
  EXPECT_TRUE(IsWindowEnabled(target));
  EXPECT_EQ(GetWindowLongA(target, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
}

// A window that stopped reading its queue only a moment ago, which the system
// does not report as hung yet, and one that answers every message but holds
// its thread inside the change itself. Neither may hold the dialog, which
// answers every message within a second and closes when asked, in the ANSI
// dialog of both modules and in the Unicode one where the module has it.
namespace {

enum class DialogKind { Ansi, Unicode };

std::string DialogName(const ::testing::TestParamInfo<DialogKind>& info) {
  return info.param == DialogKind::Ansi ? "AnsiDialog" : "UnicodeDialog";
}

using ExecuteFileA = int(WINAPI*)(HWND, char*, char*);
using ExecuteFileW = int(WINAPI*)(HWND, WCHAR*, WCHAR*);

// "open" on the process file of a test program through one of the module's exports.
int OpenInspector(HMODULE module, DialogKind kind, DWORD pid, const std::string& image = "hung_host.exe") {
  std::string name = "\\" + image + test_support::PidEnding(pid);
  // A host lists the directory before it opens a file of it.
  test_support::ListAll(test_support::Plugin());
  if (kind == DialogKind::Ansi) {
    auto execute = reinterpret_cast<ExecuteFileA>(reinterpret_cast<void*>(GetProcAddress(module, "FsExecuteFile")));
    char verb[] = "open";
    return execute(nullptr, name.data(), verb);
  }
  auto execute = reinterpret_cast<ExecuteFileW>(reinterpret_cast<void*>(GetProcAddress(module, "FsExecuteFileW")));
  std::wstring wideName = test_support::Widen(name);
  WCHAR verb[] = L"open";
  return execute(nullptr, wideName.data(), verb);
}

bool HasUnicodeDialog(HMODULE module) { return GetProcAddress(module, "FsExecuteFileW") != nullptr; }

// Sends as the user's clicks and keys arrive, allowing each one second, and
// keeps the longest answer.
struct Messenger {
  bool everyMessageAnswered = true;
  DWORD longestAnswer = 0;

  bool Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0, LRESULT* result = nullptr) {
    DWORD start = GetTickCount();
    DWORD_PTR answer = 0;
    bool answered = SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, 1000, &answer) != 0;
    DWORD took = GetTickCount() - start;
    if (took > longestAnswer) longestAnswer = took;
    if (!answered) everyMessageAnswered = false;
    if (result != nullptr) *result = static_cast<LRESULT>(answer);
    return answered;
  }
  bool Checked(HWND dialog, int box) {
    LRESULT check = BST_UNCHECKED;
    return Send(GetDlgItem(dialog, box), BM_GETCHECK, 0, 0, &check) && check == BST_CHECKED;
  }
  void Type(HWND dialog, int edit, const std::string& text) {
    HWND control = GetDlgItem(dialog, edit);
    Send(control, EM_SETSEL, 0, -1);
    for (char c : text) Send(control, WM_CHAR, static_cast<unsigned char>(c), 1);
  }
};

// The dialog is asked to close; true when it has gone in time. A dialog that
// waited for the window would not go at all.
bool ClosesWhenAsked(HWND dialog, DWORD* took) {
  DWORD start = GetTickCount();
  PostMessageA(dialog, WM_CLOSE, 0, 0);
  bool closed = inspector_test::WaitFor([&] { return !IsWindow(dialog); }, 5000);
  *took = GetTickCount() - start;
  return closed;
}

std::optional<inspector_test::TreeItem> ItemOf(HWND dialog, HWND window) {
  for (const inspector_test::TreeItem& root : inspector_test::ItemsUnder(dialog)) {
    if (root.window == window) return root;
  }
  return std::nullopt;
}

// The host program started in a mode, with its main window.
struct StartedHost {
  std::string readyName;
  platform::KernelHandle ready;
  std::unique_ptr<test_support::ChildProcess> process;
  HWND window = nullptr;

  StartedHost(const std::string& tag, const std::string& mode)
      : readyName("ravlet-" + tag + "-ready-" + std::to_string(GetCurrentProcessId())),
        ready(CreateEventA(nullptr, TRUE, FALSE, readyName.c_str())) {
    process = std::make_unique<test_support::ChildProcess>("hung_host.exe", readyName + " " + mode);
    if (!process->Started() || WaitForSingleObject(ready.Get(), 20000) != WAIT_OBJECT_0) return;
    WindowSearch search{process->Pid(), nullptr};
    EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&search));
    window = search.found;
  }
};

class WindowThatJustStopped : public ::testing::TestWithParam<DialogKind> {};

}  // namespace

TEST_P(WindowThatJustStopped, TheDialogAnswersEveryMessageWithinASecondAndCloses) {
  using namespace inspector_test;
  HMODULE module = test_support::Plugin().module;
  ASSERT_NE(module, nullptr);
  if (GetParam() == DialogKind::Unicode && !HasUnicodeDialog(module)) GTEST_SKIP() << "no Unicode interface";
  std::string stopName = "ravlet-stop-" + std::to_string(GetCurrentProcessId());
  platform::KernelHandle stop(CreateEventA(nullptr, TRUE, FALSE, stopName.c_str()));
  ASSERT_TRUE(stop);
  StartedHost host("stopping", "stop:" + stopName);
  HWND target = host.window;
  ASSERT_NE(target, nullptr);

  Messenger user;
  bool closed = false;
  DWORD closeTook = 0;
  bool enabledBoxBack = false;
  bool transparentBoxBack = false;
  InspectorRun run = RunInspector([&] { return OpenInspector(module, GetParam(), host.process->Pid()); },
                                  [&](HWND dialog) {
                                    std::optional<TreeItem> item = ItemOf(dialog, target);
                                    ASSERT_TRUE(item);
                                    user.Send(TreeOf(dialog), TVM_SELECTITEM, TVGN_CARET,
                                              reinterpret_cast<LPARAM>(item->handle));
                                    // The window stops reading its queue just before the clicks.
                                    ResetEvent(host.ready.Get());
                                    SetEvent(stop.Get());
                                    EXPECT_EQ(WaitForSingleObject(host.ready.Get(), 5000),
                                              static_cast<DWORD>(WAIT_OBJECT_0))
                                        << "the window did not stop";
                                    EXPECT_FALSE(IsHungAppWindow(target)) << "not yet known as hung";
                                    user.Type(dialog, CaptionEdit, "New");
                                    user.Send(GetDlgItem(dialog, VisibleBox), BM_CLICK);
                                    user.Send(GetDlgItem(dialog, VisibleBox), BM_CLICK);
                                    user.Type(dialog, LeftEdit, "50");
                                    user.Send(GetDlgItem(dialog, TopMostBox), BM_CLICK);
                                    // Refused, as for a hung window: the boxes show the real state.
                                    user.Send(GetDlgItem(dialog, EnabledBox), BM_CLICK);
                                    enabledBoxBack = user.Checked(dialog, EnabledBox);
                                    user.Send(GetDlgItem(dialog, TransparentBox), BM_CLICK);
                                    transparentBoxBack = !user.Checked(dialog, TransparentBox);
                                    closed = ClosesWhenAsked(dialog, &closeTook);
                                    if (!closed) TerminateProcess(host.process->Process(), 1);
                                  });
  std::printf("longest answer %lu ms, closed in %lu ms\n", static_cast<unsigned long>(user.longestAnswer),
              static_cast<unsigned long>(closeTook));
  EXPECT_TRUE(run.opened);
  EXPECT_FALSE(run.watchdog);
  EXPECT_EQ(run.result, 0);
  EXPECT_TRUE(user.everyMessageAnswered) << "longest answer " << user.longestAnswer << " ms";
  EXPECT_TRUE(closed) << "a posted close was not handled";
  EXPECT_TRUE(enabledBoxBack);
  EXPECT_TRUE(transparentBoxBack);
  EXPECT_FALSE(host.process->HasEnded()) << "the stopped process had to be ended";
  EXPECT_TRUE(IsWindowEnabled(target));
  EXPECT_EQ(GetWindowLongA(target, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
}

INSTANTIATE_TEST_SUITE_P(BothDialogs, WindowThatJustStopped,
                         ::testing::Values(DialogKind::Ansi, DialogKind::Unicode), DialogName);

// The Caption edit holds the window's exact text, as the tree does, while
// the window hangs: after another window of the process was selected first
// (a shorter text in the edit), in both dialogs. One hung child for both:
// the system calls it hung only some seconds after it last read its queue.
class HungWindowCaption : public ::testing::TestWithParam<DialogKind> {
 protected:
  static void SetUpTestSuite() {
    child_ = std::make_unique<test_support::ChildProcess>(
        test_support::Widen(test_support::TestProgramPath("unresponsive_window.exe")), L"\"Hung window test\" 0");
  }
  static void TearDownTestSuite() { child_.reset(); }
  static inline std::unique_ptr<test_support::ChildProcess> child_;
};

TEST_P(HungWindowCaption, TheCaptionEditHoldsTheHungWindowsTitleWithItsSpaces) {
  using namespace inspector_test;
  HMODULE module = test_support::Plugin().module;
  ASSERT_NE(module, nullptr);
  if (GetParam() == DialogKind::Unicode && !HasUnicodeDialog(module)) GTEST_SKIP() << "no Unicode interface";
  const std::string title = "Hung window test";
  const test_support::ChildProcess& child = *child_;
  ASSERT_TRUE(child.Started());
  HWND target = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    WindowSearch search{child.Pid(), nullptr, "RavletUnresponsiveWindow"};
    EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&search));
    target = search.found;
    return target != nullptr;
  }));
  // The system reports a thread as hung some seconds after it last read its queue.
  ASSERT_TRUE(WaitFor([&] { return IsHungAppWindow(target) != FALSE; }, 30000));

  std::string treeText;
  std::string captionText;
  InspectorRun run = RunInspector(
      [&] { return OpenInspector(module, GetParam(), child.Pid(), "unresponsive_window.exe"); },
      [&](HWND dialog) {
        std::optional<TreeItem> item = ItemOf(dialog, target);
        ASSERT_TRUE(item);
        treeText = item->text;
        for (const TreeItem& root : ItemsUnder(dialog)) {
          if (root.window != target) {
            Answered(TreeOf(dialog), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root.handle));
          }
        }
        Answered(TreeOf(dialog), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item->handle));
        captionText = ControlText(dialog, CaptionEdit);
      });
  EXPECT_TRUE(run.opened);
  EXPECT_FALSE(run.watchdog);
  EXPECT_EQ(treeText, title);
  EXPECT_EQ(captionText, title);
  EXPECT_TRUE(IsHungAppWindow(target)) << "it answered meanwhile";
}

INSTANTIATE_TEST_SUITE_P(BothDialogs, HungWindowCaption, ::testing::Values(DialogKind::Ansi, DialogKind::Unicode),
                         DialogName);

namespace {

enum class HeldChange { Enabled, Transparent };

struct HeldCase {
  DialogKind dialog;
  HeldChange change;
};

std::string HeldCaseName(const ::testing::TestParamInfo<HeldCase>& info) {
  return std::string(info.param.dialog == DialogKind::Ansi ? "AnsiDialog" : "UnicodeDialog") +
         (info.param.change == HeldChange::Enabled ? "Enabled" : "Transparent");
}

// A copy of the module under a name of its own, loaded and freed by the test
// as a host loads and frees a plugin.
std::string ModuleCopy(int number) {
  std::string copy = test_support::TestFolder() + "held-" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(number) + RAVLET_MODULE_FILE;
  CopyFileA(test_support::ModulePath().c_str(), copy.c_str(), FALSE);
  return copy;
}

class WindowHeldInsideTheChange : public ::testing::TestWithParam<HeldCase> {};

}  // namespace

TEST_P(WindowHeldInsideTheChange, HoldsNeitherTheDialogNorTheFreedModule) {
  using namespace inspector_test;
  static int copies = 0;
  std::string copy = ModuleCopy(++copies);
  HMODULE module = LoadLibraryA(copy.c_str());
  ASSERT_NE(module, nullptr) << copy;
  const HeldCase& held = GetParam();
  if (held.dialog == DialogKind::Unicode && !HasUnicodeDialog(module)) {
    FreeLibrary(module);
    DeleteFileA(copy.c_str());
    GTEST_SKIP() << "no Unicode interface";
  }
  std::string releaseName = "ravlet-release-" + std::to_string(GetCurrentProcessId());
  platform::KernelHandle release(CreateEventA(nullptr, TRUE, FALSE, releaseName.c_str()));
  ASSERT_TRUE(release);
  StartedHost host("holding", "hold:" + releaseName);
  HWND target = host.window;
  ASSERT_NE(target, nullptr);
  int box = held.change == HeldChange::Enabled ? EnabledBox : TransparentBox;

  Messenger user;
  bool closed = false;
  DWORD closeTook = 0;
  InspectorRun run = RunInspector([&] { return OpenInspector(module, held.dialog, host.process->Pid()); },
                                  [&](HWND dialog) {
                                    std::optional<TreeItem> item = ItemOf(dialog, target);
                                    ASSERT_TRUE(item);
                                    user.Send(TreeOf(dialog), TVM_SELECTITEM, TVGN_CARET,
                                              reinterpret_cast<LPARAM>(item->handle));
                                    // The window answers until the change reaches it, then holds.
                                    user.Send(GetDlgItem(dialog, box), BM_CLICK);
                                    user.Send(GetDlgItem(dialog, VisibleBox), BM_GETCHECK);
                                    closed = ClosesWhenAsked(dialog, &closeTook);
                                    // A dialog held by the window is let go only when the window lets go.
                                    if (!closed) SetEvent(release.Get());
                                  });
  std::printf("longest answer %lu ms, closed in %lu ms\n", static_cast<unsigned long>(user.longestAnswer),
              static_cast<unsigned long>(closeTook));
  EXPECT_TRUE(run.opened);
  EXPECT_FALSE(run.watchdog);
  EXPECT_EQ(run.result, 0);
  EXPECT_TRUE(user.everyMessageAnswered) << "longest answer " << user.longestAnswer << " ms";
  EXPECT_TRUE(closed) << "a posted close was not handled";

  // The host frees the plugin while the change is still held: the module's
  // code stays mapped until the change is over, and then goes.
  FreeLibrary(module);
  EXPECT_NE(GetModuleHandleA(copy.c_str()), nullptr) << "freed while its code still runs";
  SetEvent(release.Get());
  if (held.change == HeldChange::Enabled) {
    EXPECT_TRUE(WaitFor([&] { return !IsWindowEnabled(target); })) << "the change arrives once let go";
  } else {
    EXPECT_TRUE(WaitFor([&] { return (GetWindowLongA(target, GWL_EXSTYLE) & WS_EX_LAYERED) != 0; }))
        << "the change arrives once let go";
  }
  EXPECT_TRUE(WaitFor([&] { return GetModuleHandleA(copy.c_str()) == nullptr; })) << "never unloaded";
  EXPECT_FALSE(host.process->HasEnded());
  DeleteFileA(copy.c_str());
}

INSTANTIATE_TEST_SUITE_P(BothDialogs, WindowHeldInsideTheChange,
                         ::testing::Values(HeldCase{DialogKind::Ansi, HeldChange::Enabled},
                                           HeldCase{DialogKind::Ansi, HeldChange::Transparent},
                                           HeldCase{DialogKind::Unicode, HeldChange::Enabled},
                                           HeldCase{DialogKind::Unicode, HeldChange::Transparent}),
                         HeldCaseName);

// A window that answers the probe and then holds its thread inside the change
// (for as long as the test lets it) holds up no change to a window of another
// thread, and the box of its own change goes back once the change has not
// been made within about a second.
namespace {

struct ClassSearch {
  DWORD pid;
  const char* className;
  HWND found;
};

BOOL CALLBACK FindWindowOfClass(HWND window, LPARAM parameter) {
  auto search = reinterpret_cast<ClassSearch*>(parameter);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == search->pid && inspector_test::ClassOf(window) == search->className) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

std::string ChangeName(const ::testing::TestParamInfo<HeldChange>& info) {
  return info.param == HeldChange::Enabled ? "Enabled" : "Transparent";
}

class StuckWindow : public ::testing::TestWithParam<HeldChange> {};

}  // namespace

TEST_P(StuckWindow, HoldsUpNoChangeToAnotherWindowAndItsBoxGoesBack) {
  using namespace inspector_test;
  HMODULE module = test_support::Plugin().module;
  ASSERT_NE(module, nullptr);
  std::string releaseName = "ravlet-stuck-" + std::to_string(GetCurrentProcessId());
  platform::KernelHandle release(CreateEventA(nullptr, TRUE, FALSE, releaseName.c_str()));
  ASSERT_TRUE(release);
  StartedHost host("stuck", "hold:" + releaseName);
  HWND stuck = host.window;
  ASSERT_NE(stuck, nullptr);
  ClassSearch search{host.process->Pid(), "RavletResponsive", nullptr};
  EnumWindows(FindWindowOfClass, reinterpret_cast<LPARAM>(&search));
  HWND responsive = search.found;
  ASSERT_NE(responsive, nullptr);
  int box = GetParam() == HeldChange::Enabled ? EnabledBox : TransparentBox;

  Messenger user;
  bool boxBefore = false;
  bool boxAfterClick = false;
  bool boxWentBack = false;
  bool otherDisabled = false;
  bool otherRetitled = false;
  bool closed = false;
  DWORD closeTook = 0;
  InspectorRun run = RunInspector([&] { return OpenInspector(module, DialogKind::Ansi, host.process->Pid()); },
                                  [&](HWND dialog) {
                                    std::optional<TreeItem> stuckItem = ItemOf(dialog, stuck);
                                    std::optional<TreeItem> responsiveItem = ItemOf(dialog, responsive);
                                    ASSERT_TRUE(stuckItem && responsiveItem);
                                    user.Send(TreeOf(dialog), TVM_SELECTITEM, TVGN_CARET,
                                              reinterpret_cast<LPARAM>(stuckItem->handle));
                                    boxBefore = user.Checked(dialog, box);
                                    // The window answers the probe, then holds inside the change.
                                    user.Send(GetDlgItem(dialog, box), BM_CLICK);
                                    boxAfterClick = user.Checked(dialog, box);
                                    boxWentBack = WaitFor([&] { return user.Checked(dialog, box) == boxBefore; });

                                    user.Send(TreeOf(dialog), TVM_SELECTITEM, TVGN_CARET,
                                              reinterpret_cast<LPARAM>(responsiveItem->handle));
                                    user.Send(GetDlgItem(dialog, EnabledBox), BM_CLICK);
                                    otherDisabled = WaitFor([&] { return !IsWindowEnabled(responsive); });
                                    user.Type(dialog, CaptionEdit, "Fresh");
                                    otherRetitled = WaitFor([&] { return TextOf(responsive) == "Fresh"; });
                                    closed = ClosesWhenAsked(dialog, &closeTook);
                                    if (!closed) SetEvent(release.Get());
                                  });
  SetEvent(release.Get());
  EXPECT_TRUE(run.opened);
  EXPECT_FALSE(run.watchdog);
  EXPECT_EQ(run.result, 0);
  EXPECT_TRUE(user.everyMessageAnswered) << "longest answer " << user.longestAnswer << " ms";
  EXPECT_NE(boxAfterClick, boxBefore) << "the click was refused before the window held";
  EXPECT_TRUE(boxWentBack) << "the box still shows a change that was not made";
  EXPECT_TRUE(otherDisabled) << "the held window held up another thread's window";
  EXPECT_TRUE(otherRetitled) << "the held window held up another thread's window";
  EXPECT_TRUE(closed);
  EXPECT_FALSE(host.process->HasEnded());
}

INSTANTIATE_TEST_SUITE_P(HeldChanges, StuckWindow, ::testing::Values(HeldChange::Enabled, HeldChange::Transparent),
                         ChangeName);
