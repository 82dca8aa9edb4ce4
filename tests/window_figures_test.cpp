// The walk over the top-level windows against real children: the main
// window's exact title and a window whose thread stopped reading its queue.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "backend/process_layer/window_figures.h"
#include "support/plugin_under_test.h"
#include "support/process_windows.h"

using test_support::ChildProcess;

namespace {

// "Окно 日本語 😀 – test", through the UTF-16 command line.
const std::wstring UnicodeTitle = L"\u041E\u043A\u043D\u043E \u65E5\u672C\u8A9E \U0001F600 \u2013 test";

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

std::wstring Widen(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<size_t>(length - 1) : 0);
  return wide;
}

// The window program with a title and how long it answers (negative: all the time).
class WindowChild : public ChildProcess {
 public:
  WindowChild(const std::wstring& title, int answeringMilliseconds)
      : ChildProcess(Widen(test_support::TestProgramPath("unresponsive_window.exe")),
                     Quoted(title) + L" " + std::to_wstring(answeringMilliseconds)) {}
};

// The figures of a PID once its window is shown (a child needs a moment).
windows::ProcessWindowFigures FiguresOnceShown(DWORD pid) {
  const DWORD giveUp = GetTickCount() + test_support::HangMilliseconds;
  do {
    windows::WindowFigures figures = windows::TakeWindowFigures();
    const windows::ProcessWindowFigures* found = figures.Find(pid);
    if (found != nullptr && !found->mainWindowTitle.empty()) return *found;
    Sleep(100);
  } while (static_cast<LONG>(giveUp - GetTickCount()) > 0);
  return windows::ProcessWindowFigures{};
}

bool HasHungWindow(DWORD pid) {
  windows::WindowFigures figures = windows::TakeWindowFigures();
  const windows::ProcessWindowFigures* found = figures.Find(pid);
  return found != nullptr && found->hasHungWindow;
}

}  // namespace

TEST(WindowFigures, GiveTheMainWindowsExactTitleAndNoHungWindowForAnAnsweringChild) {
  WindowChild child(UnicodeTitle, -1);
  ASSERT_TRUE(child.Started());
  windows::ProcessWindowFigures figures = FiguresOnceShown(child.Pid());
  EXPECT_EQ(figures.mainWindowTitle, UnicodeTitle);
  EXPECT_FALSE(figures.hasHungWindow);
}

TEST(WindowFigures, AProcessWithoutWindowsHasNoFigures) {
  ChildProcess sleeper("sleeper.exe", "60000");
  ASSERT_TRUE(sleeper.Started());
  EXPECT_EQ(windows::TakeWindowFigures().Find(sleeper.Pid()), nullptr);
}

// The walk's verdict follows the system's, asked just before and just after
// it, however long the system takes to give it.
TEST(WindowFigures, AWindowThatStopsReadingItsQueueIsHungOnceTheSystemHoldsItHung) {
  WindowChild child(L"About to stop", 300);
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(FiguresOnceShown(child.Pid()).mainWindowTitle, L"About to stop");
  HWND window = test_support::FirstVisibleWindowOf(child.Pid());
  ASSERT_NE(window, nullptr);
  if (!IsHungAppWindow(window)) {
    bool early = HasHungWindow(child.Pid());
    if (!IsHungAppWindow(window)) {
      EXPECT_FALSE(early) << "hung before the system says so";
    }
  }
  const DWORD giveUp = GetTickCount() + test_support::HangMilliseconds;
  while (!IsHungAppWindow(window) && static_cast<LONG>(giveUp - GetTickCount()) > 0) Sleep(100);
  ASSERT_TRUE(IsHungAppWindow(window)) << "the system never held the window hung";
  EXPECT_TRUE(HasHungWindow(child.Pid()));
  ASSERT_TRUE(IsHungAppWindow(window)) << "the window answered again";
}
