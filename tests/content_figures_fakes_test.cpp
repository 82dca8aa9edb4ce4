// The content fields over fake kernel lists, for what real processes cannot
// be made to show (CPU times of hours, exact sizes, reused PIDs, the idle
// process), and the command-line reader against a faked kernel answer.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend/process_layer/command_line.h"
#include "backend/process_layer/process_figures.h"
#include "backend/nt/system_process_list.h"
#include "plugin/content_fields.h"
#include "host_interface/host_interface.h"
#include "listed_files/back_end_choice.h"
#include "platform/entry_points.h"
#include "platform/process_parameters_layout.h"
#include "support/fake_process_list.h"
#include "support/plugin_under_test.h"

using test_support::FakeKernelScope;
using test_support::FakeProcess;

namespace {

constexpr LONGLONG Second = 10000000;  // in 100-nanosecond units

void ListOnce() {
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  HANDLE listing = FsFindFirst(path, &record);
  if (listing != INVALID_HANDLE_VALUE) {
    while (FsFindNext(listing, &record)) {
    }
  }
  FsFindClose(listing);
}

struct Value {
  int result;
  BYTE bytes[512];
  template <typename T>
  T As() const {
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }
  std::string FloatingText() const { return reinterpret_cast<const char*>(bytes + 8); }
};

Value Ask(const std::string& name, int field, int unit = 0) {
  Value value{};
  std::string remote = "\\" + name;
  value.result = FsContentGetValue(remote.data(), field, unit, value.bytes, sizeof(value.bytes), 0);
  return value;
}

Value AskW(const std::wstring& name, int field, int unit = 0) {
  Value value{};
  std::wstring remote = L"\\" + name;
  value.result = FsContentGetValueW(remote.data(), field, unit, value.bytes, sizeof(value.bytes), 0);
  return value;
}

class FakeFigures : public ::testing::Test {
 protected:
  void SetUp() override {
    IsNtPlatform = true;
    FsContentPluginUnloading();
  }
  void TearDown() override { FsContentPluginUnloading(); }
  FakeKernelScope fake;
};

constexpr int CpuField = 2, CpuTimeField = 3, WorkingSetField = 4, PrivateBytesField = 5, ThreadsField = 6,
              HandlesField = 7, StartedField = 9, TreeField = 16, TreeNameField = 17, IoReadField = 22,
              IoWriteField = 23, IoOtherField = 24, IoRateField = 25, PageFaultsField = 26,
              PeakWorkingSetField = 27, VirtualSizeField = 28, SessionField = 29;

}  // namespace

// The number is what the text shows: hundredths of a second, rounded down.
TEST_F(FakeFigures, CpuTimeIsSecondsWithHoursUnboundedRoundedAsItsTextShowsThem) {
  struct Case {
    LONGLONG user;
    LONGLONG kernel;
    double seconds;
    const char* text;
  } cases[] = {
      {0, 0, 0.0, "0:00:00.00"},
      {Second, Second / 4, 1.25, "0:00:01.25"},
      {(26 * 3600 + 3 * 60) * Second, 4 * Second + Second / 2, 93784.5, "26:03:04.50"},
      {Second * 59 + Second * 999 / 1000, 0, 59.99, "0:00:59.99"},  // hundredths round down
      {Second / 8, Second / 1000, 0.12, "0:00:00.12"},
  };
  for (const Case& c : cases) {
    fake.Kernel().processes = {FakeProcess{0x40, L"busy.exe", 4096, 1000, 4, c.user, c.kernel}};
    ListOnce();
    Value time = Ask("busy.exe.00000040", CpuTimeField);
    ASSERT_EQ(time.result, FieldNumericFloating);
    EXPECT_DOUBLE_EQ(time.As<double>(), c.seconds);
    EXPECT_EQ(time.FloatingText(), c.text);
    Value wide = AskW(L"busy.exe.00000040", CpuTimeField);
    ASSERT_EQ(wide.result, FieldNumericFloating);
    std::wstring wideText = reinterpret_cast<const WCHAR*>(wide.bytes + 8);
    EXPECT_EQ(wideText, std::wstring(c.text, c.text + std::strlen(c.text)));
  }
}

TEST_F(FakeFigures, SizesRoundDownInEachUnit) {
  FakeProcess process{0x44, L"sized.exe", 1048575, 1000};
  process.pagefileUsage = 3 * 1048576 + 5;
  process.threads = 7;
  process.handles = 123;
  fake.Kernel().processes = {process};
  ListOnce();
  struct Case {
    int field;
    int unit;
    ULONGLONG expected;
  } cases[] = {{WorkingSetField, 0, 1048575}, {WorkingSetField, 1, 1023}, {WorkingSetField, 2, 0},
               {PrivateBytesField, 0, 3 * 1048576 + 5}, {PrivateBytesField, 1, 3072},
               {PrivateBytesField, 2, 3}};
  for (const Case& c : cases) {
    Value value = Ask("sized.exe.00000044", c.field, c.unit);
    EXPECT_EQ(value.result, FieldNumeric64);
    EXPECT_EQ(value.As<ULONGLONG>(), c.expected) << c.field << " unit " << c.unit;
  }
  EXPECT_EQ(Ask("sized.exe.00000044", ThreadsField).As<DWORD>(), 7u);
  EXPECT_EQ(Ask("sized.exe.00000044", HandlesField).As<DWORD>(), 123u);
}

