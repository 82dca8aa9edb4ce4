// The kernel process list and the listing over it, fed through a fake kernel
// for the cases the real system cannot produce.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "backend/nt/system_process_list.h"
#include "backend/process_layer/process_figures.h"
#include "plugin/content_fields.h"
#include "host_interface/host_interface.h"
#include "listed_files/process_file_name.h"
#include "listed_files/back_end_choice.h"
#include "platform/entry_points.h"
#include "platform/handle_table_layout.h"
#include "report/path_file_name.h"
#include "support/fake_process_list.h"
#include "support/plugin_under_test.h"

using test_support::FakeKernelScope;
using test_support::FakeProcess;

namespace {

struct Listed {
  std::string name;
  DWORD size;
  FILETIME date;
};

class FakeKernelListing : public ::testing::Test {
 protected:
  void SetUp() override { IsNtPlatform = true; }
  void TearDown() override { nt::FreeSystemProcessSnapshot(); }

  // One whole listing through the exports; first is what FsFindFirst returned.
  std::vector<Listed> List(HANDLE* first = nullptr) {
    std::vector<Listed> entries;
    WIN32_FIND_DATAA record;
    char path[] = "\\";
    HANDLE listing = FsFindFirst(path, &record);
    if (first != nullptr) *first = listing;
    if (listing != INVALID_HANDLE_VALUE) {
      do {
        entries.push_back({record.cFileName, record.nFileSizeLow, record.ftLastWriteTime});
      } while (FsFindNext(listing, &record));
    }
    EXPECT_EQ(FsFindClose(listing), 0);
    return entries;
  }

  FakeKernelScope fake;
};

}  // namespace

// The kernel's buffer: sized from the last list's need, so that a listing
// costs one call once the size is known.
class KernelBufferLength : public FakeKernelListing {
 protected:
  static constexpr ULONG Stride = 256;  // the fake kernel's bytes per process

  void SetUp() override {
    FakeKernelListing::SetUp();
    AddProcesses(300);  // 76,800 bytes: more than the first 32 KiB
    // A listing of these processes before the test's own, so that theirs
    // have a sample to measure CPU against and take no second list.
    List();
    ForgetTheListLength();
  }

  // A take that fails: the next list starts again from 32 KiB.
  void ForgetTheListLength() {
    fake.Kernel().failureStatus = static_cast<LONG>(0xC0000022);
    EXPECT_FALSE(nt::TakeSystemProcessSnapshot());
    fake.Kernel().failureStatus = 0;
    fake.Kernel().requestedLengths.clear();
  }

  void AddProcesses(int count) {
    for (int i = 0; i < count; ++i) {
      DWORD pid = 0x10001 + 2 * static_cast<DWORD>(names_.size());  // odd: no real process has it
      names_.push_back(L"process" + std::to_wstring(names_.size()) + L".exe");
      fake.Kernel().processes.push_back(FakeProcess{pid, names_.back().c_str()});
    }
  }

  // The buffer lengths of the calls that one whole listing made.
  std::vector<ULONG> CallsOfOneListing(size_t* listed = nullptr) {
    fake.Kernel().requestedLengths.clear();
    std::vector<Listed> entries = List();
    if (listed != nullptr) *listed = entries.size();
    return fake.Kernel().requestedLengths;
  }

  // The need and an eighth of it, rounded up to whole 16 KiB.
  static ULONG WithMargin(ULONG needed) { return needed + (needed / 8 + 16383) / 16384 * 16384; }

  std::deque<std::wstring> names_;  // a deque, so that the records' name pointers stay valid
};

TEST_F(KernelBufferLength, TheFirstListStartsAtThirtyTwoKilobytesAndTakesTheLengthTheKernelReports) {
  std::vector<Listed> entries = List();
  EXPECT_EQ(fake.Kernel().requestedLengths, (std::vector<ULONG>{32768, WithMargin(300 * Stride)}));
  EXPECT_EQ(WithMargin(300 * Stride), 76800u + 16384u);
  ASSERT_EQ(entries.size(), 300u);
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(entries[i].name, ProcessFileName("process" + std::to_string(i) + ".exe", 0x10001 + 2 * i));
  }
}

