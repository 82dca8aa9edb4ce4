// The open files of a report have a time bound of their own. On a clock that
// runs out at once, the report is written whole and its last section says how
// many handles it could not look at, through the exports of the module's code
// linked into this program, where the test sets the clock.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "host_interface/host_interface.h"
#include "platform/entry_points.h"
#include "platform/module_state.h"
#include "support/plugin_under_test.h"

namespace {

// Eleven seconds later at every reading.
LONGLONG RunningOutClock() {
  static LONGLONG moment = 0;
  moment += 11 * 10000000LL;
  return moment;
}

std::string CopyOwnReport() {
  std::string self = test_support::SelfRemoteName();
  std::wstring remote(self.begin(), self.end());
  std::string local = test_support::TemporaryFile();
  std::wstring wideLocal(local.begin(), local.end());
  EXPECT_EQ(FsGetFileW(remote.data(), wideLocal.data(), FsCopyFlagOverwrite, nullptr), 0);
  std::string report = test_support::ReadWholeFile(local);
  DeleteFileA(local.c_str());
  return report;
}

}  // namespace

TEST(OpenFilesBound, AReportOutOfTimeSaysHowManyHandlesItCouldNotLookAt) {
  if ((GetVersion() & 0x80000000u) != 0) GTEST_SKIP() << "no handles to look at outside the NT family";
  // The code is linked in, not loaded: no start-up has picked the back-end.
  IsNtPlatform = true;
  FsInitW(1, nullptr, nullptr, nullptr);
  // This process has its current folder open, at least.
  std::string inTime = test_support::OpenFilesOfReport(CopyOwnReport());
  ASSERT_EQ(inTime.rfind("Open files (", 0), 0u) << inTime;
  EXPECT_EQ(inTime.find("in the time the report has"), std::string::npos) << inTime;

  platform::ClockProc realClock = platform::SteadyClock();
  platform::SteadyClock() = &RunningOutClock;
  std::string copied = CopyOwnReport();
  platform::SteadyClock() = realClock;
  std::string late = test_support::OpenFilesOfReport(copied);
  EXPECT_EQ(late.rfind("Open files (0)\r\n", 0), 0u) << late;
  EXPECT_NE(late.find("could not be looked at in the time the report has."), std::string::npos) << late;
  // The report itself is whole, after the byte-order mark of a Unicode copy.
  EXPECT_EQ(copied.find("Module --------------------------| open_files_bound_test.exe\r\n"), 3u) << copied;
}
