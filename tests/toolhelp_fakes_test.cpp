// The ToolHelp back-end over a fake ToolHelp table: heaps and their blocks,
// chosen priorities, vanished processes and ToolHelp missing, which Wine
// cannot produce. Driven through the exports, as the host drives them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host_interface/host_interface.h"
#include "listed_files/back_end_choice.h"
#include "support/fake_toolhelp.h"
#include "support/plugin_under_test.h"
#include "support/toolhelp_report_text.h"

using test_support::FakeHeap;
using test_support::FakeModuleEntry;
using test_support::FakeProcessEntry;
using test_support::FakeSnapshotIsOpen;
using test_support::FakeThreadEntry;
using test_support::FakeToolHelp;
using test_support::FakeToolHelpScope;
using expected_layout::Address;

namespace {

const HANDLE ToolHelpListingHandle =
    reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(sizeof(PROCESSENTRY32)));

const char* const ModuleHeader = test_support::ToolHelpModuleHeader;
const char* const HeapHeader = test_support::ToolHelpHeapHeader;
const char* const ThreadHeader = test_support::ToolHelpThreadHeader;

class ToolHelpFakes : public ::testing::Test {
 protected:
  void SetUp() override { IsNtPlatform = false; }
  FakeToolHelp& Table() { return fake_.Table(); }

  // The local file that copying the process's file writes.
  // image: the name under which the listing shows the process.
  std::string CopyReport(const std::string& image, DWORD pid) {
    std::string local = test_support::TemporaryFile("rth");
    std::string remote = "\\" + image + test_support::PidEnding(pid);
    EXPECT_EQ(FsGetFile(&remote[0], &local[0], FsCopyFlagOverwrite, nullptr), 0);
    std::string content = test_support::ReadWholeFile(local);
    DeleteFileA(local.c_str());
    return content;
  }

  bool EverySnapshotIsClosed() {
    for (const auto& name : Table().snapshotNames) {
      if (FakeSnapshotIsOpen(name)) return false;
    }
    return true;
  }

 private:
  FakeToolHelpScope fake_;
};

// The module's first listing also takes a list of its own, once (the host's
// ancestors): taken here, so that a test counts only its own snapshots in
// whatever order the tests run.
void ListOnceBefore(FakeToolHelp& table) {
  std::vector<PROCESSENTRY32> processes = table.processes;
  table.processes = {FakeProcessEntry(4, "a.exe")};
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  if (FsFindFirst(path, &record) != INVALID_HANDLE_VALUE) FsFindClose(nullptr);
  table.processes = processes;
  table.snapshotNames.clear();
}

std::vector<std::string> ListNames() {
  std::vector<std::string> names;
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  HANDLE listing = FsFindFirst(path, &record);
  if (listing != INVALID_HANDLE_VALUE) {
    do names.push_back(record.cFileName);
    while (FsFindNext(listing, &record));
  }
  FsFindClose(listing);
  return names;
}

}  // namespace

TEST_F(ToolHelpFakes, ListingNamesEachProcessByTheFilePartOfItsExecutable) {
  struct Case {
    DWORD pid;
    const char* exeFile;
    const char* fileName;
  } cases[] = {
      {0x4, "C:\\WINDOWS\\EXPLORER.EXE", "EXPLORER.EXE.00000004"},
      {0x4D8, "C:PROG.EXE", "PROG.EXE.000004D8"},
      {0xFFFFFFF2, "plain.exe", "plain.exe.FFFFFFF2"},
      {0x10, "", ".00000010"},
  };
  for (const Case& c : cases) Table().processes.push_back(FakeProcessEntry(c.pid, c.exeFile));

  WIN32_FIND_DATAA record;
  std::memset(&record, 0xAB, sizeof(record));
  char path[] = "\\";
  HANDLE listing = FsFindFirst(path, &record);
  EXPECT_EQ(listing, ToolHelpListingHandle);
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    SCOPED_TRACE(cases[i].fileName);
    if (i > 0) {
      ASSERT_EQ(FsFindNext(listing, &record), -1);
    }
    EXPECT_STREQ(record.cFileName, cases[i].fileName);
    EXPECT_EQ(record.nFileSizeLow, 0u);
    EXPECT_EQ(record.ftLastWriteTime.dwLowDateTime, 0xFFFFFFFEu);
    EXPECT_EQ(record.ftLastWriteTime.dwHighDateTime, 0xFFFFFFFFu);
    EXPECT_EQ(record.cFileName[std::strlen(record.cFileName) + 1], '\0') << "the record is not cleared";
  }
  WIN32_FIND_DATAA last = record;
  EXPECT_EQ(FsFindNext(listing, &record), FALSE);
  EXPECT_EQ(FsFindNext(listing, &record), FALSE);
  EXPECT_EQ(std::memcmp(&record, &last, sizeof(record)), 0);
  EXPECT_EQ(FsFindClose(listing), 0);
}