TEST_F(KernelBufferLength, OnceTheSizeIsKnownAListingCostsOneCallAlsoWhenTheListGrewALittle) {
  List();
  size_t listed = 0;
  EXPECT_EQ(CallsOfOneListing(&listed), (std::vector<ULONG>{WithMargin(300 * Stride)}));
  EXPECT_EQ(listed, 300u);
  AddProcesses(20);  // 5,120 bytes more: inside the margin
  EXPECT_EQ(CallsOfOneListing(&listed), (std::vector<ULONG>{WithMargin(300 * Stride)}));
  EXPECT_EQ(listed, 320u);
  // The next list starts from what this one needed.
  EXPECT_EQ(CallsOfOneListing(&listed), (std::vector<ULONG>{WithMargin(320 * Stride)}));
  EXPECT_EQ(listed, 320u);
}

TEST_F(KernelBufferLength, AListThatGrewPastTheMarginCostsASecondCallWithTheReportedLength) {
  List();
  AddProcesses(100);  // 25,600 bytes more: past the margin of 16 KiB
  size_t listed = 0;
  EXPECT_EQ(CallsOfOneListing(&listed), (std::vector<ULONG>{WithMargin(300 * Stride), WithMargin(400 * Stride)}));
  EXPECT_EQ(listed, 400u);
  EXPECT_EQ(CallsOfOneListing(&listed), (std::vector<ULONG>{WithMargin(400 * Stride)}));
}

TEST_F(KernelBufferLength, AListThatShrankIsAskedForWithTheSmallerNeedNextTime) {
  List();
  fake.Kernel().processes.resize(10);
  size_t listed = 0;
  EXPECT_EQ(CallsOfOneListing(&listed), (std::vector<ULONG>{WithMargin(300 * Stride)}));
  EXPECT_EQ(listed, 10u);
  EXPECT_EQ(CallsOfOneListing(&listed), (std::vector<ULONG>{WithMargin(10 * Stride)}));
  EXPECT_EQ(WithMargin(10 * Stride), 2560u + 16384u);
  EXPECT_EQ(listed, 10u);
}

TEST_F(KernelBufferLength, WithoutAHelpfulLengthTheBufferDoublesAndTheStartDoesNotCreep) {
  for (test_support::LengthReport report :
       {test_support::LengthReport::None, test_support::LengthReport::TheGivenLength}) {
    ForgetTheListLength();
    fake.Kernel().lengthReport = report;
    size_t listed = 0;
    EXPECT_EQ(CallsOfOneListing(&listed), (std::vector<ULONG>{32768, 65536, 131072}));
    EXPECT_EQ(listed, 300u);
    // The length that held the list is taken for its need, and kept while it holds.
    for (int listing = 0; listing < 3; ++listing) {
      EXPECT_EQ(CallsOfOneListing(&listed), (std::vector<ULONG>{WithMargin(131072)}));
      EXPECT_EQ(listed, 300u);
    }
  }
}

TEST_F(KernelBufferLength, AFailedTakeStartsTheNextListAtThirtyTwoKilobytes) {
  List();
  fake.Kernel().failureStatus = static_cast<LONG>(0xC0000017);  // no memory
  size_t listed = 0;
  EXPECT_EQ(CallsOfOneListing(&listed), (std::vector<ULONG>{WithMargin(300 * Stride)}));
  EXPECT_EQ(listed, 0u);
  fake.Kernel().failureStatus = 0;
  EXPECT_EQ(CallsOfOneListing(&listed), (std::vector<ULONG>{32768, WithMargin(300 * Stride)}));
  EXPECT_EQ(listed, 300u);
}

