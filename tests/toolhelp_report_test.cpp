// The ToolHelp report of a real process, copied through the exports under
// Wine with this program seeing the non-NT platform.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/plugin_under_test.h"
#include "support/toolhelp_report_text.h"

using test_support::ChildProcess;
using test_support::Plugin;

namespace {

const char* const ModuleHeader = test_support::ToolHelpModuleHeader;
const char* const HeapHeader = test_support::ToolHelpHeapHeader;
const char* const ThreadHeader = test_support::ToolHelpThreadHeader;

std::string Hex8(DWORD value) {
  char text[16];
  wsprintfA(text, "%08lX", value);
  return text;
}

// The local file that copying the process's file writes.
std::string CopyReport(DWORD pid) {
  std::string local = test_support::TemporaryFile("rth");
  std::string remote = "\\sleeper.exe" + test_support::PidEnding(pid);
  // The temporary file exists already: the host has said "overwrite".
  EXPECT_EQ(Plugin().FsGetFile(&remote[0], &local[0], 1, nullptr), 0);
  std::string content = test_support::ReadWholeFile(local);
  DeleteFileA(local.c_str());
  return content;
}

// The lines of a text ended by CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The text between two markers.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  size_t start = text.find(from);
  if (start == std::string::npos) return std::string();
  start += from.size();
  size_t end = text.find(to, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool SeesTheOldPlatform() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof(version);
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

}  // namespace

TEST(ToolHelpReport, DescribesAChildProcessWithItsModulesAndOnlyItsThreads) {
  ASSERT_TRUE(SeesTheOldPlatform()) << "the prefix does not give this program the old platform";
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  std::string report = CopyReport(child.Pid());

  // The head.
  std::vector<std::string> lines = Lines(report);
  ASSERT_GE(lines.size(), 11u) << report;
  EXPECT_EQ(lines[0], "Module --------------------------| sleeper.exe");
  EXPECT_EQ(lines[1].substr(0, 35), "Full name -----------------------| ");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "PID -----------------------------| " + Hex8(child.Pid()));
  EXPECT_EQ(lines[7], "Parent PID ----------------------| " + Hex8(GetCurrentProcessId()) +
                          "  (toolhelp_report_test.exe)");
  EXPECT_EQ(lines[8].substr(0, 35), "Priority ------------------------| ");
  EXPECT_EQ(lines[10], "dwFlags -------------------------| 0");

  // The frame: three empty parts after the head; after the last thread row
  // the section's CR LF, the empty last part's, then the copy's own.
  EXPECT_NE(report.find("dwFlags -------------------------| 0\r\n\r\n\r\n\r\n" + std::string(ModuleHeader)),
            std::string::npos);
  // Then the open files, which this system does not tell, in one line.
  EXPECT_EQ(test_support::OpenFilesOfReport(report),
            "Open files: this system does not tell which files a process has open.\r\n");
  report = test_support::WithoutOpenFiles(report);
  ASSERT_GE(report.size(), 9u);
  EXPECT_EQ(report.substr(report.size() - 9), " \r\n\r\n\r\n\r\n");

  // The modules: the executable and the system's libraries.
  std::string modules = Between(report, ModuleHeader, "\r\n\r\n\r\n");
  EXPECT_EQ(modules.find("   sleeper.exe      |  "), 0u) << modules;
  EXPECT_NE(modules.find("kernel32.dll"), std::string::npos) << modules;

  // Wine walks no heaps: the header and the total alone.
  EXPECT_NE(report.find(std::string(HeapHeader) + "   Total Used Memory: 0 Bytes\r\n\r\n" + ThreadHeader),
            std::string::npos);

  // The threads: the child's own, as many as the head counts.
  std::string threads = Between(report, ThreadHeader, "\r\n\r\n\r\n");
  std::vector<std::string> rows = Lines(threads + "\r\n");
  EXPECT_EQ(lines[9], "Threads -------------------------| " + std::to_string(rows.size()));
  int mainThreadRows = 0;
  for (const std::string& row : rows) {
    EXPECT_EQ(row.substr(0, 3), "   ");
    EXPECT_NE(row.substr(3, 8), Hex8(GetCurrentThreadId())) << "a thread of this process";
    mainThreadRows += row.substr(3, 8) == Hex8(child.MainThreadId()) ? 1 : 0;
  }
  EXPECT_EQ(mainThreadRows, 1) << threads;
}