// The Unicode interface over ToolHelp: its records are ANSI, widened once.
TEST_F(ToolHelpFakes, TheUnicodeListingAndCopyCarryTheAnsiNamesWidened) {
  Table().processes.push_back(FakeProcessEntry(0x4D8, "C:\\WINDOWS\\EXPLORER.EXE"));
  WIN32_FIND_DATAW record;
  std::memset(&record, 0xAB, sizeof(record));
  WCHAR path[] = L"\\";
  HANDLE listing = FsFindFirstW(path, &record);
  EXPECT_EQ(listing, ToolHelpListingHandle);
  EXPECT_STREQ(record.cFileName, L"EXPLORER.EXE.000004D8");
  EXPECT_EQ(record.ftLastWriteTime.dwLowDateTime, 0xFFFFFFFEu);
  EXPECT_EQ(record.cAlternateFileName[0], L'\0');
  EXPECT_EQ(FsFindNextW(listing, &record), FALSE);
  EXPECT_EQ(FsFindClose(listing), 0);

  std::string ansiReport = CopyReport("EXPLORER.EXE", 0x4D8);
  std::string local = test_support::TemporaryFile("rtw");
  std::wstring wideLocal(local.begin(), local.end());
  WCHAR remote[] = L"\\EXPLORER.EXE.000004D8";
  EXPECT_EQ(FsGetFileW(remote, wideLocal.data(), FsCopyFlagOverwrite, nullptr), 0);
  std::string content = test_support::ReadWholeFile(local);
  DeleteFileA(local.c_str());
  EXPECT_EQ(content, "\xEF\xBB\xBF" + ansiReport);
}

TEST_F(ToolHelpFakes, ANewListingClosesTheSnapshotAnUnclosedOneLeft) {
  ListOnceBefore(Table());
  Table().processes.push_back(FakeProcessEntry(4, "a.exe"));
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  ASSERT_EQ(FsFindFirst(path, &record), ToolHelpListingHandle);
  ASSERT_EQ(FsFindFirst(path, &record), ToolHelpListingHandle);
  ASSERT_EQ(Table().snapshotNames.size(), 2u);
  EXPECT_FALSE(FakeSnapshotIsOpen(Table().snapshotNames[0]));
  EXPECT_TRUE(FakeSnapshotIsOpen(Table().snapshotNames[1]));
  EXPECT_EQ(FsFindClose(nullptr), 0);
  EXPECT_TRUE(EverySnapshotIsClosed());
}