TEST_F(FakeFigures, TheIdleProcessAndLongNamesAreFoundByTheListingsNames) {
  std::wstring longName(300, L'n');
  fake.Kernel().processes = {FakeProcess{0, nullptr, 0, 0}, FakeProcess{0x48, longName.c_str(), 8192, 5000}};
  std::vector<std::string> names;
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  HANDLE listing = FsFindFirst(path, &record);
  ASSERT_NE(listing, INVALID_HANDLE_VALUE);
  do names.push_back(record.cFileName);
  while (FsFindNext(listing, &record));
  FsFindClose(listing);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(Ask(names[0], 0).result, FieldNumeric32);
  EXPECT_EQ(AskW(L"[System Process].00000000", 0).result, FieldNumeric32);
  EXPECT_EQ(Ask(names[0], StartedField).result, FieldEmpty) << "the idle process has no start";
  EXPECT_EQ(Ask(names[1], 0).As<DWORD>(), 0x48u);
  std::wstring shortened = longName.substr(0, 250) + L".00000048";
  EXPECT_EQ(AskW(shortened, 0).As<DWORD>(), 0x48u);
  EXPECT_EQ(AskW(longName + L".00000048", 0).result, FieldFileError);
}

TEST_F(FakeFigures, OnlyTheListedNameItselfIsAnsweredWhateverTheRequestBefore) {
  // Names of lengths around whole words, and near misses of each.
  fake.Kernel().processes = {FakeProcess{0x70, L"a.exe", 4096, 1000}, FakeProcess{0x74, L"abcdefg.exe", 4096, 1000},
                             FakeProcess{0x78, L"abcdefghijklmnop.exe", 4096, 1000}};
  ListOnce();
  const char* listed[] = {"a.exe.00000070", "abcdefg.exe.00000074", "abcdefghijklmnop.exe.00000078"};
  for (const char* name : listed) {
    std::string text = name;
    std::string nearMisses[] = {text.substr(1), "x" + text, text.substr(0, text.size() - 1) + "1",
                                text.substr(0, 4) + "Z" + text.substr(5), text + "0",
                                text.substr(0, text.size() - 8) + "0000007a"};
    for (const std::string& nearMiss : nearMisses) {
      // The listed name just before, so that the kept answer is compared with the near miss.
      ASSERT_EQ(Ask(text, 0).result, FieldNumeric32) << text;
      EXPECT_EQ(Ask(nearMiss, 0).result, FieldFileError) << nearMiss << " after " << text;
      std::wstring wideText(text.begin(), text.end()), wideMiss(nearMiss.begin(), nearMiss.end());
      ASSERT_EQ(AskW(wideText, 0).result, FieldNumeric32) << text;
      EXPECT_EQ(AskW(wideMiss, 0).result, FieldFileError) << nearMiss << " after " << text;
    }
    EXPECT_EQ(Ask(text, 0).result, FieldNumeric32) << text;
  }
}

// The listing recorded a process under this test's PID; the texts are the
// test's own only when the creation time is the test's too. Otherwise the PID
// has passed to another process since, and no text of that one is shown.
TEST_F(FakeFigures, TextsAreKeptOnlyFromTheProcessWithTheListedCreationTime) {
  FILETIME created{}, exited{}, kernel{}, user{};
  ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user));
  LONGLONG ownCreateTime = static_cast<LONGLONG>((static_cast<ULONGLONG>(created.dwHighDateTime) << 32) |
                                                 created.dwLowDateTime);
  DWORD pid = GetCurrentProcessId();
  char name[64];
  wsprintfA(name, "self.exe.%08lX", pid);
  constexpr int Description = 10, Path = 11, User = 12, CommandLine = 13;
  for (LONGLONG createTime : {ownCreateTime - Second, ownCreateTime}) {
    FsContentPluginUnloading();
    fake.Kernel().processes = {FakeProcess{pid, L"self.exe", 4096, createTime}};
    ListOnce();
    bool same = createTime == ownCreateTime;
    for (int field : {Path, User, CommandLine, Description}) {
      Value value = Ask(name, field);
      Value wide = AskW(std::wstring(name, name + std::strlen(name)), field);
      if (!same) {
        EXPECT_EQ(value.result, FieldEmpty) << "field " << field << " of a process started later";
        EXPECT_EQ(wide.result, FieldEmpty) << "field " << field << " of a process started later";
      } else if (field != Description) {
        EXPECT_EQ(value.result, FieldString) << "field " << field;
        EXPECT_EQ(wide.result, FieldStringW) << "field " << field;
      }
    }
    if (same) {
      char path[MAX_PATH];
      GetModuleFileNameA(nullptr, path, MAX_PATH);
      EXPECT_EQ(lstrcmpiA(reinterpret_cast<const char*>(Ask(name, Path).bytes), path), 0);
    }
  }
}

TEST_F(FakeFigures, ValuesBelongToTheLastListingAfterItsSnapshotIsFreed) {
  fake.Kernel().processes = {FakeProcess{0x50, L"first.exe", 4096, 1000}};
  ListOnce();
  EXPECT_EQ(nt::NextSystemProcess(), nullptr) << "the snapshot went at the close";
  EXPECT_EQ(Ask("first.exe.00000050", 0).As<DWORD>(), 0x50u);
  // The same PID under another image, then gone.
  fake.Kernel().processes = {FakeProcess{0x50, L"second.exe", 4096, 2000}};
  ListOnce();
  EXPECT_EQ(Ask("first.exe.00000050", 0).result, FieldFileError);
  EXPECT_EQ(Ask("second.exe.00000050", 0).result, FieldNumeric32);
  fake.Kernel().processes = {FakeProcess{0x54, L"third.exe", 4096, 2000}};
  ListOnce();
  EXPECT_EQ(Ask("second.exe.00000050", 0).result, FieldFileError);
  // A listing that is not closed yet leaves the last one in place.
  fake.Kernel().processes = {FakeProcess{0x58, L"fourth.exe", 4096, 2000}};
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  HANDLE listing = FsFindFirst(path, &record);
  EXPECT_EQ(Ask("third.exe.00000054", 0).result, FieldNumeric32);
  EXPECT_EQ(Ask("fourth.exe.00000058", 0).result, FieldFileError);
  FsFindClose(listing);
  EXPECT_EQ(Ask("fourth.exe.00000058", 0).result, FieldNumeric32);
}

