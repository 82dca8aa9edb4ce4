// Every change the module makes to a process writes one line into the
// host's log: a details line naming the process file and what was done, or
// an error line with why it failed; never the kind that opens a connection.
// The log callback lists the directory itself, as a host may while it
// writes the line: no lock of the module is held while it runs.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/inspector_driver.h"
#include "support/plugin_under_test.h"

using test_support::ChildProcess;
using test_support::ListedName;
using test_support::Plugin;

namespace {

constexpr int Details = 3;
constexpr int ImportantError = 6;

struct LogLine {
  int type;
  std::string text;
  bool operator==(const LogLine& other) const { return type == other.type && text == other.text; }
};
std::ostream& operator<<(std::ostream& out, const LogLine& line) { return out << line.type << " " << line.text; }

std::vector<LogLine> Lines;
size_t ListedInCallback = 0;

void WINAPI Log(int /*pluginNumber*/, int type, char* text) {
  Lines.push_back({type, text != nullptr ? text : ""});
  ListedInCallback = test_support::ListAll(Plugin()).size();
}

BOOL WINAPI Yes(int, int, char*, char*, char*, int) { return TRUE; }

// Removes a folder of plain files.
void RemoveFolder(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileA((folder + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

class ProcessLog : public ::testing::Test {
 protected:
  void SetUp() override {
    Plugin().FsInit(7, nullptr, reinterpret_cast<void*>(&Log), reinterpret_cast<void*>(&Yes));
    Lines.clear();
    ListedInCallback = 0;
  }
  void TearDown() override {
    for (const LogLine& line : Lines) EXPECT_TRUE(line.type == Details || line.type == ImportantError) << line;
    Plugin().FsInit(7, nullptr, nullptr, nullptr);
  }
  static int Type(const std::string& line) {
    std::string verb = "quote " + line;
    char directory[] = "\\";
    return Plugin().FsExecuteFile(nullptr, directory, verb.data());
  }
  // The one line written since the last call.
  static LogLine OnlyLine() {
    EXPECT_EQ(Lines.size(), 1u);
    EXPECT_GT(ListedInCallback, 0u) << "the callback's own listing";
    LogLine line = Lines.empty() ? LogLine{0, ""} : Lines.back();
    Lines.clear();
    ListedInCallback = 0;
    return line;
  }
};

TEST_F(ProcessLog, EachChangeWritesOneDetailsLineNamingTheProcessFile) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  test_support::ListAll(Plugin());
  std::string pid = std::to_string(child.Pid());
  std::string name = ListedName("sleeper.exe", child.Pid());
  std::string folder = test_support::NewTemporaryFolder("ravlet-log");
  folder.pop_back();  // without its trailing backslash
  struct Case {
    std::string line;
    std::string logged;  // empty: checked below
  };
  const Case cases[] = {
      {"suspend " + pid, "Suspended " + name},
      {"resume " + pid, "Resumed " + name},
      {"priority high " + pid, "Set the priority class of " + name + " to high"},
      {"affinity 0x1 " + pid, "Set the affinity of " + name + " to 0x1"},
      {"dump " + pid + " \"" + folder + "\"", ""},
      {"save \"" + folder + "\\list.csv\"", "Saved the list of processes to " + folder + "\\list.csv"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.line);
    EXPECT_EQ(Type(each.line), 0);
    LogLine line = OnlyLine();
    EXPECT_EQ(line.type, Details);
    if (!each.logged.empty()) {
      EXPECT_EQ(line.text, each.logged);
    } else {
      EXPECT_EQ(line.text.rfind("Wrote a dump of " + name + " to " + folder + "\\" + name + "-", 0), 0u)
          << line.text;
    }
  }
  // The restart names the new process; it is ended by its own line.
  EXPECT_EQ(Type("restart " + pid), 0);
  EXPECT_TRUE(child.HasEnded(test_support::HangMilliseconds));
  LogLine restarted = OnlyLine();
  EXPECT_EQ(restarted.type, Details);
  std::string prefix = "Restarted " + name + " as sleeper.exe.";
  ASSERT_EQ(restarted.text.rfind(prefix, 0), 0u) << restarted.text;
  std::string newName = restarted.text.substr(std::string("Restarted " + name + " as ").size());
  test_support::ListAll(Plugin());
  EXPECT_EQ(Type("kill " + newName), 0);
  EXPECT_EQ(OnlyLine(), (LogLine{Details, "Ended " + newName}));

  // The delete of a listed file.
  ChildProcess deleted("sleeper.exe");
  ASSERT_TRUE(deleted.Started());
  test_support::ListAll(Plugin());
  std::string remote = "\\" + ListedName("sleeper.exe", deleted.Pid());
  EXPECT_EQ(Plugin().FsDeleteFile(remote.data()), -1);
  EXPECT_EQ(OnlyLine(), (LogLine{Details, "Ended " + remote.substr(1)}));
  RemoveFolder(folder);
}

TEST_F(ProcessLog, ARefusedOrFailedChangeWritesItsReasonAsAnError) {
  std::string self = std::to_string(GetCurrentProcessId());
  EXPECT_EQ(Type("suspend " + self), 0);
  EXPECT_EQ(OnlyLine(),
            (LogLine{ImportantError, "\"suspend\" failed for " + self +
                                         ": refused: it is the process that hosts the task manager"}));
  // A process that the last listing does not show is not ended.
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  std::string remote = "\\" + ListedName("sleeper.exe", child.Pid());
  EXPECT_EQ(Plugin().FsDeleteFile(remote.data()), FALSE);
  EXPECT_FALSE(child.HasEnded());
  EXPECT_EQ(OnlyLine(), (LogLine{ImportantError, "Could not end " + remote.substr(1) + ": the last listing does not show it"}));
}

TEST_F(ProcessLog, TheInspectorsPriorityButtonsWriteTheirLines) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  test_support::ListAll(Plugin());
  std::string remote = "\\" + ListedName("sleeper.exe", child.Pid());
  char verb[] = "open";
  inspector_test::InspectorRun run = inspector_test::RunInspector(
      [&] { return Plugin().FsExecuteFile(nullptr, remote.data(), verb); },
      [&](HWND dialog) {
        inspector_test::Click(dialog, inspector_test::HighButton);
        inspector_test::Click(dialog, inspector_test::NormalButton);
      });
  EXPECT_TRUE(run.opened);
  EXPECT_EQ(run.result, 0);
  std::string name = remote.substr(1);
  EXPECT_EQ(Lines, (std::vector<LogLine>{{Details, "Set the priority class of " + name + " to high"},
                                         {Details, "Set the priority class of " + name + " to normal"}}));
  EXPECT_GT(ListedInCallback, 0u);
}

}  // namespace
