// The inspector linked into the test, for what Wine cannot produce: a system
// without SetLayeredWindowAttributes.
#include <gtest/gtest.h>
#include <windows.h>

#include "inspector/inspector.h"
#include "listed_files/back_end_choice.h"
#include "support/inspector_driver.h"

using namespace inspector_test;

// Clears the pointer through which SetLayeredWindowAttributes is reached, opens the inspector on
// this very process, and checks that the Transparent box stays disabled and that neither a click
// nor a trackbar key makes the selected window layered.
TEST(InspectorWithoutLayeredWindows, TransparentStaysDisabledAndChangesNothing) {
  StartUp(GetModuleHandleA(nullptr));
  SetLayeredWindowAttributesFn saved = SetLayeredWindowAttributesProc;
  // The pointer is shared by the whole process, so its value is kept in saved and put back at the
  // end.
  SetLayeredWindowAttributesProc = nullptr;
  HWND window = CreateWindowExA(0, "Static", "Opaque window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                                200, 100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(window, nullptr);

  InspectorRun run = RunInspector(
      [] {
        OpenWindowInspector(nullptr, GetCurrentProcessId());
        return 0;
      },
      [&](HWND dialog) {
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, TransparentBox)));
        auto item = FindItem(ItemsUnder(dialog), "Opaque window");
        // A failed ASSERT leaves only this lambda, so the restoring line after RunInspector still
        // runs.
        ASSERT_TRUE(item);
        Select(dialog, item->handle);
        // Even a click that reaches the disabled box makes nothing layered.
        Click(dialog, TransparentBox);
        PressKey(GetDlgItem(dialog, AlphaTrackbar), VK_HOME);
        EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, TransparentBox)));
      });
  EXPECT_TRUE(run.opened);
  EXPECT_FALSE(run.watchdog);
  DestroyWindow(window);
  SetLayeredWindowAttributesProc = saved;
}