namespace {

// The steady clock of the platform layer, set by the tests.
LONGLONG FakeMoment = 0;
LONGLONG FakeClock() { return FakeMoment; }

void NoPause(DWORD) {}

class FakeClockFigures : public FakeFigures {
 protected:
  // The clock stands still through a listing's pause unless a test moves it.
  void SetUp() override {
    FakeFigures::SetUp();
    FakeMoment = 1000 * Second;
    platform::SteadyClock() = &FakeClock;
    platform::Pauser() = &NoPause;
  }
  void TearDown() override {
    platform::SteadyClock() = realClock_;
    platform::Pauser() = realPause_;
    FakeFigures::TearDown();
  }
  // One listing at the given moment, of one process with the given processor time.
  void ListAt(LONGLONG moment, LONGLONG cpuTime, LONGLONG createTime = 1000) {
    FakeMoment = 1000 * Second + moment;
    fake.Kernel().processes = {FakeProcess{0x60, L"work.exe", 4096, createTime, 0, cpuTime, 0}};
    ListOnce();
  }
  static double Processors() {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    return system.dwNumberOfProcessors;
  }
  // The share of all processors of a processor time over an interval, rounded to its text's tenths.
  static double ShareOf(LONGLONG used, LONGLONG interval) {
    double share = std::min(100.0, used * 100.0 / (interval * Processors()));
    return std::floor(share * 10.0 + 0.5) / 10.0;
  }
  platform::ClockProc realClock_ = platform::SteadyClock();
  platform::PauseProc realPause_ = platform::Pauser();
};

constexpr LONGLONG Millisecond = Second / 1000;

// A pause that moves the clock, while the listed processes use half a processor.
std::vector<DWORD> Pauses;
void PauseWhileHalfAProcessorIsUsed(DWORD milliseconds) {
  Pauses.push_back(milliseconds);
  FakeMoment += milliseconds * Millisecond;
  for (FakeProcess& process : test_support::TheFakeKernel().processes) process.userTime += milliseconds * Millisecond / 2;
}

}  // namespace

// A listing with no sample to measure against (the first one, or one after
// a pause of over a minute) pauses a tenth of a second and measures against a
// second kernel list; a reread within the minute takes one list and no pause.
TEST_F(FakeClockFigures, AListingWithoutAnEarlierSampleMeasuresAgainstASecondListATenthOfASecondLater) {
  platform::Pauser() = &PauseWhileHalfAProcessorIsUsed;
  struct Case {
    LONGLONG moment;
    LONGLONG cpuTime;
    size_t kernelLists;
    std::vector<DWORD> pauses;
    LONGLONG used, over;  // the share's processor time and interval
    const char* what;
  } cases[] = {
      {0, 0, 2, {100}, 50 * Millisecond, 100 * Millisecond, "the first listing"},
      {150 * Millisecond, 100 * Millisecond, 1, {}, 100 * Millisecond, 150 * Millisecond, "a reread soon after"},
      {30 * Second, 200 * Millisecond, 1, {}, 200 * Millisecond, 30 * Second, "a reread within the minute"},
      {91 * Second, 300 * Millisecond, 2, {100}, 50 * Millisecond, 100 * Millisecond, "after a pause of a minute"},
  };
  for (const Case& c : cases) {
    fake.Kernel().requestedLengths.clear();
    Pauses.clear();
    ListAt(c.moment, c.cpuTime);
    EXPECT_EQ(fake.Kernel().requestedLengths.size(), c.kernelLists) << c.what;
    EXPECT_EQ(Pauses, c.pauses) << c.what;
    Value cpu = Ask("work.exe.00000060", CpuField);
    ASSERT_EQ(cpu.result, FieldNumericFloating) << c.what;
    EXPECT_DOUBLE_EQ(cpu.As<double>(), ShareOf(c.used, c.over)) << c.what;
  }
}

// Each listing's share is measured against the newest sample at least 1 s
// older, else against the oldest one at least 100 ms older, else it is empty;
// the process's processor time runs at different rates, so each case shows
// which sample it was measured against.
TEST_F(FakeClockFigures, CpuIsMeasuredOverAtLeastATenthOfASecondPreferablyASecond) {
  struct Case {
    LONGLONG moment;
    LONGLONG cpuTime;
    LONGLONG baselineMoment;  // below 0: the field is empty
    LONGLONG baselineCpuTime;
  } cases[] = {
      {0, 0, -1, 0},                                                          // the first listing
      {5 * Millisecond, 5 * Millisecond, -1, 0},                              // nothing 100 ms older
      {150 * Millisecond, 150 * Millisecond, 0, 0},                           // the oldest, 150 ms older
      {300 * Millisecond, 300 * Millisecond, 0, 0},                           // the oldest, 300 ms older
      {305 * Millisecond, 300 * Millisecond, 0, 0},                           // again: 5 ms later
      {1200 * Millisecond, 300 * Millisecond, 0, 0},                          // the oldest, 1.2 s older
      {1205 * Millisecond, 305 * Millisecond, 0, 0},                          // 300 ms is not yet 1 s older
      {1400 * Millisecond, 500 * Millisecond, 300 * Millisecond, 300 * Millisecond},  // the newest 1 s older
      {1405 * Millisecond, 505 * Millisecond, 300 * Millisecond, 300 * Millisecond},
  };
  for (const Case& c : cases) {
    ListAt(c.moment, c.cpuTime);
    Value cpu = Ask("work.exe.00000060", CpuField);
    if (c.baselineMoment < 0) {
      EXPECT_EQ(cpu.result, FieldEmpty) << "at " << c.moment / Millisecond << " ms";
      continue;
    }
    ASSERT_EQ(cpu.result, FieldNumericFloating) << "at " << c.moment / Millisecond << " ms";
    EXPECT_DOUBLE_EQ(cpu.As<double>(), ShareOf(c.cpuTime - c.baselineCpuTime, c.moment - c.baselineMoment))
        << "at " << c.moment / Millisecond << " ms";
  }
}

