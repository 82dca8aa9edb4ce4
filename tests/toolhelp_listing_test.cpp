// The ToolHelp listing and termination of real processes, driven through the
// exports under Wine with this program seeing the non-NT platform.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/plugin_under_test.h"

using test_support::ChildProcess;
using test_support::Plugin;
using test_support::PidEnding;

namespace {

const HANDLE ToolHelpListingHandle =
    reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(sizeof(PROCESSENTRY32)));

bool SeesTheOldPlatform() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof(version);
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

class ToolHelpListing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SeesTheOldPlatform()) << "the prefix does not give this program the old platform";
    ASSERT_NE(Plugin().module, nullptr);
  }
};

std::vector<WIN32_FIND_DATAA> ListRecords(HANDLE* firstResult) {
  std::vector<WIN32_FIND_DATAA> records;
  WIN32_FIND_DATAA record;
  std::memset(&record, 0xAB, sizeof(record));
  char path[] = "\\";
  HANDLE listing = Plugin().FsFindFirst(path, &record);
  *firstResult = listing;
  if (listing != INVALID_HANDLE_VALUE) {
    do records.push_back(record);
    while (Plugin().FsFindNext(listing, &record));
  }
  Plugin().FsFindClose(listing);
  return records;
}

int CountNamed(const std::vector<WIN32_FIND_DATAA>& records, const std::string& name) {
  int count = 0;
  for (const auto& record : records) count += name == record.cFileName ? 1 : 0;
  return count;
}

}  // namespace

TEST_F(ToolHelpListing, ListsProcessesByExecutableAndPidWithoutSizeOrTime) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  HANDLE first = nullptr;
  auto records = ListRecords(&first);
  EXPECT_EQ(first, ToolHelpListingHandle);
  EXPECT_EQ(CountNamed(records, "sleeper.exe" + PidEnding(child.Pid())), 1);
  EXPECT_EQ(CountNamed(records, "toolhelp_listing_test.exe" + PidEnding(GetCurrentProcessId())), 1);
  for (const auto& record : records) {
    SCOPED_TRACE(record.cFileName);
    // The host's own process and those that started it are read-only; nothing is more than that.
    EXPECT_EQ(record.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), 0u);
    if (std::strstr(record.cFileName, "sleeper.exe") != nullptr) {
      EXPECT_EQ(record.dwFileAttributes, 0u);
    }
    if (std::strstr(record.cFileName, "toolhelp_listing_test.exe") != nullptr) {
      EXPECT_EQ(record.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    EXPECT_EQ(record.nFileSizeLow, 0u);
    EXPECT_EQ(record.nFileSizeHigh, 0u);
    EXPECT_EQ(record.ftCreationTime.dwLowDateTime | record.ftCreationTime.dwHighDateTime, 0u);
    EXPECT_EQ(record.ftLastAccessTime.dwLowDateTime | record.ftLastAccessTime.dwHighDateTime, 0u);
    EXPECT_EQ(record.ftLastWriteTime.dwLowDateTime, 0xFFFFFFFEu);
    EXPECT_EQ(record.ftLastWriteTime.dwHighDateTime, 0xFFFFFFFFu);
    EXPECT_EQ(record.cAlternateFileName[0], '\0');
    EXPECT_EQ(std::strchr(record.cFileName, '\\'), nullptr);
  }
}

TEST_F(ToolHelpListing, ASecondCloseFailsAndLeavesOtherHandlesAlone) {
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  HANDLE listing = Plugin().FsFindFirst(path, &record);
  ASSERT_EQ(listing, ToolHelpListingHandle);
  EXPECT_EQ(Plugin().FsFindClose(listing), 0);
  // Likely to get the value the snapshot had.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(Plugin().FsFindClose(listing), 1);
  EXPECT_EQ(Plugin().FsFindNext(listing, &record), FALSE);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the event was closed";
  EXPECT_TRUE(CloseHandle(event));
}

