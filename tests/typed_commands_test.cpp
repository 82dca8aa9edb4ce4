// The commands typed into the host's command line, driven through
// FsExecuteFile with the verb "quote " and the typed text as the host sends
// them, on real child processes, with a request callback that records what
// the module shows and asks.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/inspector_driver.h"
#include "support/plugin_under_test.h"
#include "support/process_tree.h"

using test_support::Flat;
using test_support::ChildProcess;
using test_support::ChildrenOf;
using test_support::CreationTimeOf;
using test_support::EndTree;
using test_support::WaitForChildOf;
using test_support::ListedName;
using test_support::Plugin;

namespace {

constexpr int MessageOk = 8;
constexpr int QuestionYesNo = 9;

// ---- The host's request callback --------------------------------------------

struct Request {
  int type;
  std::string title;
  std::string text;
};
std::vector<Request> Requests;
BOOL Answer = FALSE;
// How long the user takes to answer a question.
DWORD AnswerDelay = 0;

BOOL WINAPI RecordRequest(int /*pluginNumber*/, int type, char* title, char* text, char* /*returned*/,
                          int /*maximumLength*/) {
  Requests.push_back({type, title != nullptr ? title : "", text != nullptr ? text : ""});
  if (type == QuestionYesNo) Sleep(AnswerDelay);
  return Answer;
}

int Type(const std::string& line) {
  std::string verb = "quote " + line;
  char directory[] = "\\";
  return Plugin().FsExecuteFile(nullptr, directory, verb.data());
}

std::string Hex(DWORD pid) {
  char text[16];
  wsprintfA(text, "0x%lX", pid);
  return text;
}

// The one message the last command showed; empty unless there was exactly one.
std::string OnlyMessage() {
  if (Requests.size() != 1 || Requests[0].type != MessageOk) return "";
  return Requests[0].text;
}

class TypedCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Plugin().module, nullptr) << test_support::ModulePath();
    Requests.clear();
    Answer = FALSE;
    AnswerDelay = 0;
    Plugin().FsInit(4, nullptr, nullptr, reinterpret_cast<void*>(&RecordRequest));
  }
};

// ---- What the system says about processes -------------------------------------

// How many children of the given process, which started at that time, run
// now. The caller holds the parent open, so that its PID cannot pass to
// another process meanwhile.
size_t ChildCountOf(DWORD parent, ULONGLONG parentStarted) { return ChildrenOf(parent, parentStarted).size(); }

// A process_chain child with every level it started below it: each held
// open (so that no PID passes to another process) and ended when the object goes.
class ProcessChain {
 public:
  explicit ProcessChain(int levels)
      : top_("process_chain.exe", std::to_string(levels)), topStarted_(CreationTimeOf(top_.Pid())) {
    DWORD parent = top_.Pid();
    for (int level = 0; level < levels && top_.Started(); ++level) {
      DWORD pid = WaitForChildOf(parent);
      if (pid == 0) break;
      below_.push_back({pid, OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid)});
      parent = pid;
    }
  }
  ProcessChain(const ProcessChain&) = delete;
  ProcessChain& operator=(const ProcessChain&) = delete;
  // Every level ends, also those a failed test never found.
  ~ProcessChain() {
    if (top_.Started()) EndTree(top_.Pid(), topStarted_);
    for (const Level& level : below_) {
      if (level.handle != nullptr) CloseHandle(level.handle);
    }
  }
  // The whole chain started: the top and as many levels below as asked for.
  bool Complete(size_t levels) const {
    return top_.Started() && below_.size() == levels &&
           std::all_of(below_.begin(), below_.end(), [](const Level& level) { return level.handle != nullptr; });
  }
  // How many levels below the top were found.
  size_t Found() const { return below_.size(); }
  DWORD TopPid() const { return top_.Pid(); }
  // Level 0 is the top's child.
  DWORD Pid(size_t level) const { return below_[level].pid; }
  bool TopHasEnded(DWORD wait) const { return top_.HasEnded(wait); }
  bool HasEnded(size_t level, DWORD wait) const {
    return WaitForSingleObject(below_[level].handle, wait) == WAIT_OBJECT_0;
  }

 private:
  struct Level {
    DWORD pid;
    HANDLE handle;
  };
  ChildProcess top_;
  ULONGLONG topStarted_;
  std::vector<Level> below_;
};