TEST_F(FakeClockFigures, ListingsFiveMillisecondsApartKeepShowingTheShareWithABoundedHistory) {
  // A process that keeps one processor busy, listed every 5 ms for two minutes.
  ListAt(0, 0);
  for (LONGLONG moment = 5 * Millisecond; moment <= 120 * Second; moment += 5 * Millisecond) {
    ListAt(moment, moment);
    if (moment < 250 * Millisecond) continue;
    Value cpu = Ask("work.exe.00000060", CpuField);
    ASSERT_EQ(cpu.result, FieldNumericFloating) << "at " << moment / Millisecond << " ms";
    ASSERT_DOUBLE_EQ(cpu.As<double>(), ShareOf(1, 1)) << "at " << moment / Millisecond << " ms";
  }
  // The record with its fixed history of samples, each with the transfer count beside the processor time.
  EXPECT_LE(sizeof(figures::ProcessFigures), 384u) << "a fixed number of samples per process";
}

TEST_F(FakeClockFigures, SamplesOfEndedProcessesAndOlderThanAMinuteAreDropped) {
  ListAt(0, 0);
  // The PID passes to a new process: its history starts afresh.
  ListAt(2 * Second, Second, 9000);
  EXPECT_EQ(Ask("work.exe.00000060", CpuField).result, FieldEmpty) << "a new process under an old PID";
  ListAt(2500 * Millisecond, Second + 250 * Millisecond, 9000);
  EXPECT_DOUBLE_EQ(Ask("work.exe.00000060", CpuField).As<double>(), ShareOf(250, 500));
  // A listing without the process, then the process again: nothing is left of it.
  FakeMoment = 1000 * Second + 3 * Second;
  fake.Kernel().processes = {FakeProcess{0x64, L"other.exe", 4096, 1000}};
  ListOnce();
  ListAt(4 * Second, 2 * Second, 9000);
  EXPECT_EQ(Ask("work.exe.00000060", CpuField).result, FieldEmpty) << "the process had left the listing";
  // A minute and more after its last sample: too old to measure against.
  ListAt(65 * Second, 3 * Second, 9000);
  EXPECT_EQ(Ask("work.exe.00000060", CpuField).result, FieldEmpty) << "its only sample is over a minute old";
  ListAt(66 * Second, 3 * Second, 9000);
  EXPECT_DOUBLE_EQ(Ask("work.exe.00000060", CpuField).As<double>(), 0.0);
  EXPECT_EQ(Ask("work.exe.00000060", CpuField).FloatingText(), "0.0 %");
}

TEST_F(FakeClockFigures, ShareIsRoundedToTheTenthItsTextShowsAndBoundedByAllProcessors) {
  struct Case {
    LONGLONG used;
    LONGLONG interval;
  } cases[] = {{1, 3}, {2, 3}, {1, 7}, {10, 1}};
  for (const Case& c : cases) {
    FsContentPluginUnloading();
    LONGLONG interval = c.interval * Second;
    ListAt(0, 0);
    ListAt(interval, c.used * Second);
    Value cpu = Ask("work.exe.00000060", CpuField);
    ASSERT_EQ(cpu.result, FieldNumericFloating);
    double share = cpu.As<double>();
    EXPECT_DOUBLE_EQ(share, ShareOf(c.used, c.interval));
    EXPECT_LE(share, 100.0);
    // The number prints as its text does.
    char printed[64];
    std::snprintf(printed, sizeof(printed), "%.15g %%", share);
    std::string text = cpu.FloatingText();
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), share) << text;
    // A host that prints the number with fifteen digits prints the text's digits (".0" aside).
    if (text.find(".0 ") == std::string::npos) {
      EXPECT_EQ(std::string(printed), text);
    }
  }
}

namespace {

// Real children under the real kernel, listed at moments of the platform
// layer's clock that the test sets: the processor times are the kernel's,
// the intervals the test's, so a listing a few milliseconds after the last
// needs no waiting.
class RealChildrenOnAFakeClock : public ::testing::Test {
 protected:
  void SetUp() override {
    IsNtPlatform = true;
    FsContentPluginUnloading();
    FakeMoment = 1000 * Second;
    platform::SteadyClock() = &FakeClock;
  }
  void TearDown() override {
    platform::SteadyClock() = realClock_;
    FsContentPluginUnloading();
  }
  // One whole listing at the given moment; the listed names of the given PIDs.
  static std::vector<std::string> ListAt(LONGLONG moment, const std::vector<DWORD>& pids) {
    FakeMoment = 1000 * Second + moment;
    std::vector<std::string> names(pids.size());
    WIN32_FIND_DATAA record;
    char path[] = "\\";
    HANDLE listing = FsFindFirst(path, &record);
    if (listing == INVALID_HANDLE_VALUE) return names;
    do {
      std::string name = record.cFileName;
      for (size_t i = 0; i < pids.size(); ++i) {
        std::string ending = test_support::PidEnding(pids[i]);
        if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
          names[i] = name;
        }
      }
    } while (FsFindNext(listing, &record));
    FsFindClose(listing);
    return names;
  }
  // The processor time a process has used, 100-nanosecond units, as the
  // kernel's process list gives it (Wine's process times of another process
  // lag far behind); -1 when it is not in the list.
  static LONGLONG ProcessorTime(DWORD pid) {
    platform::ZwQuerySystemInformationProc query = platform::FindZwQuerySystemInformation();
    if (query == nullptr) return -1;
    for (ULONG length = 1 << 20; length <= (1u << 26); length *= 2) {
      std::vector<BYTE> block(length);
      LONG status = query(nt::SystemProcessInformationClass, block.data(), length, nullptr);
      if (status == nt::StatusInfoLengthMismatch) continue;
      if (status < 0) return -1;
      for (const BYTE* cursor = block.data();;) {
        auto record = reinterpret_cast<const nt::SystemProcessInformation*>(cursor);
        if (record->UniqueProcessId == pid) return record->UserTime.QuadPart + record->KernelTime.QuadPart;
        if (record->NextEntryOffset == 0) return -1;
        cursor += record->NextEntryOffset;
      }
    }
    return -1;
  }
  platform::ClockProc realClock_ = platform::SteadyClock();
};

}  // namespace

