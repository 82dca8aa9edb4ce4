// The entries the host must ask about before it deletes them are read-only:
// the process that hosts the module, the processes that started it, and the
// processes the system marks critical. Nothing is hidden or system.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "backend/nt/system_process_list.h"
#include "backend/process_layer/process_figures.h"
#include "platform/entry_points.h"
#include "listed_files/back_end_choice.h"
#include "host_interface/host_interface.h"
#include "support/critical_mark.h"
#include "support/plugin_under_test.h"

using test_support::ChildProcess;
namespace critical_mark = test_support::critical_mark;

namespace {

// The attributes of every listed process, by PID, through the exports.
std::map<DWORD, DWORD> ListAttributes() {
  std::map<DWORD, DWORD> attributes;
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  HANDLE listing = FsFindFirst(path, &record);
  if (listing != INVALID_HANDLE_VALUE) {
    do {
      std::string name = record.cFileName;
      attributes[std::strtoul(name.substr(name.size() - 8).c_str(), nullptr, 16)] = record.dwFileAttributes;
    } while (FsFindNext(listing, &record));
  }
  FsFindClose(listing);
  return attributes;
}

// What a program printed on its standard output until it ended, without CRs.
std::string OutputOf(const std::string& commandLine) {
  std::string output;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return output;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION info{};
  std::string line = commandLine;
  BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
  CloseHandle(writeEnd);
  if (started) {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) && read > 0) output.append(buffer, read);
    WaitForSingleObject(info.hProcess, 30000);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  CloseHandle(readEnd);
  output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  return output;
}

class GuardedEntries : public ::testing::Test {
 protected:
  void SetUp() override { IsNtPlatform = true; }
  void TearDown() override { nt::FreeSystemProcessSnapshot(); }
};

TEST_F(GuardedEntries, TheHostAndTheProcessesThatStartedItAreReadOnlyAPlainChildIsNot) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  DWORD self = GetCurrentProcessId();
  std::map<DWORD, DWORD> attributes = ListAttributes();
  ASSERT_EQ(attributes.count(self), 1u);
  ASSERT_EQ(attributes.count(child.Pid()), 1u);
  EXPECT_EQ(attributes[self], static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) << "the host's own process";
  EXPECT_EQ(attributes[child.Pid()], 0u) << "a plain child";
  for (const auto& [pid, each] : attributes) {
    EXPECT_EQ(each & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u) << "PID " << pid << ": the host hides it";
  }
  // A small host of its own, this program's child: this program is its parent.
  std::istringstream lines(OutputOf("\"" + test_support::TestProgramPath("listing_host.exe") + "\" \"" +
                                    test_support::ModulePath() + "\" " + std::to_string(self) + " " +
                                    std::to_string(child.Pid())));
  std::map<DWORD, std::string> seen;
  std::vector<DWORD> order;
  DWORD pid = 0;
  std::string value;
  while (lines >> pid >> value) {
    seen[pid] = value;
    order.push_back(pid);
  }
  ASSERT_EQ(order.size(), 3u) << lines.str();
  EXPECT_EQ(seen[order[0]], "1") << "the small host's own process";
  EXPECT_EQ(seen[self], "1") << "its parent";
  EXPECT_EQ(seen[child.Pid()], "0") << "a process of another branch";
}

// Wine tells no process critical: the system's answer comes from the fake.
class CriticalProcesses : public GuardedEntries {
 protected:
  void SetUp() override {
    GuardedEntries::SetUp();
    critical_mark::Install();
  }
  void TearDown() override {
    critical_mark::Uninstall();
    GuardedEntries::TearDown();
  }
};

TEST_F(CriticalProcesses, AreReadOnlyAndAskedOnceInTheirLife) {
  ChildProcess critical("sleeper.exe");
  ChildProcess plain("sleeper.exe");
  ASSERT_TRUE(critical.Started() && plain.Started());
  critical_mark::CriticalPids.insert(critical.Pid());
  for (int listing = 0; listing < 3; ++listing) {
    SCOPED_TRACE(listing);
    std::map<DWORD, DWORD> attributes = ListAttributes();
    EXPECT_EQ(attributes[critical.Pid()], static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(attributes[plain.Pid()], 0u);
  }
  EXPECT_EQ(critical_mark::Asks[critical.Pid()], 1);
  EXPECT_EQ(critical_mark::Asks[plain.Pid()], 1);
  FILETIME created, exited, kernel, user;
  ASSERT_TRUE(GetProcessTimes(critical.Process(), &created, &exited, &kernel, &user));
  ULARGE_INTEGER time{};
  time.LowPart = created.dwLowDateTime;
  time.HighPart = created.dwHighDateTime;
  EXPECT_TRUE(figures::IsCriticalProcess(critical.Pid(), static_cast<LONGLONG>(time.QuadPart)));
  EXPECT_EQ(critical_mark::Asks[critical.Pid()], 1) << "the mark is kept with the listing";
}

// A host that records its questions, answered as Answer says, and its log.
std::vector<std::string> Questions;
std::vector<std::string> Logged;
BOOL Answer = FALSE;
BOOL WINAPI Ask(int /*pluginNumber*/, int requestType, char* /*title*/, char* text, char* /*returned*/,
                int /*maximumLength*/) {
  if (requestType == RequestMessageYesNo) Questions.push_back(text);
  return Answer;
}
void WINAPI Log(int /*pluginNumber*/, int /*type*/, char* text) { Logged.push_back(text); }

int Type(const std::string& line) {
  std::string verb = "quote " + line;
  char directory[] = "\\";
  return FsExecuteFile(nullptr, directory, verb.data());
}

TEST_F(CriticalProcesses, ATypedKillSuspendOrRestartAsksFirstNamingTheProcess) {
  ChildProcess critical("sleeper.exe");
  ASSERT_TRUE(critical.Started());
  critical_mark::CriticalPids.insert(critical.Pid());
  ListAttributes();
  FsInit(1, nullptr, &Log, &Ask);
  std::string pid = std::to_string(critical.Pid());
  std::string name = "sleeper.exe" + test_support::PidEnding(critical.Pid());
  for (const char* command : {"suspend", "kill", "restart"}) {
    SCOPED_TRACE(command);
    Questions.clear();
    Logged.clear();
    Answer = FALSE;
    EXPECT_EQ(Type(std::string(command) + " " + pid), 0);
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0].rfind("Windows stops when " + name + " ends", 0), 0u) << Questions[0];
    EXPECT_TRUE(Logged.empty()) << "No changes nothing";
  }
  EXPECT_FALSE(critical.HasEnded());
  Answer = TRUE;
  EXPECT_EQ(Type("kill " + pid), 0);
  EXPECT_TRUE(critical.HasEnded(test_support::HangMilliseconds));
  EXPECT_EQ(Logged, std::vector<std::string>{"Ended " + name});
  FsInit(1, nullptr, nullptr, nullptr);
}

}  // namespace