// How many times the thread is suspended now: suspended once more and
// resumed at once, which leaves it as it was.
DWORD SuspendCount(DWORD threadId) {
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, threadId);
  if (thread == nullptr) return static_cast<DWORD>(-1);
  DWORD previous = SuspendThread(thread);
  ResumeThread(thread);
  CloseHandle(thread);
  return previous;
}

// The Status column of the process after a fresh listing, as the host asks
// for it; empty where the module has no such field or the field is empty.
std::string StatusOf(DWORD pid) {
  using SupportedField = int(WINAPI*)(int, char*, char*, int);
  using GetValue = int(WINAPI*)(char*, int, int, void*, int, int);
  SupportedField supportedField = nullptr;
  GetValue getValue = nullptr;
  test_support::Resolve(Plugin().module, "FsContentGetSupportedField", supportedField);
  test_support::Resolve(Plugin().module, "FsContentGetValue", getValue);
  if (supportedField == nullptr || getValue == nullptr) return "";
  int statusField = -1;
  for (int field = 0; statusField < 0; ++field) {
    char name[256] = {};
    char units[256] = {};
    if (supportedField(field, name, units, sizeof(name)) <= 0) break;
    if (std::string(name) == "Status") statusField = field;
  }
  if (statusField < 0) return "";
  std::string ending = test_support::PidEnding(pid);
  for (const test_support::ListedEntry& entry : test_support::ListAll(Plugin())) {
    if (entry.name.size() <= ending.size() || entry.name.compare(entry.name.size() - ending.size(), ending.size(), ending) != 0) {
      continue;
    }
    std::string remote = "\\" + entry.name;
    char value[256] = {};
    if (getValue(remote.data(), statusField, 0, value, sizeof(value), 0) <= 0) return "";
    return value;
  }
  return "";
}

// Whether the module runs its NT back-end here: the ToolHelp back-end's
// listings have no status.
bool IsNtFamily() { return (GetVersion() & 0x80000000u) == 0; }

// A run of the small host: its exit code (the module's answer) and what it printed.
struct HostRun {
  DWORD exitCode = static_cast<DWORD>(-1);
  std::string output;
};

HostRun RunQuoteHost(const std::string& answer, const std::string& line) {
  HostRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  std::string commandLine = "\"" + test_support::TestProgramPath("quote_host.exe") + "\" \"" +
                            test_support::ModulePath() + "\" " + answer + " \"" + line + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION info{};
  BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &info);
  CloseHandle(writeEnd);
  if (started) {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) && read > 0) run.output.append(buffer, read);
    // The C runtime of the small host writes its lines in text mode.
    run.output.erase(std::remove(run.output.begin(), run.output.end(), '\r'), run.output.end());
    WaitForSingleObject(info.hProcess, 30000);
    GetExitCodeProcess(info.hProcess, &run.exitCode);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  CloseHandle(readEnd);
  return run;
}

}  // namespace

// ---- Ending ------------------------------------------------------------------------

TEST_F(TypedCommands, KillEndsEachTargetByPidOrListedNameAndAsksNothing) {
  ChildProcess byDecimal("sleeper.exe");
  ChildProcess byHex("sleeper.exe");
  ChildProcess byName("sleeper.exe");
  ChildProcess byBareName("sleeper.exe");
  ASSERT_TRUE(byDecimal.Started() && byHex.Started() && byName.Started() && byBareName.Started());
  test_support::ListAll(Plugin());
  std::string line = "KILL " + std::to_string(byDecimal.Pid()) + " " + Hex(byHex.Pid()) + " \\" +
                     ListedName("sleeper.exe", byName.Pid()) + " " +
                     // The delete's name check, which ignores case.
                     ListedName("SLEEPER.EXE", byBareName.Pid());
  EXPECT_EQ(Type(line), 0);
  EXPECT_TRUE(Requests.empty());
  EXPECT_TRUE(byDecimal.HasEnded(test_support::HangMilliseconds));
  EXPECT_TRUE(byHex.HasEnded(test_support::HangMilliseconds));
  EXPECT_TRUE(byName.HasEnded(test_support::HangMilliseconds));
  EXPECT_TRUE(byBareName.HasEnded(test_support::HangMilliseconds));
}

