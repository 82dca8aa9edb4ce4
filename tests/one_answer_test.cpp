// One answer to a question about many processes ("holds", a drop, "kill -t")
// ends at most ten of them, and never what the system needs: a process that
// runs a service (a test service that the test makes and deletes) or one that
// the system marks critical (through the platform layer: Wine marks none).
// Through the exports, on real children.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <memory>
#include <string>
#include <vector>

#include "backend/nt/system_process_list.h"
#include "host_interface/host_interface.h"
#include "platform/module_state.h"
#include "support/critical_mark.h"
#include "support/holder_child.h"
#include "support/process_tree.h"
#include "support/recorded_requests.h"
#include "support/test_service.h"

using test_support::Answer;
using test_support::Flat;
using test_support::Holder;
using test_support::ListedNameW;
using test_support::RecordRequest;
using test_support::Requests;
using test_support::Utf8;
using test_support::Widen;
namespace critical_mark = test_support::critical_mark;

namespace {

// Which of these two types arrives tells whether the module only reported something or asked
// before ending it, so the tests check the type as well as the text.
constexpr int MessageOk = 8;
constexpr int QuestionYesNo = 9;

int Type(const std::wstring& line) {
  // The typed line follows the verb "quote ". Both strings are writable buffers, since the export
  // takes non-const pointers.
  std::wstring verb = L"quote " + line;
  WCHAR directory[] = L"\\";
  return FsExecuteFileW(nullptr, directory, verb.data());
}

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

bool EndsWith(const std::wstring& text, const std::wstring& end) {
  // The size test comes first because the subtraction is unsigned: with a text of 3 characters and
  // an end of 5 it would wrap around, and compare would throw instead of answering false.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A file of its own for each test, which its children hold.
std::wstring NewHeldFile(const char* prefix) {
  std::wstring path = Widen(test_support::NewTemporaryFolder(prefix)) + L"held.txt";
  return test_support::WriteSmallFile(path) ? path : L"";
}

class OneAnswer : public ::testing::Test {
 protected:
  void SetUp() override {
    IsNtPlatform = true;
    critical_mark::Install();
    Requests.clear();
    // The answer starts as No, so a test ends nothing through a question unless it sets Yes
    // itself.
    Answer = FALSE;
    FsInitW(4, nullptr, nullptr, &RecordRequest);
  }
  // The callback and the critical marks outlive a single test, so they are taken off here;
  // otherwise a PID marked in one test could still count as critical in the next.
  void TearDown() override {
    FsInitW(4, nullptr, nullptr, nullptr);
    critical_mark::Uninstall();
    nt::FreeSystemProcessSnapshot();
  }
};

TEST_F(OneAnswer, TwelveHoldersAreListedWithOkAndNoneEndsTwoAreAskedAboutAndEnd) {
  struct Case {
    size_t holders;
    int request;
  };
  // The two counts lie on either side of the limit of ten: 12 holders must give a plain message, 2
  // must give a question.
  for (const Case& each : {Case{12, MessageOk}, Case{2, QuestionYesNo}}) {
    SCOPED_TRACE(each.holders);
    std::wstring file = NewHeldFile("one-answer");
    std::vector<std::unique_ptr<Holder>> holders;
    for (size_t index = 0; index < each.holders; ++index) {
      holders.push_back(std::make_unique<Holder>(L"file", file));
      // Each child must have the file open before the command is typed, or the text would report
      // fewer than 12 holders. The vector keeps them all until the round ends.
      ASSERT_TRUE(holders.back()->ready);
    }
    Requests.clear();
    // Even a host that answers every question Yes.
    Answer = TRUE;
    EXPECT_EQ(Type(L"holds \"" + file + L"\""), 0);
    // Fatal on purpose, since the lines below index the first request.
    ASSERT_EQ(Requests.size(), 1u);
    const std::wstring& text = Requests[0].text;
    EXPECT_EQ(Requests[0].type, each.request) << Utf8(text);
    for (const std::unique_ptr<Holder>& holder : holders) {
      EXPECT_TRUE(Contains(text, ListedNameW(L"holder.exe", holder->Pid()))) << Utf8(text);
    }
    if (each.request == MessageOk) {
      EXPECT_TRUE(Contains(Flat(text), L"One answer ends at most ten processes, and this one would end 12: none is "
                                       L"ended. To end some of them, type kill and their names"))
          << Utf8(text);
      for (const std::unique_ptr<Holder>& holder : holders) EXPECT_FALSE(holder->HasEnded(0));
    } else {
      EXPECT_TRUE(EndsWith(text, L"\n\nEnd them?")) << Utf8(text);
      for (const std::unique_ptr<Holder>& holder : holders) {
        EXPECT_TRUE(holder->HasEnded(test_support::HangMilliseconds));
      }
    }
  }
}

TEST_F(OneAnswer, AProcessThatRunsAServiceAndACriticalOneAreNamedWithWhyAndNeverEnded) {
  // Each holds the service's program: the service runs it, the holders have it open.
  test_support::TestService service("Kept");
  ASSERT_TRUE(service.Made() && service.Start()) << "the test service did not start";
  std::wstring program = Widen(test_support::TestProgramPath("service_host.exe"));
  Holder critical(L"file", program);
  // Both children run the same program and hold the same file. Only the mark set below on one PID
  // tells them apart, so a difference in treatment comes from that mark.
  Holder plain(L"file", program);
  ASSERT_TRUE(critical.ready && plain.ready);
  critical_mark::CriticalPids.insert(critical.Pid());
  // Opened before the command runs, the handle stays bound to this very process, so the wait at
  // the end cannot be misled by a reused PID. SYNCHRONIZE is the only right that wait needs.
  HANDLE serviceProcess = OpenProcess(SYNCHRONIZE, FALSE, service.Pid());
  ASSERT_NE(serviceProcess, nullptr);
  // Built once and looked for in both the question and the later message, so the two must give the
  // reason in the same words.
  std::wstring serviceLine = L"Not ended, as it runs a service: " + ListedNameW(L"service_host.exe", service.Pid()) + L".";
  std::wstring criticalLine =
      L"Not ended, as Windows stops when it ends: " + ListedNameW(L"holder.exe", critical.Pid()) + L".";
  Answer = TRUE;
  // Asked about the plain one alone, which Yes ends.
  EXPECT_EQ(Type(L"holds \"" + program + L"\""), 0);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].type, QuestionYesNo);
  std::wstring question = Flat(Requests[0].text);
  EXPECT_TRUE(Contains(question, serviceLine)) << Utf8(question);
  EXPECT_TRUE(Contains(question, criticalLine)) << Utf8(question);
  // Ending on the plain holder's name shows that Yes covers this one process, although the text
  // names three.
  EXPECT_TRUE(EndsWith(question, L"  End " + ListedNameW(L"holder.exe", plain.Pid()) + L"?")) << Utf8(question);
  // The wait also prepares the second command: a holder still on its way out could be listed again
  // and bring another question.
  EXPECT_TRUE(plain.HasEnded(test_support::HangMilliseconds));
  // None left to end: a message names them, and asks nothing.
  Requests.clear();
  EXPECT_EQ(Type(L"holds \"" + program + L"\""), 0);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].type, MessageOk);
  std::wstring message = Flat(Requests[0].text);
  EXPECT_TRUE(Contains(message, serviceLine)) << Utf8(message);
  EXPECT_TRUE(Contains(message, criticalLine)) << Utf8(message);
  EXPECT_FALSE(critical.HasEnded(0));
  // A wait of 0 returns at once, and WAIT_TIMEOUT means the process object is not signalled: the
  // service's process still runs.
  EXPECT_EQ(WaitForSingleObject(serviceProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(serviceProcess);
}

TEST_F(OneAnswer, KillTreeEndsTheTypedProcessButNeverItsCriticalChildAndNamesItInTheQuestionAndTheMessage) {
  test_support::ChildProcess top("process_chain.exe", "1");
  ASSERT_TRUE(top.Started());
  // The child is started by the new process, so it may not exist yet when the parent does. A
  // result of 0 stops the test before a handle is opened.
  DWORD childPid = test_support::WaitForChildOf(top.Pid());
  ASSERT_NE(childPid, 0u);
  // PROCESS_TERMINATE is asked for too, because the module must leave this child running and the
  // test has to end it itself.
  HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, childPid);
  ASSERT_NE(child, nullptr);
  critical_mark::CriticalPids.insert(childPid);
  std::wstring childName = ListedNameW(L"process_chain.exe", childPid);
  Answer = TRUE;
  EXPECT_EQ(Type(L"kill -t " + std::to_wstring(top.Pid())), 0);
  // Two requests even after a Yes: first the question, then a report on the child that was spared.
  ASSERT_EQ(Requests.size(), 2u);
  EXPECT_EQ(Requests[0].type, QuestionYesNo);
  // The count is 1, not 2: the critical child is named below but is not among those to end. Flat
  // goes over both sides, so where the lines wrap does not matter.
  EXPECT_EQ(Flat(Requests[0].text), Flat(L"End 1 process?\n\n" + ListedNameW(L"process_chain.exe", top.Pid()) +
                                         L"\n\nNot ended, as Windows stops when it ends: " + childName + L"."));
  EXPECT_TRUE(top.HasEnded(test_support::HangMilliseconds));
  EXPECT_EQ(WaitForSingleObject(child, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(Requests[1].type, MessageOk);
  // Targets are counted as typed. The one target counts as failed because part of its tree was
  // left, even though the typed process itself has ended.
  EXPECT_EQ(Flat(Requests[1].text), Flat(L"\"kill -t\" failed for 1 of 1 target:\n" + std::to_wstring(top.Pid()) + L": " +
                                         childName + L", which it started: not ended, as Windows stops when it ends."));
  TerminateProcess(child, 0);
  WaitForSingleObject(child, 5000);
  CloseHandle(child);
}

// The PID of the process of that image that the system lists first; 0 for none.
DWORD PidOfImage(const wchar_t* image) {
  DWORD found = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is filled in beforehand.
  entry.dwSize = sizeof(entry);
  // The loop stops at the first match, as found is then no longer 0. The comparison ignores case,
  // so "Services.exe" would match as well.
  for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0; more = Process32NextW(snapshot, &entry)) {
    if (lstrcmpiW(entry.szExeFile, image) == 0) found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return found;
}

TEST_F(OneAnswer, KillTreeOfTheServiceManagerEndsNoneOfItsTreeAndSaysWhyWithoutAQuestion) {
  DWORD manager = PidOfImage(L"services.exe");
  ASSERT_NE(manager, 0u) << "the prefix runs no service manager";
  Answer = TRUE;
  EXPECT_EQ(Type(L"kill -t " + std::to_wstring(manager)), 0);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].type, MessageOk);
  std::wstring message = Flat(Requests[0].text);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // text stops before the number, which depends on what the system runs.
  EXPECT_EQ(message.rfind(L"\"kill -t\" ends none of the ", 0), 0u) << Utf8(message);
  EXPECT_TRUE(Contains(message, L"Not ended, as it is the service manager: " + ListedNameW(L"services.exe", manager) +
                                    L"."))
      << Utf8(message);
  // Wine's own services run in processes the service manager started.
  EXPECT_TRUE(Contains(message, L"as it runs a service: ") || Contains(message, L"as they run services: "))
      << Utf8(message);
  // Opening by PID after the command must still succeed, and the wait must time out: together they
  // show that the manager is running.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, manager);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(process);
}

}  // namespace