// Empty while no sample is a tenth of a second older by the clock, however
// long the test really took; then, listings 5 ms apart keep measuring over the
// second and more behind them: a spinning child about one processor's share of
// the machine, a sleeping one about none.
TEST_F(RealChildrenOnAFakeClock, ListingsFiveMillisecondsApartShowASpinnersShareAndASleepersNone) {
  test_support::ChildProcess spinner("spinner.exe", "60000");
  test_support::ChildProcess sleeper("sleeper.exe", "60000");
  ASSERT_TRUE(spinner.Started());
  ASSERT_TRUE(sleeper.Started());
  std::vector<DWORD> pids = {spinner.Pid(), sleeper.Pid()};
  LONGLONG startTime = ProcessorTime(spinner.Pid());
  ASSERT_GE(startTime, 0);
  std::vector<std::string> names = ListAt(0, pids);
  ASSERT_FALSE(names[0].empty()) << "the spinner is listed";
  ASSERT_FALSE(names[1].empty()) << "the sleeper is listed";
  EXPECT_EQ(Ask(names[0], CpuField).result, FieldEmpty) << "the first listing";
  EXPECT_EQ(Ask(names[1], CpuField).result, FieldEmpty) << "the first listing";
  ListAt(5 * Millisecond, pids);
  EXPECT_EQ(Ask(names[0], CpuField).result, FieldEmpty) << "nothing a tenth of a second older";
  EXPECT_EQ(AskW(std::wstring(names[1].begin(), names[1].end()), CpuField).result, FieldEmpty);

  // The spinner uses a second of processor time and more, however long that takes on a busy machine.
  LONGLONG used = 0;
  for (int wait = 0; wait < 600 && used < Second + 50 * Millisecond; ++wait) {
    Sleep(50);
    used = ProcessorTime(spinner.Pid()) - startTime;
  }
  ASSERT_GE(used, Second) << "the spinner ran";
  // The clock moves as far as the spinner's processor time did: one processor busy all along.
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  double oneProcessor = 100.0 / system.dwNumberOfProcessors;
  for (LONGLONG later : {0LL, 5 * Millisecond, 10 * Millisecond}) {
    ListAt(used + later, pids);
    Value spinning = Ask(names[0], CpuField);
    Value sleeping = Ask(names[1], CpuField);
    ASSERT_EQ(spinning.result, FieldNumericFloating) << later / Millisecond << " ms later";
    ASSERT_EQ(sleeping.result, FieldNumericFloating) << later / Millisecond << " ms later";
    EXPECT_NEAR(spinning.As<double>(), oneProcessor, 0.1 * oneProcessor + 0.1) << later / Millisecond << " ms later";
    // The sleeper's own start-up may fall into the interval: a tenth of a busy processor at most.
    EXPECT_LE(sleeping.As<double>(), 0.1 * oneProcessor) << later / Millisecond << " ms later";
    Value wide = AskW(std::wstring(names[0].begin(), names[0].end()), CpuField);
    ASSERT_EQ(wide.result, FieldNumericFloating);
    EXPECT_EQ(wide.As<double>(), spinning.As<double>());
  }
}

TEST_F(FakeFigures, TheRecordsTransferCountsFaultsSizesAndSessionInEachUnit) {
  FakeProcess process{0x70, L"counted.exe", 4096, 1000};
  process.readTransfer = 5ULL * 1048576 * 1024 + 7;  // beyond 32 bits
  process.writeTransfer = 2049;
  process.otherTransfer = 1048577;
  process.peakWorkingSetSize = 3 * 1048576 + 1;
  process.virtualSize = static_cast<SIZE_T>(0x7FFF0000);
  process.pageFaults = 123456;
  process.sessionId = 3;
  fake.Kernel().processes = {process};
  ListOnce();
  struct Case {
    int field;
    ULONGLONG bytes;
  } cases[] = {{IoReadField, process.readTransfer},        {IoWriteField, process.writeTransfer},
               {IoOtherField, process.otherTransfer},      {PeakWorkingSetField, process.peakWorkingSetSize},
               {VirtualSizeField, process.virtualSize}};
  for (const Case& c : cases) {
    for (int unit = 0; unit < 3; ++unit) {
      Value value = Ask("counted.exe.00000070", c.field, unit);
      EXPECT_EQ(value.result, FieldNumeric64) << c.field;
      EXPECT_EQ(value.As<ULONGLONG>(), unit == 0 ? c.bytes : unit == 1 ? c.bytes / 1024 : c.bytes / 1048576)
          << c.field << " unit " << unit;
      EXPECT_EQ(AskW(L"counted.exe.00000070", c.field, unit).As<ULONGLONG>(), value.As<ULONGLONG>());
    }
    EXPECT_EQ(Ask("counted.exe.00000070", c.field, 3).result, FieldNoSuchField) << c.field;
  }
  EXPECT_EQ(Ask("counted.exe.00000070", PageFaultsField).As<DWORD>(), 123456u);
  EXPECT_EQ(Ask("counted.exe.00000070", SessionField).result, FieldNumeric32);
  EXPECT_EQ(Ask("counted.exe.00000070", SessionField).As<DWORD>(), 3u);
}

