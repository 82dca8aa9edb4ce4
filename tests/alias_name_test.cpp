// The system opens a process for any PID that differs from its own only in
// the two low bits. A file name or a typed PID of such an alias reaches
// nothing of the process: it gets what a name that the listing does not show
// gets, through every action of both interfaces. Nor does a listed name, or
// an open inspector, reach a younger process of the same image that took the
// listed process's PID.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "support/inspector_driver.h"
#include "support/plugin_under_test.h"
#include "support/reused_pid.h"
#include "support/unicode_plugin.h"

using test_support::Flat;
using test_support::ChildProcess;
using test_support::Plugin;
using test_support::PluginW;

namespace {

constexpr int MessageOk = 8;

std::vector<std::string> Messages;

BOOL WINAPI RecordRequest(int /*pluginNumber*/, int type, char* /*title*/, char* text, char* /*returned*/,
                          int /*maximumLength*/) {
  if (type == MessageOk) Messages.push_back(text != nullptr ? text : "");
  return FALSE;
}

class AliasName : public ::testing::TestWithParam<DWORD> {
 protected:
  void SetUp() override {
    ASSERT_NE(Plugin().module, nullptr) << test_support::ModulePath();
    Plugin().FsInit(6, nullptr, nullptr, reinterpret_cast<void*>(&RecordRequest));
    Messages.clear();
    ASSERT_TRUE(child_.Started());
    ASSERT_TRUE(SetPriorityClass(child_.Process(), NORMAL_PRIORITY_CLASS));
    alias_ = child_.Pid() + GetParam();
    // The listing shows the process under its own PID; the alias is no PID of it.
    ASSERT_EQ(child_.Pid() & 3u, 0u);
    test_support::ListAll(Plugin());
  }

  std::string AliasRemote() const { return "\\sleeper.exe" + test_support::PidEnding(alias_); }
  bool ChildUntouched() const {
    return !child_.HasEnded(0) && GetPriorityClass(child_.Process()) == NORMAL_PRIORITY_CLASS;
  }

  ChildProcess child_{"sleeper.exe"};
  DWORD alias_ = 0;
};

std::string OffsetName(const ::testing::TestParamInfo<DWORD>& info) {
  return "PidPlus" + std::to_string(info.param);
}

}  // namespace

TEST_P(AliasName, DeleteAnswersFalseAndEndsNothing) {
  std::string remote = AliasRemote();
  EXPECT_EQ(Plugin().FsDeleteFile(remote.data()), FALSE);
  if (PluginW().FsDeleteFileW != nullptr) {
    std::wstring wide = test_support::Widen(remote);
    EXPECT_EQ(PluginW().FsDeleteFileW(wide.data()), FALSE);
  }
  EXPECT_FALSE(child_.HasEnded(200)) << "the alias ended the process";
}

TEST_P(AliasName, CopyIsNotFoundAndWritesNoFile) {
  std::string remote = AliasRemote();
  std::string local = test_support::TemporaryFile();
  DeleteFileA(local.c_str());
  EXPECT_EQ(Plugin().FsGetFile(remote.data(), local.data(), 0, nullptr), 2);
  EXPECT_EQ(GetFileAttributesA(local.c_str()), INVALID_FILE_ATTRIBUTES);
  if (PluginW().FsGetFileW != nullptr) {
    std::wstring wideRemote = test_support::Widen(remote);
    std::wstring wideLocal = test_support::Widen(local);
    EXPECT_EQ(PluginW().FsGetFileW(wideRemote.data(), wideLocal.data(), 0, nullptr), 2);
    EXPECT_EQ(GetFileAttributesA(local.c_str()), INVALID_FILE_ATTRIBUTES);
  }
  DeleteFileA(local.c_str());
}

TEST_P(AliasName, IconIsNoneAsForANameTheListingDoesNotShow) {
  // In a buffer of the host's size: the module may write the icon's key back.
  EXPECT_EQ(test_support::AskIcon(Plugin(), AliasRemote()).result, 0);
}

TEST_P(AliasName, OpenAnswersFailureAndShowsNoDialog) {
  using namespace inspector_test;
  std::string remote = AliasRemote();
  char verb[] = "open";
  // A dialog that opens all the same is closed by the watchdog.
  detail::WatchdogFired() = false;
  UINT_PTR watchdog = SetTimer(nullptr, 0, WatchdogMilliseconds, detail::EndEveryDialog);
  int result = Plugin().FsExecuteFile(nullptr, remote.data(), verb);
  KillTimer(nullptr, watchdog);
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(detail::WatchdogFired()) << "the inspector opened on the alias";
  EXPECT_TRUE(ChildUntouched());
}

TEST_P(AliasName, TypedPriorityFindsNoProcess) {
  std::string decimal = std::to_string(alias_);
  std::string fileName = AliasRemote().substr(1);
  std::string verb = "quote priority idle " + decimal + " " + fileName;
  char directory[] = "\\";
  EXPECT_EQ(Plugin().FsExecuteFile(nullptr, directory, verb.data()), 0);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Flat(Messages[0]), Flat("\"priority\" failed for 2 of 2 targets:\n" + decimal + ": not running.\n" + fileName +
                             ": not running."));
  EXPECT_TRUE(ChildUntouched());
}

INSTANTIATE_TEST_SUITE_P(Offsets, AliasName, ::testing::Values(1u, 2u, 3u), OffsetName);

TEST(ReusedPid, TheListedNameAndTheOpenInspectorReachNoYoungerProcessOfTheSameImage) {
  using namespace inspector_test;
  ASSERT_NE(Plugin().module, nullptr) << test_support::ModulePath();
  auto listed = std::make_unique<ChildProcess>("sleeper.exe");
  ASSERT_TRUE(listed->Started());
  DWORD pid = listed->Pid();
  DWORD mainThread = listed->MainThreadId();
  std::string remote = "\\sleeper.exe" + test_support::PidEnding(pid);
  test_support::ListAll(Plugin());
  std::unique_ptr<ChildProcess> successor;
  BOOL deleted = TRUE;
  int copied = -1;
  DWORD classAfterClick = 0;
  InspectorRun run = RunInspector(
      [&] {
        char verb[] = "open";
        return Plugin().FsExecuteFile(nullptr, remote.data(), verb);
      },
      [&](HWND dialog) {
        listed.reset();
        successor = test_support::ProgramWithThePidOf("sleeper.exe", pid, mainThread);
        if (!successor) return;
        SetPriorityClass(successor->Process(), NORMAL_PRIORITY_CLASS);
        Click(dialog, HighButton);
        classAfterClick = GetPriorityClass(successor->Process());
        std::string local = test_support::TemporaryFile();
        copied = Plugin().FsGetFile(remote.data(), local.data(), 1, nullptr);
        DeleteFileA(local.c_str());
        deleted = Plugin().FsDeleteFile(remote.data());
      });
  EXPECT_TRUE(run.opened);
  EXPECT_FALSE(run.watchdog);
  if (!successor) GTEST_SKIP() << "the system did not give the PID again";
  EXPECT_EQ(classAfterClick, static_cast<DWORD>(NORMAL_PRIORITY_CLASS)) << "the inspector changed the younger process";
  EXPECT_EQ(copied, 2);
  EXPECT_EQ(deleted, FALSE);
  EXPECT_FALSE(successor->HasEnded(200)) << "the listed name ended the younger process";
}