TEST_F(TypedCommands, KillTreeAsksOnceNamingTheTypedProcessFirstThenEndsItAndItsChild) {
  ProcessChain chain(1);
  ASSERT_TRUE(chain.Complete(1)) << chain.Found() << " of 1 level found";
  test_support::ListAll(Plugin());
  Answer = TRUE;
  EXPECT_EQ(Type("kill -t " + std::to_string(chain.TopPid())), 0);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].type, QuestionYesNo);
  EXPECT_EQ(Requests[0].text, "End 2 processes, each one's children before it?\n\n" +
                                  ListedName("process_chain.exe", chain.TopPid()) + "\n" +
                                  ListedName("process_chain.exe", chain.Pid(0)));
  EXPECT_TRUE(chain.TopHasEnded(test_support::HangMilliseconds));
  EXPECT_TRUE(chain.HasEnded(0, test_support::HangMilliseconds));
}

TEST_F(TypedCommands, KillTreeAnsweredNoEndsNoneAndAnswers0) {
  // Seven processes: the question names each, the typed one first, then its tree.
  ProcessChain chain(6);
  ASSERT_TRUE(chain.Complete(6)) << chain.Found() << " of 6 levels found";
  test_support::ListAll(Plugin());
  Answer = FALSE;
  EXPECT_EQ(Type("kill -t \\" + ListedName("process_chain.exe", chain.TopPid())), 0);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].type, QuestionYesNo);
  std::string expected = "End 7 processes, each one's children before it?\n";
  expected += "\n" + ListedName("process_chain.exe", chain.TopPid());
  for (size_t level = 0; level < 6; ++level) expected += "\n" + ListedName("process_chain.exe", chain.Pid(level));
  EXPECT_EQ(Requests[0].text, expected);
  EXPECT_FALSE(chain.TopHasEnded(200));
  for (size_t level = 0; level < 6; ++level) EXPECT_FALSE(chain.HasEnded(level, 0)) << level;
}

// Whatever a failed kill -t leaves of the spawner and its children, ended as
// the test ends: the spawner first, so that it starts no more.
class ChildrenLeftOf {
 public:
  ChildrenLeftOf(DWORD parent, ULONGLONG started) : parent_(parent), started_(started) {}
  ~ChildrenLeftOf() { EndTree(parent_, started_); }

 private:
  DWORD parent_;
  ULONGLONG started_;
};

TEST_F(TypedCommands, KillTreeEndsTheChildrenStartedWhileTheUserAnswersAndWhileItEnds) {
  // The spawner is the test's own child, held open (so that its PID stays
  // its own once it has ended), and not in a job that would end what is left
  // with it: Wine's server was seen to crash when a job is ended while its
  // processes start children, and every test of the run then hangs.
  ChildProcess job("process_chain.exe", "spawn");
  ASSERT_TRUE(job.Started());
  test_support::ListAll(Plugin());
  DWORD spawner = job.Pid();
  ULONGLONG spawnerStarted = CreationTimeOf(spawner);
  ASSERT_NE(spawnerStarted, 0u);
  ChildrenLeftOf leftOver(spawner, spawnerStarted);
  ASSERT_TRUE(inspector_test::WaitFor([&] { return ChildCountOf(spawner, spawnerStarted) >= 3; },
                                      test_support::HangMilliseconds));
  test_support::ListAll(Plugin());
  Answer = TRUE;
  AnswerDelay = 1000;
  EXPECT_EQ(Type("kill -t " + std::to_string(spawner)), 0);
  // The question, and no message: nothing was left.
  ASSERT_EQ(Requests.size(), 1u) << Requests.back().text;
  EXPECT_EQ(Requests[0].type, QuestionYesNo);
  EXPECT_EQ(Requests[0].text.compare(0, 4, "End "), 0) << Requests[0].text;
  EXPECT_EQ(ChildCountOf(spawner, spawnerStarted), 0u) << "children of the spawner were left running";
}