// Whether the system gives one process's table of its handles.
bool GivesAProcesssHandleTable() {
  platform::NtQueryInformationProcessProc query = platform::FindNtQueryInformationProcess();
  std::vector<BYTE> table(1u << 16);
  ULONG needed = 0;
  return query != nullptr && query(GetCurrentProcess(), platform::ProcessHandleTableInformationClass, table.data(),
                                   static_cast<ULONG>(table.size()), &needed) >= 0;
}

// The report's own list and the delete's name check go through the same
// buffer: one call each once a listing has learnt the size. Where the system
// gives no table of one process's handles, the report's open files take the
// process's count of handle slots from one more list, of the same size.
TEST_F(KernelBufferLength, TheReportAndTheDeletesNameCheckCostOneCallOnceTheSizeIsKnown) {
  test_support::ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  fake.Kernel().processes.push_back(FakeProcess{child.Pid(), L"sleeper.exe", 4096});
  List();
  const std::vector<ULONG> oneCall{WithMargin(301 * Stride)};
  std::string remote = "\\sleeper.exe" + test_support::PidEnding(child.Pid());

  fake.Kernel().requestedLengths.clear();
  std::string local = test_support::TemporaryFile("len");
  EXPECT_EQ(FsGetFile(remote.data(), local.data(), FsCopyFlagOverwrite, nullptr), 0);
  EXPECT_NE(test_support::ReadWholeFile(local).find("sleeper.exe"), std::string::npos);
  DeleteFileA(local.c_str());
  EXPECT_EQ(fake.Kernel().requestedLengths,
            std::vector<ULONG>(GivesAProcesssHandleTable() ? 1 : 2, WithMargin(301 * Stride)));

  fake.Kernel().requestedLengths.clear();
  EXPECT_EQ(FsDeleteFile(remote.data()), FsTrue);
  EXPECT_TRUE(child.HasEnded(test_support::HangMilliseconds));
  EXPECT_EQ(fake.Kernel().requestedLengths, oneCall);
}

TEST_F(FakeKernelListing, AnErrorStatusStartsNoListingAndIsAskedOnce) {
  fake.Kernel().processes.push_back(FakeProcess{4, L"System"});
  fake.Kernel().failureStatus = static_cast<LONG>(0xC0000022);  // access denied
  HANDLE first = nullptr;
  EXPECT_TRUE(List(&first).empty());
  EXPECT_EQ(first, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fake.Kernel().requestedLengths.size(), 1u);
  EXPECT_EQ(nt::NextSystemProcess(), nullptr);
}

TEST_F(FakeKernelListing, AMissingEntryPointStartsNoListing) {
  fake.Kernel().processes.push_back(FakeProcess{4, L"System"});
  fake.Kernel().entryPointMissing = true;
  HANDLE first = nullptr;
  EXPECT_TRUE(List(&first).empty());
  EXPECT_EQ(first, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(nt::TakeSystemProcessSnapshot());
}

TEST_F(FakeKernelListing, TheIdleProcessWithoutANameIsListedAsTheSystemProcess) {
  fake.Kernel().processes.push_back(FakeProcess{0, nullptr, 0, 0});
  fake.Kernel().processes.push_back(FakeProcess{0x4D8, L"explorer.exe", 123456, 0x01D0000012345678});
  HANDLE first = nullptr;
  std::vector<Listed> entries = List(&first);
  EXPECT_EQ(first, reinterpret_cast<HANDLE>(100));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "[System Process].00000000");
  EXPECT_EQ(entries[1].name, "explorer.exe.000004D8");
  EXPECT_EQ(entries[1].size, 123456u);
  EXPECT_EQ(entries[1].date.dwLowDateTime, 0x12345678u);
  EXPECT_EQ(entries[1].date.dwHighDateTime, 0x01D00000u);
}

