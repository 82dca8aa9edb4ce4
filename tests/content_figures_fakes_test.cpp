// The content fields over fake kernel lists, for what real processes cannot
// be made to show (CPU times of hours, exact sizes, reused PIDs, the idle
// process), and the command-line reader against a faked kernel answer.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend/command_line.h"
#include "backend/ntqip.h"
#include "plugin/content_fields.h"
#include "plugin/fsplugin.h"
#include "plugin/winproc.h"
#include "support/fake_process_list.h"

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

TEST_F(FakeFigures, CpuTimeIsSecondsWithHoursUnbounded) {
  struct Case {
    LONGLONG user;
    LONGLONG kernel;
    double seconds;
    const char* text;
  } cases[] = {
      {0, 0, 0.0, "0:00:00.00"},
      {Second, Second / 4, 1.25, "0:00:01.25"},
      {(26 * 3600 + 3 * 60) * Second, 4 * Second + Second / 2, 93784.5, "26:03:04.50"},
      {Second * 59 + Second * 999 / 1000, 0, 59.999, "0:00:59.99"},  // hundredths round down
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

TEST_F(FakeFigures, CpuComesFromThePreviousListingOfTheSameProcess) {
  fake.Kernel().processes = {FakeProcess{0x60, L"steady.exe", 4096, 1000, 0, Second, 0},
                             FakeProcess{0x64, L"reused.exe", 4096, 1000, 0, Second, 0},
                             FakeProcess{0x68, L"busy.exe", 4096, 1000, 0, 0, 0}};
  ListOnce();
  for (const char* name : {"steady.exe.00000060", "reused.exe.00000064", "busy.exe.00000068"}) {
    EXPECT_EQ(Ask(name, CpuField).result, FieldEmpty) << name << " at the first listing";
  }
  Sleep(50);
  fake.Kernel().processes = {FakeProcess{0x60, L"steady.exe", 4096, 1000, 0, Second, 0},
                             FakeProcess{0x64, L"reused.exe", 4096, 9000, 0, 2 * Second, 0},
                             FakeProcess{0x68, L"busy.exe", 4096, 1000, 0, 0, 10 * Second}};
  ListOnce();
  Value steady = Ask("steady.exe.00000060", CpuField);
  ASSERT_EQ(steady.result, FieldNumericFloating);
  EXPECT_EQ(steady.As<double>(), 0.0);
  EXPECT_EQ(steady.FloatingText(), "0.0 %");
  EXPECT_EQ(Ask("reused.exe.00000064", CpuField).result, FieldEmpty) << "a new process under an old PID";
  // Ten seconds of work in a fraction of one: the whole of every processor.
  Value busy = Ask("busy.exe.00000068", CpuField);
  ASSERT_EQ(busy.result, FieldNumericFloating);
  EXPECT_EQ(busy.As<double>(), 100.0);
  EXPECT_EQ(busy.FloatingText(), "100.0 %");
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

TEST_F(FakeFigures, TheIoRateIsTheTransferOfAllThreeCountsPerSecondOfTheInterval) {
  fake.Kernel().processes = {FakeProcess{0x80, L"steady.exe", 4096, 1000},
                             FakeProcess{0x84, L"copying.exe", 4096, 1000}};
  ListOnce();
  EXPECT_EQ(Ask("copying.exe.00000084", IoRateField).result, FieldEmpty) << "no interval at the first listing";
  DWORD start = GetTickCount();
  Sleep(200);
  FakeProcess copying{0x84, L"copying.exe", 4096, 1000};
  copying.readTransfer = 100ULL * 1048576;
  copying.writeTransfer = 50ULL * 1048576;
  copying.otherTransfer = 10ULL * 1048576;
  fake.Kernel().processes = {FakeProcess{0x80, L"steady.exe", 4096, 1000}, copying};
  ListOnce();
  double seconds = (GetTickCount() - start) / 1000.0;
  Value steady = Ask("steady.exe.00000080", IoRateField);
  ASSERT_EQ(steady.result, FieldNumericFloating);
  EXPECT_EQ(steady.As<double>(), 0.0);
  EXPECT_EQ(steady.FloatingText(), "0 B/s");
  Value rate = Ask("copying.exe.00000084", IoRateField);
  ASSERT_EQ(rate.result, FieldNumericFloating);
  // 160 MB over the interval, one decimal in megabytes; the number is what the text shows.
  double expected = 160.0 / seconds;
  double shown = std::strtod(rate.FloatingText().c_str(), nullptr);
  EXPECT_NEAR(shown, expected, expected * 0.25) << rate.FloatingText();
  EXPECT_EQ(rate.FloatingText().substr(rate.FloatingText().size() - 5), " MB/s");
  EXPECT_DOUBLE_EQ(rate.As<double>(), shown * 1048576.0);
  Value wide = AskW(L"copying.exe.00000084", IoRateField);
  std::wstring wideText = reinterpret_cast<const WCHAR*>(wide.bytes + 8);
  std::string text = rate.FloatingText();
  EXPECT_EQ(wideText, std::wstring(text.begin(), text.end()));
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
  ULONG needed = static_cast<ULONG>(sizeof(Header) + sizeof(FakeCommandLine));
  if (returnLength != nullptr) *returnLength = needed;
  if (length < needed || CommandLineCalls == 1) return static_cast<LONG>(0xC0000004);  // too small, once at least
  auto header = static_cast<Header*>(buffer);
  auto text = reinterpret_cast<WCHAR*>(header + 1);
  std::memcpy(text, FakeCommandLine, sizeof(FakeCommandLine));
  header->Length = static_cast<USHORT>(sizeof(FakeCommandLine) - sizeof(WCHAR));
  header->MaximumLength = static_cast<USHORT>(sizeof(FakeCommandLine));
  header->Buffer = text;
  return 0;
}

bool NtQueryMissing = false;

FARPROC WINAPI FakeNtdllGetProcAddress(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 && std::strcmp(name, "NtQueryInformationProcess") == 0) {
    if (NtQueryMissing) return nullptr;
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeNtQueryInformationProcess));
  }
  return ::GetProcAddress(module, name);
}

class FakeCommandLineKernel : public ::testing::Test {
 protected:
  void SetUp() override {
    CommandLineCalls = 0;
    AnswerClassSixty = true;
    NtQueryMissing = false;
    platform::SystemLoader().GetProcAddress = &FakeNtdllGetProcAddress;
  }
  void TearDown() override { platform::UseRealSystemLoader(); }
};

}  // namespace

TEST_F(FakeCommandLineKernel, TakesTheKernelsAnswerWhereItHasOne) {
  EXPECT_EQ(nt::ReadCommandLine(GetCurrentProcess()), FakeCommandLine);
  EXPECT_GE(CommandLineCalls, 2) << "a too-small block is grown";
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