namespace {

struct SeenBox {
  std::string caption;
  std::string text;
  int buttons = 0;
  bool hasOk = false;
  bool questionIcon = false;
};

struct ChildSearch {
  std::vector<HWND> children;
};

BOOL CALLBACK CollectChild(HWND window, LPARAM context) {
  reinterpret_cast<ChildSearch*>(context)->children.push_back(window);
  return TRUE;
}

std::string WindowTextOf(HWND window) {
  char text[512] = "";
  GetWindowTextA(window, text, sizeof(text));
  return text;
}

std::string ClassOf(HWND window) {
  char name[64] = "";
  GetClassNameA(window, name, sizeof(name));
  return name;
}

struct BoxSearch {
  HWND box = nullptr;
};

BOOL CALLBACK FindOwnDialog(HWND window, LPARAM context) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == GetCurrentProcessId() && IsWindowVisible(window) && ClassOf(window) == "#32770") {
    reinterpret_cast<BoxSearch*>(context)->box = window;
    return FALSE;
  }
  return TRUE;
}

SeenBox Inspect(HWND box) {
  SeenBox seen;
  seen.caption = WindowTextOf(box);
  ChildSearch search;
  EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&search));
  HICON question = LoadIconA(nullptr, IDI_QUESTION);
  for (HWND child : search.children) {
    std::string kind = ClassOf(child);
    if (_stricmp(kind.c_str(), "Button") == 0) {
      ++seen.buttons;
      if (GetDlgCtrlID(child) == IDOK && WindowTextOf(child) == "OK") seen.hasOk = true;
    } else if (_stricmp(kind.c_str(), "Static") == 0) {
      HICON icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
      if (icon != nullptr && icon == question) seen.questionIcon = true;
      std::string text = WindowTextOf(child);
      if (!text.empty()) seen.text = text;
    }
  }
  return seen;
}

// Makes the call while a second thread records every message box that it
// shows and dismisses it.
std::vector<SeenBox> DismissingBoxes(const std::function<void()>& call) {
  std::atomic<bool> done{false};
  std::vector<SeenBox> boxes;
  std::thread watcher([&] {
    DWORD giveUp = GetTickCount() + 20000;
    while (!done && GetTickCount() < giveUp) {
      BoxSearch search;
      EnumWindows(FindOwnDialog, reinterpret_cast<LPARAM>(&search));
      if (search.box != nullptr) {
        boxes.push_back(Inspect(search.box));
        SendMessageA(search.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        while (IsWindow(search.box) && GetTickCount() < giveUp) Sleep(10);
      }
      Sleep(20);
    }
  });
  call();
  done = true;
  watcher.join();
  return boxes;
}

}  // namespace

TEST_F(ToolHelpListing, DeletingAProcessFileTerminatesTheProcess) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  // The PID may have passed to another process since the listing: a name
  // that the process with the PID would not get ends nothing, silently.
  std::vector<SeenBox> boxes = DismissingBoxes([&] {
    for (const char* image : {"\\notepad.exe", "\\sleeper.ex"}) {
      std::string other = image + PidEnding(child.Pid());
      EXPECT_EQ(Plugin().FsDeleteFile(&other[0]), FALSE) << image;
      EXPECT_FALSE(child.HasEnded()) << image;
    }
  });
  EXPECT_TRUE(boxes.empty());
  std::string name = "\\Sleeper.EXE" + PidEnding(child.Pid());
  EXPECT_EQ(Plugin().FsDeleteFile(&name[0]), -1);
  EXPECT_TRUE(child.HasEnded(0)) << "the process had not ended when the call returned";
  DWORD exitCode = 0;
  ASSERT_TRUE(GetExitCodeProcess(child.Process(), &exitCode));
  EXPECT_EQ(exitCode, 0xFFFFFFFFu);
}

TEST_F(ToolHelpListing, APidThatDoesNotExistIsToldInOneMessageBox) {
  char name[] = "\\gone.exe.7FFFFFF0";
  BOOL result = TRUE;
  std::vector<SeenBox> boxes = DismissingBoxes([&] { result = Plugin().FsDeleteFile(name); });
  EXPECT_EQ(result, FALSE);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Can not find the handle of the selected process!");
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].buttons, 1);
  EXPECT_TRUE(boxes[0].hasOk);
  EXPECT_TRUE(boxes[0].questionIcon);
}