TEST_F(TypedCommands, KillTreeOfAProcessWithoutChildrenAsksForOne) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  test_support::ListAll(Plugin());
  Answer = TRUE;
  EXPECT_EQ(Type("kill -t " + std::to_string(child.Pid())), 0);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].type, QuestionYesNo);
  EXPECT_EQ(Requests[0].text, "End 1 process?\n\n" + ListedName("sleeper.exe", child.Pid()));
  EXPECT_TRUE(child.HasEnded(test_support::HangMilliseconds));
}

// ---- Suspending, resuming and the priority class -------------------------------------

TEST_F(TypedCommands, SuspendStopsEveryThreadAndResumeLetsThemGo) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  test_support::ListAll(Plugin());
  ASSERT_EQ(SuspendCount(child.MainThreadId()), 0u);
  EXPECT_EQ(Type("suspend " + std::to_string(child.Pid())), 0);
  EXPECT_EQ(SuspendCount(child.MainThreadId()), 1u);
  if (IsNtFamily()) {
    EXPECT_EQ(StatusOf(child.Pid()), "Suspended");
  }
  EXPECT_EQ(Type("Resume \\" + ListedName("sleeper.exe", child.Pid())), 0);
  EXPECT_EQ(SuspendCount(child.MainThreadId()), 0u);
  EXPECT_NE(StatusOf(child.Pid()), "Suspended");
  EXPECT_TRUE(Requests.empty());
  EXPECT_FALSE(child.HasEnded(0));
}

// What the module wrote into the host's log.
std::vector<std::string> LogLines;
void WINAPI RecordLog(int /*pluginNumber*/, int /*type*/, char* text) { LogLines.push_back(text != nullptr ? text : ""); }

TEST_F(TypedCommands, ResumeAfterTwoSuspendsResumesBothSoThatItRunsAndSaysSo) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  test_support::ListAll(Plugin());
  std::string pid = std::to_string(child.Pid());
  std::string name = ListedName("sleeper.exe", child.Pid());
  LogLines.clear();
  Plugin().FsInit(4, nullptr, reinterpret_cast<void*>(&RecordLog), reinterpret_cast<void*>(&RecordRequest));
  EXPECT_EQ(Type("suspend " + pid), 0);
  EXPECT_EQ(Type("suspend " + pid), 0);
  ASSERT_EQ(SuspendCount(child.MainThreadId()), 2u);
  EXPECT_EQ(Type("resume " + pid), 0);
  EXPECT_EQ(SuspendCount(child.MainThreadId()), 0u);
  if (IsNtFamily()) {
    EXPECT_EQ(StatusOf(child.Pid()), "");
  }
  EXPECT_TRUE(Requests.empty());
  ASSERT_EQ(LogLines.size(), 3u);
  EXPECT_EQ(LogLines[2], "Resumed " + name + ", which had been suspended 2 times");

  // A process that is not suspended is left as it is, and the message says so.
  EXPECT_EQ(Type("resume " + pid), 0);
  EXPECT_EQ(Flat(OnlyMessage()), name + " was not suspended: nothing was resumed.");
  EXPECT_EQ(LogLines.size(), 3u);
  EXPECT_FALSE(child.HasEnded(0));
  Plugin().FsInit(4, nullptr, nullptr, reinterpret_cast<void*>(&RecordRequest));
}

TEST_F(TypedCommands, PrioritySetsEachClassOnEveryTarget) {
  struct ClassCase {
    const char* word;
    DWORD priorityClass;
  };
  const ClassCase cases[] = {
      {"idle", IDLE_PRIORITY_CLASS},     {"below", BELOW_NORMAL_PRIORITY_CLASS}, {"ABOVE", ABOVE_NORMAL_PRIORITY_CLASS},
      {"high", HIGH_PRIORITY_CLASS},     {"normal", NORMAL_PRIORITY_CLASS},
  };
  ChildProcess first("sleeper.exe");
  ChildProcess second("sleeper.exe");
  ASSERT_TRUE(first.Started() && second.Started());
  test_support::ListAll(Plugin());
  for (const ClassCase& each : cases) {
    SCOPED_TRACE(each.word);
    std::string line = std::string("priority ") + each.word + " " + std::to_string(first.Pid()) + " " +
                       Hex(second.Pid());
    EXPECT_EQ(Type(line), 0);
    EXPECT_EQ(GetPriorityClass(first.Process()), each.priorityClass);
    EXPECT_EQ(GetPriorityClass(second.Process()), each.priorityClass);
  }
  EXPECT_TRUE(Requests.empty());
}