TEST_F(FakeKernelListing, AListingThatCannotStartReleasesItsList) {
  fake.Kernel().processes.push_back(FakeProcess{8, L"a.exe"});
  char path[] = "\\";
  // The host calls no FsFindClose after -1.
  EXPECT_EQ(FsFindFirst(path, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(nt::CallingThreadSnapshot(), nullptr);
  EXPECT_EQ(nt::NextSystemProcess(), nullptr);
}

// A list that never fits: the buffer grows until it cannot be had.
class FailingKernel : public FakeKernelListing {
 protected:
  void SetUp() override {
    FakeKernelListing::SetUp();
    // No listing was ever published: a name is checked against the list the copy takes.
    figures::ForgetEverything();
    fake.Kernel().processes.push_back(FakeProcess{0x20, L"sleeper.exe"});
    fake.Kernel().recordStride = 0xFFFFFFFFu;
  }
};

TEST_F(FailingKernel, ACopyThatFailsIsAReadErrorAndLeavesTheLocalFileAlone) {
  std::string local = test_support::TemporaryFile("fail");
  {
    std::ofstream file(local, std::ios::binary | std::ios::trunc);
    file << "the old report";
  }
  std::string fresh = local + ".new";
  char remote[] = "\\sleeper.exe.00000020";
  EXPECT_EQ(FsGetFile(remote, local.data(), 0, nullptr), 3);
  EXPECT_EQ(test_support::ReadWholeFile(local), "the old report");
  EXPECT_EQ(FsGetFile(remote, fresh.data(), 0, nullptr), 3);
  EXPECT_EQ(GetFileAttributesA(fresh.c_str()), INVALID_FILE_ATTRIBUTES) << "no file for a failed copy";
  DeleteFileA(local.c_str());
  DeleteFileA(fresh.c_str());
}

TEST_F(FailingKernel, ADeletionThatFailsIsNoTermination) {
  test_support::ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  std::string remote = "\\sleeper.exe" + test_support::PidEnding(child.Pid());
  EXPECT_EQ(FsDeleteFile(remote.data()), FALSE);
  EXPECT_FALSE(child.HasEnded());
}

TEST_F(FakeKernelListing, AChainOfOneRecordIsHandedOutOnce) {
  fake.Kernel().processes.push_back(FakeProcess{8, L"only.exe"});
  ASSERT_TRUE(nt::TakeSystemProcessSnapshot());
  const nt::SystemProcessInformation* record = nt::NextSystemProcess();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->UniqueProcessId, 8u);
  EXPECT_EQ(nt::NextSystemProcess(), nullptr);
  EXPECT_EQ(nt::NextSystemProcess(), nullptr);
  EXPECT_EQ(List().size(), 1u);
}

TEST_F(FakeKernelListing, TheCursorIsEmptyBeforeATakeAndAfterAFree) {
  nt::FreeSystemProcessSnapshot();
  EXPECT_EQ(nt::NextSystemProcess(), nullptr);
  fake.Kernel().processes.push_back(FakeProcess{8, L"a.exe"});
  ASSERT_TRUE(nt::TakeSystemProcessSnapshot());
  nt::FreeSystemProcessSnapshot();
  nt::FreeSystemProcessSnapshot();
  EXPECT_EQ(nt::NextSystemProcess(), nullptr);
  EXPECT_EQ(nt::CallingThreadSnapshot(), nullptr);
}

TEST_F(FakeKernelListing, ANewTakeReplacesAnOpenListing) {
  fake.Kernel().processes.push_back(FakeProcess{1, L"first.exe"});
  fake.Kernel().processes.push_back(FakeProcess{2, L"second.exe"});
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  ASSERT_NE(FsFindFirst(path, &record), INVALID_HANDLE_VALUE);
  ASSERT_NE(FsFindFirst(path, &record), INVALID_HANDLE_VALUE);
  EXPECT_STREQ(record.cFileName, "first.exe.00000001");
  ASSERT_EQ(FsFindNext(nullptr, &record), FsTrue);
  EXPECT_STREQ(record.cFileName, "second.exe.00000002");
  EXPECT_EQ(FsFindNext(nullptr, &record), FALSE);
  EXPECT_EQ(FsFindClose(nullptr), 0);
}

// The copy reads a process list of its own: the listing that is open goes on
// to its end, and the columns answer for every file of it.
TEST_F(FakeKernelListing, ACopyDuringAListingLeavesTheListingAndItsColumnsWhole) {
  std::vector<std::wstring> names;
  for (int i = 0; i < 9; ++i) names.push_back(L"process" + std::to_wstring(i) + L".exe");
  for (int i = 0; i < 9; ++i) {
    fake.Kernel().processes.push_back(FakeProcess{static_cast<DWORD>(0x7FFF0000 + 4 * i), names[i].c_str()});
  }
  std::string local = test_support::TemporaryFile("lst");
  std::wstring wideLocal(local.begin(), local.end());
  FsContentPluginUnloading();
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  ASSERT_NE(FsFindFirst(path, &record), INVALID_HANDLE_VALUE);
  std::vector<std::string> listed{record.cFileName};
  ASSERT_EQ(FsFindNext(nullptr, &record), FsTrue);
  listed.push_back(record.cFileName);
  std::string remote = "\\" + listed[0];
  EXPECT_EQ(FsGetFile(remote.data(), local.data(), FsCopyFlagOverwrite, nullptr), 0);
  std::wstring wideRemote(remote.begin(), remote.end());
  EXPECT_EQ(FsGetFileW(wideRemote.data(), wideLocal.data(), FsCopyFlagOverwrite, nullptr), 0);
  EXPECT_EQ(test_support::ReadWholeFile(local).compare(0, 38, "\xEF\xBB\xBFModule --------------------------| "), 0);
  while (FsFindNext(nullptr, &record)) listed.push_back(record.cFileName);
  EXPECT_EQ(FsFindClose(nullptr), 0);
  DeleteFileA(local.c_str());
  ASSERT_EQ(listed.size(), 9u);
  for (std::string& name : listed) {
    std::string file = "\\" + name;
    alignas(8) BYTE value[64];
    EXPECT_EQ(FsContentGetValue(file.data(), 0, 0, value, sizeof(value), 0), FieldNumeric32) << name;
  }
  FsContentPluginUnloading();
}

TEST_F(FakeKernelListing, AnOverlongImageNameKeepsItsPidEnding) {
  std::wstring longName(400, L'n');
  fake.Kernel().processes.push_back(FakeProcess{0xABCDEF01, longName.c_str()});
  std::vector<Listed> entries = List();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name.size(), 259u);
  EXPECT_EQ(entries[0].name, std::string(250, 'n') + ".ABCDEF01");
  EXPECT_EQ(PidFromFileName(entries[0].name.c_str()), 0xABCDEF01u);
}