TEST_F(FakeFigures, TheTreeShowsChildrenUnderTheirParentsAndAReusedParentPidAdoptsNoOne) {
  auto process = [](DWORD pid, DWORD parentPid, LONGLONG createTime, const wchar_t* name) {
    FakeProcess p{pid, name, 4096, createTime};
    p.parentPid = parentPid;
    return p;
  };
  fake.Kernel().processes = {
      process(0x20, 0, 100, L"root.exe"),
      process(0x30, 0x24, 300, L"grandchild.exe"),  // listed before its parent
      process(0x24, 0x20, 200, L"child.exe"),
      process(0x2C, 0x20, 220, L"second.exe"),
      process(0x28, 0x40, 250, L"orphan.exe"),      // its parent's PID now held by a younger process
      process(0x40, 0, 400, L"younger.exe"),
  };
  ListOnce();
  struct Case {
    const wchar_t* name;
    double position;
    const wchar_t* treeName;
  } cases[] = {
      {L"root.exe.00000020", 0, L"root.exe"},
      {L"child.exe.00000024", 1, L"\u251C\u2500 child.exe"},
      {L"grandchild.exe.00000030", 2, L"\u2502  \u2514\u2500 grandchild.exe"},
      {L"second.exe.0000002C", 3, L"\u2514\u2500 second.exe"},
      {L"orphan.exe.00000028", 4, L"orphan.exe"},
      {L"younger.exe.00000040", 5, L"younger.exe"},
  };
  for (const Case& c : cases) {
    Value place = AskW(c.name, TreeField);
    ASSERT_EQ(place.result, FieldNumericFloating) << c.position;
    EXPECT_EQ(place.As<double>(), c.position);
    EXPECT_EQ(std::wstring(reinterpret_cast<const WCHAR*>(place.bytes + 8)), c.treeName);
    Value name = AskW(c.name, TreeNameField);
    EXPECT_EQ(name.result, FieldStringW);
    EXPECT_EQ(std::wstring(reinterpret_cast<const WCHAR*>(name.bytes)), c.treeName);
    // The ANSI name: the same text, each branch character one character.
    std::string ansiName(c.name, c.name + wcslen(c.name));
    Value ansi = Ask(ansiName, TreeNameField);
    EXPECT_EQ(ansi.result, FieldString);
    std::string ansiText = reinterpret_cast<const char*>(ansi.bytes);
    std::wstring wideOfAnsi(ansiText.size() + 1, L'\0');
    wideOfAnsi.resize(static_cast<size_t>(
        MultiByteToWideChar(CP_ACP, 0, ansiText.c_str(), -1, wideOfAnsi.data(), static_cast<int>(wideOfAnsi.size())) -
        1));
    EXPECT_EQ(wideOfAnsi.size(), wcslen(c.treeName)) << ansiText;
    EXPECT_EQ(ansiText.find('?'), std::string::npos) << ansiText;
    EXPECT_EQ(Ask(ansiName, TreeField).FloatingText(), ansiText);
  }
}

namespace {

// A kernel that has information class 60, behind the system loader.
const wchar_t FakeCommandLine[] = L"\"C:\\Program Files\\x.exe\" --say \"hi there\"";
int CommandLineCalls = 0;
bool AnswerClassSixty = true;
// The kernel's answer claims the whole block, NULs and the rest after the text included.
bool AnswerWithHugeLength = false;
// The answer's text is NULs only.
bool AnswerNulsOnly = false;

LONG WINAPI FakeNtQueryInformationProcess(HANDLE process, ULONG informationClass, PVOID buffer, ULONG length,
                                          PULONG returnLength) {
  if (informationClass != nt::ProcessCommandLineInformationClass || !AnswerClassSixty) {
    if (informationClass == nt::ProcessCommandLineInformationClass) return static_cast<LONG>(0xC0000003);
    auto real = reinterpret_cast<LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    return real(process, informationClass, buffer, length, returnLength);
  }
  ++CommandLineCalls;
  struct Header {
    USHORT Length;
    USHORT MaximumLength;
    const WCHAR* Buffer;
  };
  constexpr ULONG HugeText = 0xFFFE;
  ULONG textBytes = AnswerWithHugeLength ? HugeText : static_cast<ULONG>(sizeof(FakeCommandLine));
  ULONG needed = static_cast<ULONG>(sizeof(Header)) + textBytes;
  if (returnLength != nullptr) *returnLength = needed;
  if (length < needed || CommandLineCalls == 1) return static_cast<LONG>(0xC0000004);  // too small, once at least
  auto header = static_cast<Header*>(buffer);
  auto text = reinterpret_cast<WCHAR*>(header + 1);
  std::memset(text, 'x', textBytes);
  if (AnswerNulsOnly) {
    std::memset(text, 0, textBytes);
  } else {
    std::memcpy(text, FakeCommandLine, sizeof(FakeCommandLine));
  }
  header->Length = static_cast<USHORT>(AnswerWithHugeLength ? HugeText : sizeof(FakeCommandLine) - sizeof(WCHAR));
  header->MaximumLength = static_cast<USHORT>(textBytes);
  header->Buffer = text;
  return 0;
}

bool NtQueryMissing = false;

// A 64-bit process as a 32-bit module under WOW64 sees it: the target handle
// is a 64-bit process, the module's own process runs under WOW64, and the
// target's environment and parameters blocks (64-bit layout) lie at
// addresses that only the WOW64 calls read. The blocks are built in this
// process; the calls read them here.
HANDLE SixtyFourBitTarget = nullptr;
bool Wow64QueryMissing = false;
int Wow64Calls = 0;
const wchar_t SixtyFourBitCommandLine[] = L"C:\\Windows\\notepad.exe \"C:\\notes.txt\"";
alignas(8) BYTE FakeEnvironmentBlock[0x100];
alignas(8) BYTE FakeParametersBlock[0x100];
std::vector<WCHAR> FakeCommandLineText;

void BuildSixtyFourBitBlocks() {
  std::memset(FakeEnvironmentBlock, 0, sizeof(FakeEnvironmentBlock));
  std::memset(FakeParametersBlock, 0, sizeof(FakeParametersBlock));
  // A length far beyond the text: the text ends at its NUL, the rest is other data.
  FakeCommandLineText.assign(0x7FFF, L'x');
  std::memcpy(FakeCommandLineText.data(), SixtyFourBitCommandLine, sizeof(SixtyFourBitCommandLine));
  const platform::ProcessParametersLayout& layout = platform::SixtyFourBitParametersLayout;
  ULONGLONG parameters = reinterpret_cast<ULONG_PTR>(FakeParametersBlock);
  std::memcpy(FakeEnvironmentBlock + layout.parametersOffset, &parameters, 8);
  USHORT lengths[2] = {0xFFFE, 0xFFFE};
  ULONGLONG text = reinterpret_cast<ULONG_PTR>(FakeCommandLineText.data());
  std::memcpy(FakeParametersBlock + layout.commandLineOffset, lengths, sizeof(lengths));
  std::memcpy(FakeParametersBlock + layout.commandLineOffset + 8, &text, 8);
}

BOOL WINAPI FakeIsWow64Process(HANDLE process, PBOOL wow64) {
  *wow64 = process == SixtyFourBitTarget ? FALSE : TRUE;
  return TRUE;
}

LONG WINAPI FakeNtWow64QueryInformationProcess64(HANDLE process, ULONG informationClass, PVOID buffer,
                                                 ULONG length, PULONG returnLength) {
  ++Wow64Calls;
  if (process != SixtyFourBitTarget || informationClass != nt::ProcessBasicInformationClass || length < 48) {
    return static_cast<LONG>(0xC0000003);
  }
  std::memset(buffer, 0, 48);
  ULONGLONG environmentBlock = reinterpret_cast<ULONG_PTR>(FakeEnvironmentBlock);
  std::memcpy(static_cast<BYTE*>(buffer) + 8, &environmentBlock, 8);  // PebBaseAddress
  if (returnLength != nullptr) *returnLength = 48;
  return 0;
}

LONG WINAPI FakeNtWow64ReadVirtualMemory64(HANDLE process, ULONGLONG address, PVOID buffer, ULONGLONG length,
                                           PULONGLONG readLength) {
  ++Wow64Calls;
  if (process != SixtyFourBitTarget) return static_cast<LONG>(0xC0000005);
  std::memcpy(buffer, reinterpret_cast<const void*>(static_cast<ULONG_PTR>(address)), static_cast<size_t>(length));
  if (readLength != nullptr) *readLength = length;
  return 0;
}

template <typename Proc>
FARPROC AsFarProc(Proc proc) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(proc));
}