// ---- What failed, in one message ------------------------------------------------
// A line the module answered with a message of its own answers 0, so that the
// host adds no box of its own.

TEST_F(TypedCommands, LinesThatCannotRunShowWhyAndAnswer0) {
  struct LineCase {
    const char* line;
    const char* message;
  };
  const LineCase cases[] = {
      {"", "No command. Type \"help\" for the commands."},
      {"stop 12", "Unknown command \"stop\". Type \"help\" for the commands."},
      {"kill", "\"kill\" needs a target: a file name as listed or a PID."},
      {"kill -t", "\"kill -t\" needs a target: a file name as listed or a PID."},
      {"suspend ", "\"suspend\" needs a target: a file name as listed or a PID."},
      {"priority fast 12", "Unknown priority class \"fast\": use idle, below, normal, above, high or realtime."},
  };
  for (const LineCase& each : cases) {
    SCOPED_TRACE(each.line);
    Requests.clear();
    EXPECT_EQ(Type(each.line), 0);
    EXPECT_EQ(Flat(OnlyMessage()), Flat(each.message));
  }
}

TEST_F(TypedCommands, EachFailedTargetIsNamedWithWhyTheOthersGoOnAndTheAnswerIs0) {
  // An ended process, held open so that its PID cannot pass to a process of
  // another test meanwhile (which the kill would end).
  DWORD endedPid = 0;
  HANDLE endedHandle = nullptr;
  {
    ChildProcess ended("sleeper.exe");
    ASSERT_TRUE(ended.Started());
    endedPid = ended.Pid();
    endedHandle = OpenProcess(SYNCHRONIZE, FALSE, endedPid);
    ASSERT_NE(endedHandle, nullptr);
  }
  ASSERT_EQ(WaitForSingleObject(endedHandle, 0), WAIT_OBJECT_0);
  ChildProcess first("sleeper.exe");
  ChildProcess renamed("sleeper.exe");
  ChildProcess last("sleeper.exe");
  ASSERT_TRUE(first.Started() && renamed.Started() && last.Started());
  test_support::ListAll(Plugin());
  std::string wrongName = ListedName("notepad.exe", renamed.Pid());
  std::string line = "kill " + std::to_string(first.Pid()) + " " + std::to_string(endedPid) + " notepad " +
                     wrongName + " " + Hex(last.Pid());
  EXPECT_EQ(Type(line), 0);
  EXPECT_EQ(Flat(OnlyMessage()), Flat("\"kill\" failed for 3 of 5 targets:\n" + std::to_string(endedPid) +
                               ": not running.\n"
                               "notepad: neither a file name as listed nor a PID.\n" +
                               wrongName + ": not running (its PID now belongs to " +
                               ListedName("sleeper.exe", renamed.Pid()) + ")."));
  EXPECT_TRUE(first.HasEnded(test_support::HangMilliseconds));
  EXPECT_TRUE(last.HasEnded(test_support::HangMilliseconds));
  EXPECT_FALSE(renamed.HasEnded(200));
  CloseHandle(endedHandle);
}

TEST_F(TypedCommands, TheHostsOwnProcessIsNeverEndedNorSuspended) {
  std::string own = std::to_string(GetCurrentProcessId());
  for (const char* command : {"kill", "kill -t", "suspend"}) {
    SCOPED_TRACE(command);
    Requests.clear();
    Answer = TRUE;
    EXPECT_EQ(Type(std::string(command) + " " + own), 0);
    EXPECT_EQ(Flat(OnlyMessage()), Flat("\"" + std::string(command) + "\" failed for 1 of 1 target:\n" + own +
                                 ": refused: it is the process that hosts the task manager."));
  }
}

