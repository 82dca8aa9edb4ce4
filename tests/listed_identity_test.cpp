// A file name reaches only the process that the last published listing
// showed under it: a name that listing does not show reaches nothing, even
// while a process of that image has the PID, and a listing whose snapshot is
// older never replaces a newer one, whichever closes last.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/handles.h"
#include "support/plugin_under_test.h"
#include "support/reused_pid.h"
#include "support/unicode_plugin.h"

using test_support::Flat;
using test_support::ChildProcess;
using test_support::Plugin;
using test_support::PluginW;

namespace {

constexpr int MessageOk = 8;
constexpr int QuestionYesNo = 9;
std::vector<std::wstring> Messages;

// Records each message and answers every question "Yes".
BOOL WINAPI RecordRequest(int /*pluginNumber*/, int type, WCHAR* /*title*/, WCHAR* text, WCHAR* /*returned*/,
                          int /*maximumLength*/) {
  if (type == MessageOk) Messages.push_back(text != nullptr ? text : L"");
  return type == QuestionYesNo ? TRUE : FALSE;
}

int Type(const std::wstring& line) {
  std::wstring verb = L"quote " + line;
  WCHAR directory[] = L"\\";
  return PluginW().FsExecuteFileW(nullptr, directory, verb.data());
}

// The suspend count of a thread, read by suspending it once more.
DWORD SuspendCount(DWORD threadId) {
  platform::KernelHandle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, threadId));
  if (!thread) return static_cast<DWORD>(-1);
  DWORD count = SuspendThread(thread.Get());
  ResumeThread(thread.Get());
  return count;
}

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
  EXPECT_TRUE(child.HasEnded(test_support::HangMilliseconds));
  DeleteFileA(local.c_str());
}

// The host glances at the directory: it opens a listing and closes it after
// the first entry. Both the child the whole listing before it showed and one
// started since stay within reach of every file action, through either
// interface's listing.
TEST_F(ListedIdentity, AListingClosedAtItsFirstEntryKeepsEveryProcessWithinReach) {
  ChildProcess shown("sleeper.exe");
  ASSERT_TRUE(shown.Started());
  std::string shownName = "sleeper.exe" + test_support::PidEnding(shown.Pid());
  ASSERT_TRUE(Lists(shownName));
  ChildProcess newcomer("sleeper.exe");
  ASSERT_TRUE(newcomer.Started());
  std::string newcomerName = "sleeper.exe" + test_support::PidEnding(newcomer.Pid());
  std::string local = test_support::TemporaryFile();
  struct Glance {
    const char* interfaceName;
    std::function<HANDLE()> open;
  } glances[] = {
      {"ANSI",
       [] {
         WIN32_FIND_DATAA record;
         char path[] = "\\";
         return Plugin().FsFindFirst(path, &record);
       }},
      {"Unicode",
       [] {
         WIN32_FIND_DATAW record;
         WCHAR path[] = L"\\";
         return PluginW().FsFindFirstW != nullptr ? PluginW().FsFindFirstW(path, &record) : INVALID_HANDLE_VALUE;
       }},
  };
  for (const Glance& glance : glances) {
    SCOPED_TRACE(glance.interfaceName);
    HANDLE listing = glance.open();
    ASSERT_NE(listing, INVALID_HANDLE_VALUE);
    Plugin().FsFindClose(listing);
    for (const std::string& name : {shownName, newcomerName}) {
      SCOPED_TRACE(name);
      std::string remote = "\\" + name;
      EXPECT_EQ(Plugin().FsGetFile(remote.data(), local.data(), 1, nullptr), 0);
      EXPECT_NE(test_support::ReadWholeFile(local).find(name.substr(0, name.size() - 9)), std::string::npos);
      EXPECT_EQ(test_support::AskIcon(Plugin(), remote).result, 1);
    }
  }
  DeleteFileA(local.c_str());
  for (ChildProcess* child : {&shown, &newcomer}) {
    std::string remote = "\\sleeper.exe" + test_support::PidEnding(child->Pid());
    EXPECT_EQ(Plugin().FsDeleteFile(remote.data()), -1) << remote;
    EXPECT_TRUE(child->HasEnded(test_support::HangMilliseconds)) << remote;
  }
}

