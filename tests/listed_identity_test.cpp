// A file name reaches only the process that the last published listing
// showed under it: a name that listing does not show reaches nothing, even
// while a process of that image has the PID, and a listing whose snapshot is
// older never replaces a newer one, whichever closes last.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "platform/handles.h"
#include "support/plugin_under_test.h"
#include "support/unicode_plugin.h"

using test_support::ChildProcess;
using test_support::Plugin;
using test_support::PluginW;

namespace {

bool Lists(const std::string& fileName) {
  for (const test_support::ListedEntry& entry : test_support::ListAll(Plugin())) {
    if (entry.name == fileName) return true;
  }
  return false;
}

class ListedIdentity : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(Plugin().module, nullptr) << test_support::ModulePath(); }
};

}  // namespace

// The child starts after the listing: its name is one the listing does not show.
TEST_F(ListedIdentity, ANameTheLastListingDoesNotShowReachesNothing) {
  test_support::ListAll(Plugin());
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  std::string remote = "\\sleeper.exe" + test_support::PidEnding(child.Pid());
  std::string local = test_support::TemporaryFile();
  DeleteFileA(local.c_str());
  EXPECT_EQ(Plugin().FsGetFile(remote.data(), local.data(), 0, nullptr), 2);
  EXPECT_EQ(GetFileAttributesA(local.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Plugin().FsDeleteFile(remote.data()), FALSE);
  test_support::IconAnswer icon = test_support::AskIcon(Plugin(), remote);
  EXPECT_EQ(icon.result, 0);
  EXPECT_EQ(icon.icon, nullptr);
  if (PluginW().FsGetFileW != nullptr) {
    std::wstring wideRemote = test_support::Widen(remote);
    std::wstring wideLocal = test_support::Widen(local);
    EXPECT_EQ(PluginW().FsGetFileW(wideRemote.data(), wideLocal.data(), 0, nullptr), 2);
    EXPECT_EQ(PluginW().FsDeleteFileW(wideRemote.data()), FALSE);
    EXPECT_EQ(test_support::AskIconW(wideRemote).result, 0);
  }
  EXPECT_FALSE(child.HasEnded(200)) << "a name no listing showed ended the process";

  // Once a listing shows it, the same name reaches it.
  ASSERT_TRUE(Lists(remote.substr(1)));
  EXPECT_EQ(Plugin().FsGetFile(remote.data(), local.data(), 0, nullptr), 0);
  EXPECT_EQ(Plugin().FsDeleteFile(remote.data()), -1);
  EXPECT_TRUE(child.HasEnded(5000));
  DeleteFileA(local.c_str());
}

// A listing opened on another thread takes its snapshot before the child
// starts and closes after this thread listed the child.
TEST_F(ListedIdentity, AnOlderListingThatClosesLastLeavesTheNewerOnePublished) {
  platform::KernelHandle opened(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  platform::KernelHandle mayClose(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  HANDLE first = INVALID_HANDLE_VALUE;
  std::thread older([&] {
    WIN32_FIND_DATAA record;
    char path[] = "\\";
    first = Plugin().FsFindFirst(path, &record);
    SetEvent(opened.Get());
    WaitForSingleObject(mayClose.Get(), 30000);
    if (first == INVALID_HANDLE_VALUE) return;
    while (Plugin().FsFindNext(first, &record)) {
    }
    Plugin().FsFindClose(first);
  });
  WaitForSingleObject(opened.Get(), 30000);
  ChildProcess child("sleeper.exe");
  bool listed = child.Started() && Lists("sleeper.exe" + test_support::PidEnding(child.Pid()));
  SetEvent(mayClose.Get());
  older.join();
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(listed);

  std::string remote = "\\sleeper.exe" + test_support::PidEnding(child.Pid());
  std::string local = test_support::TemporaryFile();
  EXPECT_EQ(Plugin().FsGetFile(remote.data(), local.data(), 1, nullptr), 0) << "the older listing was published";
  DeleteFileA(local.c_str());
  EXPECT_EQ(test_support::AskIcon(Plugin(), remote).result, 1);
  EXPECT_EQ(Plugin().FsDeleteFile(remote.data()), -1);
  EXPECT_TRUE(child.HasEnded(5000));
}