TEST_F(FakeKernelListing, ARecordPointingOutsideTheBlockEndsTheChain) {
  fake.Kernel().processes.push_back(FakeProcess{1, L"a.exe"});
  ASSERT_TRUE(nt::TakeSystemProcessSnapshot());
  auto first = const_cast<nt::SystemProcessInformation*>(
      reinterpret_cast<const nt::SystemProcessInformation*>(nt::CallingThreadSnapshot()->buffer.get()));
  first->NextEntryOffset = 0x7FFFFFF0;
  EXPECT_EQ(nt::NextSystemProcess(), first);
  EXPECT_EQ(nt::NextSystemProcess(), nullptr);
}

// The Unicode records: the kernel's names unchanged, the idle process named,
// an over-long name cut before a surrogate pair rather than inside it.
TEST_F(FakeKernelListing, TheUnicodeRecordsCarryTheKernelsNamesUnchanged) {
  std::wstring cyrillic = L"\u041F\u0440\u043E\u0446\u0435\u0441\u0441-\u65E5\u672C.exe";
  // 249 units, then a pair whose second half would be unit 251 of 250.
  std::wstring straddling = std::wstring(249, L'w') + L"\U0001F600" + L".exe";
  std::wstring fitting = std::wstring(248, L'f') + L"\U0001F600";
  fake.Kernel().processes = {FakeProcess{0, nullptr}, FakeProcess{0x4D8, cyrillic.c_str(), 4096},
                             FakeProcess{0x10, straddling.c_str()}, FakeProcess{0x14, fitting.c_str()}};
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW record;
  std::memset(&record, 0xAB, sizeof(record));
  WCHAR path[] = L"\\";
  HANDLE listing = FsFindFirstW(path, &record);
  EXPECT_NE(listing, INVALID_HANDLE_VALUE);
  EXPECT_EQ(record.cAlternateFileName[0], L'\0');
  if (listing != INVALID_HANDLE_VALUE) {
    do names.push_back(record.cFileName);
    while (FsFindNextW(listing, &record));
  }
  EXPECT_EQ(FsFindClose(listing), 0);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"[System Process].00000000", cyrillic + L".000004D8",
                                              std::wstring(249, L'w') + L".00000010",
                                              fitting + L".00000014"}));
}

