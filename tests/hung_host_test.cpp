// A host window whose thread no longer answers must not hang a listing that
// writes the memory lines into it, nor the window inspector that acts on it.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/handles.h"
#include "support/inspector_driver.h"
#include "support/plugin_under_test.h"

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
};

BOOL CALLBACK FindMainWindow(HWND window, LPARAM parameter) {
  auto search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == search->pid && inspector_test::ClassOf(window) == "TTOTAL_CMD") {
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