FARPROC WINAPI FakeNtdllGetProcAddress(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0) {
    if (std::strcmp(name, "NtQueryInformationProcess") == 0) {
      return NtQueryMissing ? nullptr : AsFarProc(&FakeNtQueryInformationProcess);
    }
    if (std::strcmp(name, "IsWow64Process") == 0) return AsFarProc(&FakeIsWow64Process);
    if (std::strcmp(name, "NtWow64QueryInformationProcess64") == 0) {
      return Wow64QueryMissing ? nullptr : AsFarProc(&FakeNtWow64QueryInformationProcess64);
    }
    if (std::strcmp(name, "NtWow64ReadVirtualMemory64") == 0) return AsFarProc(&FakeNtWow64ReadVirtualMemory64);
  }
  return test_support::FakeKernelGetProcAddress(module, name);
}

class FakeCommandLineKernel : public ::testing::Test {
 protected:
  void SetUp() override {
    CommandLineCalls = 0;
    AnswerClassSixty = true;
    AnswerWithHugeLength = false;
    AnswerNulsOnly = false;
    NtQueryMissing = false;
    Wow64QueryMissing = false;
    Wow64Calls = 0;
    SixtyFourBitTarget = nullptr;
    platform::SystemLoader().GetProcAddress = &FakeNtdllGetProcAddress;
  }
  void TearDown() override {
    platform::UseRealSystemLoader();
    if (SixtyFourBitTarget != nullptr) CloseHandle(SixtyFourBitTarget);
  }
};

}  // namespace

// Listed under its own creation time, so that its texts are read.
TEST_F(FakeCommandLineKernel, ACommandLineThatReadsAsEmptyAnswersNoValue) {
  FILETIME created{}, exited{}, kernel{}, user{};
  ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user));
  test_support::TheFakeKernel() = test_support::FakeKernel{};
  test_support::TheFakeKernel().processes = {
      FakeProcess{GetCurrentProcessId(), L"self.exe", 4096,
                  static_cast<LONGLONG>((static_cast<ULONGLONG>(created.dwHighDateTime) << 32) |
                                        created.dwLowDateTime)}};
  IsNtPlatform = true;
  AnswerWithHugeLength = true;
  AnswerNulsOnly = true;
  FsContentPluginUnloading();
  ListOnce();
  char name[64];
  wsprintfA(name, "self.exe.%08lX", GetCurrentProcessId());
  constexpr int CommandLine = 13;
  EXPECT_EQ(Ask(name, CommandLine).result, FieldEmpty);
  EXPECT_EQ(AskW(std::wstring(name, name + std::strlen(name)), CommandLine).result, FieldEmpty);
  EXPECT_EQ(Ask(name, 0).result, FieldNumeric32) << "the process is listed";
  FsContentPluginUnloading();
}

TEST_F(FakeCommandLineKernel, TakesTheKernelsAnswerWhereItHasOne) {
  EXPECT_EQ(nt::ReadCommandLine(GetCurrentProcess()), FakeCommandLine);
  EXPECT_GE(CommandLineCalls, 2) << "a too-small block is grown";
}

