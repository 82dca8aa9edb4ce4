// The walk over the top-level windows against real children: the main
// window's exact title and a window whose thread stopped reading its queue.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "backend/process_layer/window_figures.h"
#include "support/plugin_under_test.h"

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
  for (int attempt = 0; attempt < 50; ++attempt) {
    windows::WindowFigures figures = windows::TakeWindowFigures();
    const windows::ProcessWindowFigures* found = figures.Find(pid);
    if (found != nullptr && !found->mainWindowTitle.empty()) return *found;
    Sleep(100);
  }
  return windows::ProcessWindowFigures{};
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

TEST(WindowFigures, AWindowThatStopsReadingItsQueueIsHungWithinSixSeconds) {
  WindowChild child(L"About to stop", 300);
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(FiguresOnceShown(child.Pid()).mainWindowTitle, L"About to stop");
  DWORD start = GetTickCount();
  bool hung = false;
  while (!hung && GetTickCount() - start < 9000) {
    windows::WindowFigures figures = windows::TakeWindowFigures();
    const windows::ProcessWindowFigures* found = figures.Find(child.Pid());
    hung = found != nullptr && found->hasHungWindow;
    if (!hung) Sleep(200);
  }
  EXPECT_TRUE(hung);
  EXPECT_LE(GetTickCount() - start, 6500u);
}
