// holds has one time bound for all of its search: the handles' names and the
// processes' programs and modules. On a clock that runs out at once, nothing
// is looked at, and the search counts every process it could not look at.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "backend/process_layer/file_holders.h"
#include "platform/entry_points.h"
#include "platform/module_state.h"

namespace {

// Eleven seconds later at every reading.
LONGLONG RunningOutClock() {
  static LONGLONG moment = 0;
  moment += 11 * 10000000LL;
  return moment;
}

class HoldsBound : public ::testing::Test {
 protected:
  void SetUp() override {
    IsNtPlatform = (GetVersion() & 0x80000000u) == 0;
    char folder[MAX_PATH];
    GetSystemDirectoryA(folder, MAX_PATH);
    std::wstring wide(folder, folder + std::char_traits<char>::length(folder));
    paths_.push_back(holders::HeldPath{forms_.Normal(holders::FullPath(wide)), true});
    pids_ = {GetCurrentProcessId(), GetCurrentProcessId()};
  }
  void TearDown() override { platform::SteadyClock() = realClock_; }

  holders::PathForms forms_;
  std::vector<holders::HeldPath> paths_;
  std::vector<DWORD> pids_;
  platform::ClockProc realClock_ = platform::SteadyClock();
};

}  // namespace

TEST_F(HoldsBound, TheModuleWalkStopsWithTheSearchsTimeAndCountsTheProcessesLeft) {
  // The system folder holds this process's modules: with time, they are found.
  holders::Search found = holders::FindHolders(paths_, true, pids_, forms_);
  EXPECT_EQ(found.processesNotLookedAt, 0u);
  EXPECT_FALSE(found.holds.empty());

  platform::SteadyClock() = &RunningOutClock;
  holders::Search late = holders::FindHolders(paths_, true, pids_, forms_);
  EXPECT_TRUE(late.outOfTime);
  EXPECT_EQ(late.processesNotLookedAt, pids_.size());
  for (const holders::Hold& hold : late.holds) EXPECT_EQ(hold.kind, holders::HoldKind::Handle);
}