// A running process that no listing has shown yet: a typed command given its
// name tells the user to reread the directory, and leaves it alone; once
// reread, the same command reaches it.
TEST_F(ListedIdentity, ATypedCommandGivenANameNotYetListedSaysToReread) {
  ASSERT_NE(PluginW().FsInitW, nullptr);
  PluginW().FsInitW(7, nullptr, nullptr, reinterpret_cast<void*>(&RecordRequest));
  test_support::ListAll(Plugin());
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  std::wstring name = test_support::ListedNameW(L"sleeper.exe", child.Pid());
  Messages.clear();
  EXPECT_EQ(Type(L"suspend " + name), 0);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Flat(Messages[0]), Flat(L"\"suspend\" failed for 1 of 1 target:\n" + name +
                                   L": not in the task manager's last listing; reread it (Ctrl+R) and try again."));
  EXPECT_EQ(SuspendCount(child.MainThreadId()), 0u);
  ASSERT_TRUE(Lists(test_support::Utf8(name)));
  Messages.clear();
  EXPECT_EQ(Type(L"suspend " + name), 0);
  EXPECT_TRUE(Messages.empty());
  EXPECT_EQ(SuspendCount(child.MainThreadId()), 1u);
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
  EXPECT_TRUE(child.HasEnded(test_support::HangMilliseconds));
}

// The listed child ends and a younger process of the same image takes its
// PID, with no listing in between: each command given the listed name finds
// it "not running" and leaves the younger process as it was.
TEST_F(ListedIdentity, TypedCommandsGivenANameReachNoYoungerProcessThatTookItsPid) {
  ASSERT_NE(PluginW().FsInitW, nullptr);
  PluginW().FsInitW(7, nullptr, nullptr, reinterpret_cast<void*>(&RecordRequest));
  auto listed = std::make_unique<ChildProcess>("sleeper.exe");
  ASSERT_TRUE(listed->Started());
  DWORD pid = listed->Pid();
  DWORD mainThread = listed->MainThreadId();
  std::wstring name = test_support::ListedNameW(L"sleeper.exe", pid);
  ASSERT_TRUE(Lists(test_support::Utf8(name)));
  listed.reset();
  // A system that never gives the PID again skips.
  std::unique_ptr<ChildProcess> successor = test_support::ProgramWithThePidOf("sleeper.exe", pid, mainThread);
  if (!successor) GTEST_SKIP() << "the system did not give the PID again";
  HANDLE younger = successor->Process();
  ASSERT_TRUE(SetPriorityClass(younger, NORMAL_PRIORITY_CLASS));
  DWORD_PTR mask = 0;
  DWORD_PTR systemMask = 0;
  ASSERT_TRUE(GetProcessAffinityMask(younger, &mask, &systemMask));
  std::wstring folder = test_support::Widen(test_support::NewTemporaryFolder("identity-dump"));

  struct Case {
    std::wstring line;
    std::wstring word;  // as the message quotes it
    std::function<bool()> untouched;
  } cases[] = {
      {L"suspend " + name, L"suspend", [&] { return SuspendCount(successor->MainThreadId()) == 0; }},
      {L"priority idle " + name, L"priority", [&] { return GetPriorityClass(younger) == NORMAL_PRIORITY_CLASS; }},
      {L"affinity 1 " + name, L"affinity",
       [&] {
         DWORD_PTR now = 0;
         DWORD_PTR all = 0;
         return GetProcessAffinityMask(younger, &now, &all) && now == mask;
       }},
      {L"dump " + name + L" \"" + folder + L"\"", L"dump",
       [&] { return GetFileAttributesW((folder + L"*.dmp").c_str()) == INVALID_FILE_ATTRIBUTES; }},
      {L"restart " + name, L"restart", [&] { return !successor->HasEnded(200); }},
      {L"kill " + name, L"kill", [&] { return !successor->HasEnded(200); }},
      {L"kill -t " + name, L"kill -t", [&] { return !successor->HasEnded(200); }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(test_support::Utf8(each.line));
    Messages.clear();
    EXPECT_EQ(Type(each.line), 0);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Flat(Messages[0]), Flat(L"\"" + each.word + L"\" failed for 1 of 1 target:\n" + name + L": not running."));
    EXPECT_TRUE(each.untouched());
  }
  // resume: the younger process, suspended here, stays suspended.
  platform::KernelHandle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, successor->MainThreadId()));
  ASSERT_TRUE(thread);
  ASSERT_EQ(SuspendThread(thread.Get()), 0u);
  Messages.clear();
  EXPECT_EQ(Type(L"resume " + name), 0);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Flat(Messages[0]), Flat(L"\"resume\" failed for 1 of 1 target:\n" + name + L": not running."));
  EXPECT_EQ(ResumeThread(thread.Get()), 1u) << "resume reached the younger process";

  // The same PID typed as a number means the process that has it now.
  Messages.clear();
  EXPECT_EQ(Type(L"priority idle " + std::to_wstring(pid)), 0);
  EXPECT_TRUE(Messages.empty());
  EXPECT_EQ(GetPriorityClass(younger), static_cast<DWORD>(IDLE_PRIORITY_CLASS));
}