TEST(PidFromFileName, ReadsTheLastEightHexadecimalDigits) {
  struct Case {
    const char* name;
    DWORD pid;
  } cases[] = {
      {"\\explorer.exe.000004D8", 0x4D8},
      {"\\explorer.exe.000004d8", 0x4D8},
      {"x12345678", 0x12345678},
      {"12345678", 0},        // fewer than 9 characters
      {"\\..\\", 0},
      {"", 0},
      {"\\explorer.exe.0000G4D8", 0},
      {"\\explorer.exe.-00004D8", 0},
      {"\\a.exe.FFFFFFFF", 0xFFFFFFFF},
      {"no dot at all 00000010", 0x10},  // nothing before the digits is examined
  };
  for (const Case& c : cases) EXPECT_EQ(PidFromFileName(c.name), c.pid) << c.name;
  EXPECT_EQ(PidFromFileName(nullptr), 0u);
  std::string veryLong(100000, 'a');
  veryLong += ".0000ABCD";
  EXPECT_EQ(PidFromFileName(veryLong.c_str()), 0xABCDu);
}

TEST(PidFromFileName, ReadsTheLastEightUnitsOfAUnicodeName) {
  struct Case {
    const wchar_t* name;
    DWORD pid;
  } cases[] = {
      {L"\\\u041F\u0440\u043E.exe.000004D8", 0x4D8},
      {L"\\x.exe.000004d8", 0x4D8},
      {L"x12345678", 0x12345678},
      {L"12345678", 0},
      {L"\\..\\", 0},
      {L"", 0},
      {L"\\x.exe.0000\uFF14D8", 0},  // a full-width digit is no digit
  };
  for (const Case& c : cases) EXPECT_EQ(PidFromFileName(std::wstring_view(c.name)), c.pid);
}

TEST(ProcessFileName, WritesThePidAsEightUpperCaseDigits) {
  EXPECT_EQ(ProcessFileName("explorer.exe", 0x4D8), "explorer.exe.000004D8");
  EXPECT_EQ(ProcessFileName("idle", 4), "idle.00000004");
  EXPECT_EQ(ProcessFileName("", 0xFFFFFFFF), ".FFFFFFFF");
  EXPECT_EQ(ProcessFileName(std::string(250, 'x'), 1).size(), 259u);
  EXPECT_EQ(ProcessFileName(std::string(251, 'x'), 1), std::string(250, 'x') + ".00000001");
}

// The one helper of the listing and of both reports' module rows.
TEST(PathFileName, TakesTheTextAfterTheLastBackslashOrColon) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"C:\\WINDOWS\\EXPLORER.EXE", "EXPLORER.EXE"},
      {"C:\\WINDOWS\\system32\\ntdll.dll", "ntdll.dll"},
      {"C:PROG.EXE", "PROG.EXE"},
      {"plain.exe", "plain.exe"},
      {"C:\\dir\\", ""},
      {"", ""},
      {"C:/WINDOWS/ntdll.dll", "/WINDOWS/ntdll.dll"},  // a slash does not separate
      {"\\\\server\\share\\a.exe", "a.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(PathFileName(c.path), c.expected) << c.path;
  EXPECT_EQ(PathFileName(nullptr), "");
}