TEST_F(TypedCommands, TheProcessesThatStartedTheHostAreRefusedAndTheOthersGoOn) {
  // The small host is this program's child: this program is its ancestor.
  ChildProcess other("sleeper.exe");
  ASSERT_TRUE(other.Started());
  test_support::ListAll(Plugin());
  std::string self = std::to_string(GetCurrentProcessId());
  HostRun run = RunQuoteHost("yes", "suspend " + self + " " + std::to_string(other.Pid()));
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(Flat(run.output), Flat("request 8: \"suspend\" failed for 1 of 2 targets:\n" + self +
                            ": refused: it started the process that hosts the task manager.\nanswer 0\n"));
  EXPECT_EQ(SuspendCount(other.MainThreadId()), 1u);
}

TEST_F(TypedCommands, ALineOfTheLongestLengthRunsAndALongerOneIsRefused) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  test_support::ListAll(Plugin());
  // 32767 characters after "quote ": the target, then blanks.
  std::string line = "kill " + std::to_string(child.Pid());
  EXPECT_EQ(Type(line + std::string(32767 - line.size(), ' ')), 0);
  EXPECT_TRUE(child.HasEnded(test_support::HangMilliseconds));
  EXPECT_TRUE(Requests.empty());
  EXPECT_EQ(Type(line + std::string(32768 - line.size(), ' ')), 0);
  EXPECT_EQ(Flat(OnlyMessage()), Flat("The command is longer than 32767 characters."));
}

// ---- Help, and a host without a request callback ------------------------------------

TEST_F(TypedCommands, HelpAndQuestionMarkShowEveryCommandInOneMessage) {
  for (const char* line : {"help", "?", "HELP"}) {
    SCOPED_TRACE(line);
    Requests.clear();
    EXPECT_EQ(Type(line), 0);
    std::string help = OnlyMessage();
    for (const char* command : {"kill TARGET", "kill -t TARGET", "suspend TARGET", "resume TARGET",
                                "priority CLASS TARGET", "help or ?"}) {
      EXPECT_NE(help.find(command), std::string::npos) << command;
    }
    // Line feeds only: a host's message box may draw any other control character as a box.
    for (char c : help) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= ' ') << static_cast<int>(c);
  }
}

TEST_F(TypedCommands, WithoutARequestCallbackNothingIsShownNothingEndsAndTheAnswerIs1) {
  Plugin().FsInit(4, nullptr, nullptr, nullptr);
  ProcessChain chain(1);
  ASSERT_TRUE(chain.Complete(1)) << chain.Found() << " of 1 level found";
  test_support::ListAll(Plugin());
  EXPECT_EQ(Type("kill -t " + std::to_string(chain.TopPid())), 1);
  EXPECT_EQ(Type("help"), 1);
  EXPECT_EQ(Type("stop"), 1);
  EXPECT_EQ(Type("kill " + std::to_string(GetCurrentProcessId())), 1);
  EXPECT_FALSE(chain.TopHasEnded(200));
  EXPECT_FALSE(chain.HasEnded(0, 0));
  // What needs no question still runs: only the message of a failure is missing.
  EXPECT_EQ(Type("kill " + std::to_string(chain.Pid(0))), 0);
  EXPECT_TRUE(chain.HasEnded(0, test_support::HangMilliseconds));
  EXPECT_TRUE(Requests.empty());
}

TEST_F(TypedCommands, VerbsThatOnlyBeginLikeQuoteRunNothing) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  test_support::ListAll(Plugin());
  char directory[] = "\\";
  for (std::string verb : {"quote" + std::string(), "quotekill " + std::to_string(child.Pid()),
                           "Quote kill " + std::to_string(child.Pid())}) {
    SCOPED_TRACE(verb);
    EXPECT_EQ(Plugin().FsExecuteFile(nullptr, directory, verb.data()), 0);
  }
  EXPECT_TRUE(Requests.empty());
  EXPECT_FALSE(child.HasEnded(200));
}