TEST_F(ToolHelpFakes, ASecondCloseFailsAndTheListingReadsNoReusedHandle) {
  Table().processes = {FakeProcessEntry(4, "a.exe"), FakeProcessEntry(8, "b.exe")};
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  ASSERT_EQ(FsFindFirst(path, &record), ToolHelpListingHandle);
  EXPECT_EQ(FsFindClose(nullptr), 0);
  // The next snapshot very likely gets the value of the closed one.
  HANDLE other = test_support::FakeCreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  EXPECT_EQ(FsFindNext(nullptr, &record), FALSE);
  EXPECT_EQ(FsFindClose(nullptr), 1);
  EXPECT_EQ(WaitForSingleObject(other, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the other handle was closed";
  CloseHandle(other);
}

TEST_F(ToolHelpFakes, AListingThatCannotStartClosesItsSnapshot) {
  ListOnceBefore(Table());
  char path[] = "\\";
  WIN32_FIND_DATAA record;
  // No first process, or no record to fill: the host calls no FsFindClose after -1.
  EXPECT_EQ(FsFindFirst(path, &record), INVALID_HANDLE_VALUE);
  Table().processes.push_back(FakeProcessEntry(4, "a.exe"));
  EXPECT_EQ(FsFindFirst(path, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Table().snapshotNames.size(), 2u);
  EXPECT_TRUE(EverySnapshotIsClosed());
}

TEST_F(ToolHelpFakes, WithoutToolHelpNothingIsListed) {
  for (bool missing : {true, false}) {
    SCOPED_TRACE(missing ? "ToolHelp missing" : "snapshots refused");
    Table().missing = missing;
    Table().invalidSnapshots = !missing;
    platform::ForgetBindings();
    Table().processes = {FakeProcessEntry(4, "a.exe")};
    WIN32_FIND_DATAA record;
    char path[] = "\\";
    EXPECT_EQ(FsFindFirst(path, &record), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FsFindNext(nullptr, &record), FALSE);
    EXPECT_EQ(FsFindClose(nullptr), 1);
    EXPECT_EQ(GetProcessImagePath(4), "");
  }
}

TEST_F(ToolHelpFakes, TheReportShowsHeadModulesHeapsAndOwnThreads) {
  const DWORD pid = 0x4D8;
  const std::string path = test_support::TestProgramPath("sleeper.exe");
  Table().processes = {FakeProcessEntry(0x10, "C:\\WINDOWS\\EXPLORER.EXE"),
                       FakeProcessEntry(pid, path.c_str(), 0x10, 8, 2, 0)};
  Table().owner = pid;
  // The library lies above 4 GiB in the 64-bit build, so that a cut address shows.
  const ULONG_PTR libraryBase = sizeof(void*) == 8 ? static_cast<ULONG_PTR>(0x7FF610000000ull) : 0x10000000;
  Table().modules = {FakeModuleEntry("sleeper.exe", 0x00400000, 0x1000, path.c_str()),
                     FakeModuleEntry("AVeryLongModuleName.dll", libraryBase, 0x23450,
                                     "C:\\LIB\\AVeryLongModuleName.dll")};
  Table().threads = {FakeThreadEntry(0x111, pid, 8, 0), FakeThreadEntry(0x222, 0x10, 8, 1),
                     FakeThreadEntry(0x333, pid, 10, -2)};
  Table().heaps = {FakeHeap{0x00140000, {100, 28}}, FakeHeap{0x00250000, {4096}},
                   FakeHeap{0x00360000, {}}, FakeHeap{0x00470000, {0}}};

  // A listing open across the copy goes on undisturbed.
  WIN32_FIND_DATAA record;
  char root[] = "\\";
  ASSERT_EQ(FsFindFirst(root, &record), ToolHelpListingHandle);
  std::string report = CopyReport("sleeper.exe", pid);
  EXPECT_EQ(FsFindNext(nullptr, &record), -1);
  EXPECT_STREQ(record.cFileName, "sleeper.exe.000004D8");
  EXPECT_EQ(FsFindClose(nullptr), 0);
  EXPECT_TRUE(EverySnapshotIsClosed());

  std::string expected =
      "Module --------------------------| sleeper.exe\r\n"
      "Full name -----------------------| " + path + "\r\n"
      "File version --------------------| 5.1.2600.0\r\n"
      "File description ----------------| Sleeper test program\r\n"
      "Copyright -----------------------| Copyright (C) 2026 Ravlet tests\r\n"
      "\r\n"
      "PID -----------------------------| 000004D8\r\n"
      "Parent PID ----------------------| 00000010  (C:\\WINDOWS\\EXPLORER.EXE)\r\n"
      "Priority ------------------------| 8\r\n"
      "Threads -------------------------| 2\r\n"
      "dwFlags -------------------------| 0\r\n"
      "\r\n\r\n\r\n" +
      std::string(ModuleHeader) +
      expected_layout::ModuleRow("sleeper.exe", 0x00400000, 0x1000, 0x00400000, path) + "\r\n" +
      expected_layout::ModuleRow("AVeryLongModuleName.dll", libraryBase, 0x23450, libraryBase,
                                 "C:\\LIB\\AVeryLongModuleName.dll") + "\r\n"
      "\r\n" +
      HeapHeader +
      "   " + Address(0x00140000) + " \r\n"
      "                " + Address(0x00140000) + "       100\r\n"
      "                " + Address(0x00140064) + "       28\r\n"
      "              --TotalSize      128 Bytes\r\n"
      "\r\n"
      "   " + Address(0x00250000) + " \r\n"
      "                " + Address(0x00250000) + "       4096\r\n"
      "              --TotalSize      4 096 Bytes\r\n"
      "\r\n"
      "   " + Address(0x00360000) + " \r\n"
      "              --TotalSize      0 Bytes\r\n"
      "\r\n"
      "   " + Address(0x00470000) + " \r\n"
      "                " + Address(0x00470000) + "       0\r\n"
      "              --TotalSize      0 Bytes\r\n"
      "\r\n"
      "   Total Used Memory: 4 224 Bytes\r\n"
      "\r\n" +
      ThreadHeader +
      "   00000111    |  8           |  0 \r\n"
      "   00000333    |  10           |  -2 \r\n"
      "\r\n\r\n"
      "\r\n"
      // Then the open files, which this system does not tell.
      "Open files: this system does not tell which files a process has open.\r\n";
  EXPECT_EQ(report, expected);
}

// No report of zero values any more: a vanished process is not found, and
// without a process list nothing can be read; neither writes or replaces a file.
TEST_F(ToolHelpFakes, APidWithoutARecordWritesNoFile) {
  struct Case {
    const char* what;
    std::function<void(FakeToolHelp&)> arrange;
    int result;
  } cases[] = {
      {"the process vanished between listing and copy",
       [](FakeToolHelp& table) {
         table.processes.pop_back();
         table.threads.pop_back();
       },
       2},
      {"its PID passed to another image",
       [](FakeToolHelp& table) { table.processes.back() = FakeProcessEntry(0x999, "C:\\APPS\\OTHER.EXE"); }, 2},
      {"ToolHelp missing", [](FakeToolHelp& table) { table.missing = true; }, 3},
      {"snapshots refused", [](FakeToolHelp& table) { table.invalidSnapshots = true; }, 3},
  };
  const DWORD pid = 0x999;
  std::string existing = test_support::TemporaryFile("rtz");
  std::string fresh = existing + ".new";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table() = FakeToolHelp{};
    platform::ForgetBindings();
    Table().processes = {FakeProcessEntry(0x10, "C:\\WINDOWS\\EXPLORER.EXE"),
                         FakeProcessEntry(pid, "C:\\APPS\\GONE.EXE", 0x10, 8, 1, 0)};
    Table().threads = {FakeThreadEntry(0x222, 0x10, 8, 0), FakeThreadEntry(0x998, pid, 8, 0)};
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"EXPLORER.EXE.00000010", "GONE.EXE.00000999"}));
    c.arrange(Table());
    platform::ForgetBindings();
    char remote[] = "\\GONE.EXE.00000999";
    EXPECT_EQ(FsGetFile(remote, fresh.data(), 0, nullptr), c.result);
    EXPECT_EQ(GetFileAttributesA(fresh.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(FsGetFile(remote, existing.data(), FsCopyFlagOverwrite, nullptr), c.result);
    EXPECT_EQ(test_support::ReadWholeFile(existing), "");
    WCHAR wideRemote[] = L"\\GONE.EXE.00000999";
    std::wstring wideFresh(fresh.begin(), fresh.end());
    EXPECT_EQ(FsGetFileW(wideRemote, wideFresh.data(), FsCopyFlagOverwrite, nullptr), c.result);
    EXPECT_EQ(GetFileAttributesA(fresh.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(EverySnapshotIsClosed());
  }
  DeleteFileA(existing.c_str());
}