TEST_F(FakeCommandLineKernel, KeepsTheTextUpToItsFirstNulWhateverTheLength) {
  AnswerWithHugeLength = true;
  std::wstring commandLine = nt::ReadCommandLine(GetCurrentProcess());
  EXPECT_EQ(commandLine, FakeCommandLine);
  EXPECT_LT(commandLine.capacity(), 1024u) << "only the text is kept";
}

// Only a 32-bit module under WOW64 reads a 64-bit process's block through the
// WOW64 calls; the 64-bit module reads every process with its own pointers.
TEST_F(FakeCommandLineKernel, ReadsASixtyFourBitProcessThroughTheWow64CallsFromA32BitModule) {
  AnswerClassSixty = false;
  BuildSixtyFourBitBlocks();
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &SixtyFourBitTarget,
                              0, FALSE, DUPLICATE_SAME_ACCESS));
  std::wstring commandLine = nt::ReadCommandLine(SixtyFourBitTarget);
  if (platform::ReadsSixtyFourBitBlockThroughWow64Calls) {
    EXPECT_EQ(commandLine, SixtyFourBitCommandLine);
    EXPECT_LT(commandLine.capacity(), 1024u) << "only the text is kept";
    EXPECT_GE(Wow64Calls, 4) << "the query and three reads";
  } else {
    EXPECT_EQ(commandLine, GetCommandLineW());
    EXPECT_EQ(Wow64Calls, 0);
  }
}

TEST_F(FakeCommandLineKernel, ASixtyFourBitProcessReadsAsEmptyWithoutTheWow64Query) {
  AnswerClassSixty = false;
  Wow64QueryMissing = true;
  BuildSixtyFourBitBlocks();
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &SixtyFourBitTarget,
                              0, FALSE, DUPLICATE_SAME_ACCESS));
  std::wstring commandLine = nt::ReadCommandLine(SixtyFourBitTarget);
  EXPECT_EQ(commandLine, platform::ReadsSixtyFourBitBlockThroughWow64Calls ? L"" : GetCommandLineW())
      << "nothing is read with pointers too narrow for the process";
  EXPECT_EQ(Wow64Calls, 0);
}

TEST_F(FakeCommandLineKernel, ReadsTheParametersBlockWhenTheKernelLacksTheClass) {
  AnswerClassSixty = false;
  EXPECT_EQ(nt::ReadCommandLine(GetCurrentProcess()), GetCommandLineW());
}

TEST_F(FakeCommandLineKernel, IsEmptyWithoutTheEntryPoint) {
  NtQueryMissing = true;
  EXPECT_EQ(nt::ReadCommandLine(GetCurrentProcess()), L"");
  EXPECT_EQ(nt::ReadCommandLine(nullptr), L"");
}

// The transfer rate follows the CPU share's interval rule, from the same samples.
TEST_F(FakeClockFigures, TheIoRateIsAllThreeTransferCountsPerSecondOverTheCpuSharesInterval) {
  auto listAt = [&](LONGLONG moment, ULONGLONG read, ULONGLONG written, ULONGLONG other) {
    FakeMoment = 1000 * Second + moment;
    FakeProcess copying{0x84, L"copying.exe", 4096, 1000};
    copying.readTransfer = read;
    copying.writeTransfer = written;
    copying.otherTransfer = other;
    fake.Kernel().processes = {FakeProcess{0x80, L"steady.exe", 4096, 1000}, copying};
    ListOnce();
  };
  constexpr ULONGLONG MB = 1048576;
  struct Case {
    LONGLONG moment;
    ULONGLONG read, written, other;
    int result;
    const char* text;
    double bytesPerSecond;
  } cases[] = {
      {0, 0, 0, 0, FieldEmpty, nullptr, 0},                                       // the first listing
      {5 * Millisecond, MB, 0, 0, FieldEmpty, nullptr, 0},                        // nothing 100 ms older
      {1000 * Millisecond, 100 * MB, 50 * MB, 10 * MB, FieldNumericFloating, "160.0 MB/s", 160.0 * MB},
      // Against the newest sample at least 1 s older, that of 1 s: 40 MB more.
      {2000 * Millisecond, 120 * MB, 60 * MB, 20 * MB, FieldNumericFloating, "40.0 MB/s", 40.0 * MB},
      // 5 ms later (no new sample) against the same one: 40 MB and 1.5 KB over 1.005 s.
      {2005 * Millisecond, 120 * MB + 1536, 60 * MB, 20 * MB, FieldNumericFloating, "39.8 MB/s", 39.8 * MB},
  };
  for (const Case& c : cases) {
    listAt(c.moment, c.read, c.written, c.other);
    for (bool wide : {false, true}) {
      Value rate = wide ? AskW(L"copying.exe.00000084", IoRateField) : Ask("copying.exe.00000084", IoRateField);
      ASSERT_EQ(rate.result, c.result) << "at " << c.moment / Millisecond << " ms";
      if (c.text == nullptr) continue;
      std::string text = wide ? std::string() : rate.FloatingText();
      if (wide) {
        for (const WCHAR* w = reinterpret_cast<const WCHAR*>(rate.bytes + 8); *w != 0; ++w) {
          text += static_cast<char>(*w);
        }
      }
      EXPECT_EQ(text, c.text) << "at " << c.moment / Millisecond << " ms";
      EXPECT_DOUBLE_EQ(rate.As<double>(), c.bytesPerSecond) << "the number the text shows";
    }
    if (c.text == nullptr) continue;
    Value steady = Ask("steady.exe.00000080", IoRateField);
    ASSERT_EQ(steady.result, FieldNumericFloating);
    EXPECT_EQ(steady.As<double>(), 0.0);
    EXPECT_EQ(steady.FloatingText(), "0 B/s");
  }
}
