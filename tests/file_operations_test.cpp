// Copying, deleting, executing and the icons of process files, driven through
// the exports of the built module as the host drives them, and checked against
// what this test reads from the system itself.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/dialog_closer.h"
#include "support/expected_layouts.h"
#include "support/loaded_modules.h"
#include "support/plugin_under_test.h"

using test_support::ChildProcess;
using test_support::DialogCloser;
using test_support::Plugin;

namespace {

constexpr expected_layout::ProcessRecordOffsets Offsets = expected_layout::Record;

// ---- The host's progress callback ---------------------------------------------

struct ProgressCall {
  int pluginNumber;
  char* source;
  char* target;
  int percent;
};
std::vector<ProgressCall> FirstCalls;
std::vector<ProgressCall> SecondCalls;

int WINAPI RecordFirst(int pluginNumber, char* source, char* target, int percent) {
  FirstCalls.push_back({pluginNumber, source, target, percent});
  return 0;
}
int WINAPI RecordSecond(int pluginNumber, char* source, char* target, int percent) {
  SecondCalls.push_back({pluginNumber, source, target, percent});
  return 0;
}

// Answers "abort" at the AbortAtCall-th call (counted from 1), and at every call after it.
size_t AbortAtCall = 0;
int WINAPI AbortAtOneCall(int pluginNumber, char* source, char* target, int percent) {
  FirstCalls.push_back({pluginNumber, source, target, percent});
  return FirstCalls.size() >= AbortAtCall ? 1 : 0;
}

// Each percentage at least the one before, from 0 to 100.
void ExpectGrowingProgress(const std::vector<ProgressCall>& calls) {
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front().percent, 0);
  EXPECT_EQ(calls.back().percent, 100);
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_GE(calls[i].percent, calls[i - 1].percent) << "call " << i;
}

class FileOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Plugin().module, nullptr) << test_support::ModulePath();
    FirstCalls.clear();
    SecondCalls.clear();
    Plugin().FsInit(3, reinterpret_cast<void*>(&RecordFirst), nullptr, nullptr);
  }
};

// ---- Files and names ------------------------------------------------------------

std::string TemporaryFile() { return test_support::TemporaryFile("rep"); }

std::string ReadFile(const std::string& path) { return test_support::ReadWholeFile(path); }

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
}

std::string RemoteName(const std::string& image, DWORD pid) {
  return "\\" + image + test_support::PidEnding(pid);
}

int GetFile(std::string remote, std::string local, int copyFlags = 0) {
  return Plugin().FsGetFile(&remote[0], &local[0], copyFlags, nullptr);
}

// ---- What the system says about a process -----------------------------------------

// A process's record in the kernel's process list (the build's own layout), as bytes.
std::vector<BYTE> ReadSystemRecord(DWORD pid) {
  using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "ZwQuerySystemInformation")));
  std::vector<BYTE> buffer(1 << 16);
  while (query(5, buffer.data(), static_cast<ULONG>(buffer.size()), nullptr) ==
         static_cast<LONG>(0xC0000004)) {
    buffer.resize(buffer.size() * 2);
  }
  size_t offset = 0;
  for (;;) {
    DWORD next, recordPid;
    std::memcpy(&next, &buffer[offset], 4);
    std::memcpy(&recordPid, &buffer[offset + Offsets.uniqueProcessId], 4);
    if (recordPid == pid) return std::vector<BYTE>(&buffer[offset], &buffer[offset] + Offsets.end);
    if (next == 0) return {};
    offset += next;
  }
}

template <typename Value>
Value FieldAt(const std::vector<BYTE>& record, size_t offset) {
  Value value;
  std::memcpy(&value, &record[offset], sizeof(value));
  return value;
}

// Whether two records of a process hold the same counters (the image name
// pointer differs between reads).
bool SameCounters(const std::vector<BYTE>& record, const std::vector<BYTE>& other) {
  return !record.empty() && !other.empty() && std::memcmp(record.data(), other.data(), Offsets.imageName) == 0 &&
         std::memcmp(record.data() + Offsets.basePriority, other.data() + Offsets.basePriority,
                     Offsets.end - Offsets.basePriority) == 0;
}

// Waits (bounded) until a started child has loaded its modules and its
// record has stopped changing, and returns that record. Then lists the
// directory, as a host does before it acts on a file of it.
std::vector<BYTE> SettledRecord(const ChildProcess& child) {
  std::vector<BYTE> previous;
  for (int attempt = 0; attempt < 100; ++attempt) {
    HMODULE executable;
    DWORD needed;
    std::vector<BYTE> record = ReadSystemRecord(child.Pid());
    bool loaded = EnumProcessModules(child.Process(), &executable, sizeof(executable), &needed);
    bool settled = loaded && SameCounters(record, previous);
    previous = std::move(record);
    if (settled) break;
    Sleep(50);
  }
  test_support::ListAll(Plugin());
  return previous;
}

// A PID that no process has: it belonged to a child that has ended and whose
// handles are closed, so the system has let go of it.
DWORD EndedPid() {
  DWORD pid;
  {
    ChildProcess child("sleeper.exe");
    SettledRecord(child);
    pid = child.Pid();
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) break;
    CloseHandle(process);
    Sleep(50);
  }
  return pid;
}

std::string ModulePathOf(HANDLE process, HMODULE module = nullptr) {
  char path[MAX_PATH] = "";
  GetModuleFileNameExA(process, module, path, MAX_PATH);
  return path;
}

std::string Decimal(long value) { return std::to_string(value); }

std::string Hex8(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08lX", value);
  return text;
}

std::string Bytes(uint64_t count) {
  std::string digits = std::to_string(count);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ' ';
    grouped += digits[i];
  }
  return grouped + " Bytes";
}

std::string TimeOfDay(FILETIME time, bool toLocal) {
  if (toLocal) {
    FILETIME local;
    FileTimeToLocalFileTime(&time, &local);
    time = local;
  }
  SYSTEMTIME parts;
  FileTimeToSystemTime(&time, &parts);
  char text[32];
  std::snprintf(text, sizeof(text), "%02u:%02u:%02u.%03u", parts.wHour, parts.wMinute, parts.wSecond,
                parts.wMilliseconds);
  return text;
}

std::string LocalDate(FILETIME time) {
  FILETIME local;
  FileTimeToLocalFileTime(&time, &local);
  SYSTEMTIME parts;
  FileTimeToSystemTime(&local, &parts);
  char text[32];
  std::snprintf(text, sizeof(text), "%02u.%02u.%u", parts.wDay, parts.wMonth, parts.wYear);
  return text;
}

// One value line: the label, a space, hyphens up to the 33rd column, the bar.
std::string Line(const std::string& label, const std::string& value) {
  return label + " " + std::string(32 - label.size(), '-') + "| " + value + "\r\n";
}

// ---- The tests --------------------------------------------------------------------

TEST_F(FileOperations, CopyingAProcessFileWritesItsWholeReport) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  // A settled child may still be charged a last clock tick of processor time:
  // the report is compared with a record that held both before and after it.
  std::vector<BYTE> record;
  std::string report;
  for (int attempt = 0; attempt < 10; ++attempt) {
    record = SettledRecord(child);
    ASSERT_FALSE(record.empty()) << "the child is not in the system's process list";
    std::string local = TemporaryFile();
    // The temporary file exists already: the host has said "overwrite".
    ASSERT_EQ(GetFile(RemoteName("sleeper.exe", child.Pid()), local, 1), 0);
    // The open files that follow the report are the subject of their own tests.
    report = test_support::WithoutOpenFiles(ReadFile(local));
    DeleteFileA(local.c_str());
    if (SameCounters(record, ReadSystemRecord(child.Pid()))) break;
  }

  FILETIME created = FieldAt<FILETIME>(record, Offsets.createTime);
  FILETIME creation, exit, kernel, user;
  ASSERT_TRUE(GetProcessTimes(child.Process(), &creation, &exit, &kernel, &user));
  EXPECT_EQ(created.dwLowDateTime, creation.dwLowDateTime);
  std::string expected =
      Line("Module", "sleeper.exe") +
      Line("Full name", ModulePathOf(child.Process())) +
      Line("File version", "5.1.2600.0") +
      Line("File description", "Sleeper test program") +
      Line("Copyright", "Copyright (C) 2026 Ravlet tests") +
      "\r\n" +
      Line("PID", Hex8(child.Pid())) +
      Line("Parent PID", Hex8(GetCurrentProcessId()) + "  (" + ModulePathOf(GetCurrentProcess()) + ")") +
      Line("Priority", Decimal(FieldAt<LONG>(record, Offsets.basePriority))) +
      Line("Threads", Decimal(FieldAt<LONG>(record, Offsets.numberOfThreads))) +
      Line("HandleCount", Decimal(FieldAt<LONG>(record, Offsets.handleCount))) +
      "\r\n\r\n" +
      Line("Created at", TimeOfDay(created, true) + "   (" + LocalDate(created) + ")") +
      Line("UserTime", TimeOfDay(FieldAt<FILETIME>(record, Offsets.userTime), false)) +
      Line("KernelTime", TimeOfDay(FieldAt<FILETIME>(record, Offsets.kernelTime), false)) +
      "\r\n" +
      Line("GDI objects", Decimal(GetGuiResources(child.Process(), GR_GDIOBJECTS))) +
      Line("USER objects", Decimal(GetGuiResources(child.Process(), GR_USEROBJECTS))) +
      "\r\n" +
      Line("Working Set:", Bytes(FieldAt<SIZE_T>(record, Offsets.workingSetSize))) +
      Line("Working Set Peak:", Bytes(FieldAt<SIZE_T>(record, Offsets.peakWorkingSetSize))) +
      Line("Virtual:", Bytes(FieldAt<SIZE_T>(record, Offsets.virtualSize))) +
      Line("Virtual Peek:", Bytes(FieldAt<SIZE_T>(record, Offsets.peakVirtualSize))) +
      Line("Page File:", Bytes(FieldAt<SIZE_T>(record, Offsets.pagefileUsage))) +
      Line("Page File Peak:", Bytes(FieldAt<SIZE_T>(record, Offsets.peakPagefileUsage))) +
      Line("Page Fault Count PerSec:", Decimal(FieldAt<LONG>(record, Offsets.pageFaultCount))) +
      Line("Quota Paged Pool:", Bytes(FieldAt<SIZE_T>(record, Offsets.quotaPagedPoolUsage))) +
      Line("Quota Paged Pool Peak:", Bytes(FieldAt<SIZE_T>(record, Offsets.quotaPeakPagedPoolUsage))) +
      Line("Quota NonPaged Pool:", Bytes(FieldAt<SIZE_T>(record, Offsets.quotaNonPagedPoolUsage))) +
      Line("Quota NonPaged PoolPeak:", Bytes(FieldAt<SIZE_T>(record, Offsets.quotaPeakNonPagedPoolUsage))) +
      "\r\n" + expected_layout::NtModuleHeader + "\r\n";

  HMODULE modules[1024];
  DWORD needed = 0;
  ASSERT_TRUE(EnumProcessModules(child.Process(), modules, sizeof(modules), &needed));
  MODULEINFO information;
  ASSERT_TRUE(GetModuleInformation(child.Process(), modules[0], &information, sizeof(information)));
  expected += expected_layout::ModuleRow("sleeper.exe", reinterpret_cast<uintptr_t>(information.lpBaseOfDll),
                                        information.SizeOfImage,
                                        reinterpret_cast<uintptr_t>(information.EntryPoint),
                                        ModulePathOf(child.Process(), modules[0])) +
              "\r\n";

  ASSERT_GE(report.size(), expected.size()) << report;
  EXPECT_EQ(report.substr(0, expected.size()), expected);
  // Then one row per further module, the module list's line break, the empty
  // last part and the line break of the copy.
  std::string rest = report.substr(expected.size());
  size_t lineBreaks = 0;
  for (size_t at = rest.find("\r\n"); at != std::string::npos; at = rest.find("\r\n", at + 2)) ++lineBreaks;
  EXPECT_EQ(lineBreaks, needed / sizeof(HMODULE) + 1) << rest;
  ASSERT_GE(rest.size(), 8u);
  EXPECT_EQ(rest.substr(rest.size() - 6), "\r\n\r\n\r\n") << rest;
  EXPECT_NE(rest.substr(rest.size() - 8), "\r\n\r\n\r\n\r\n") << "the last row is a module";
  // Every value line of the first five parts has its bar in the 34th column.
  std::istringstream lines(report.substr(0, report.find("\r\n   ModuleName")));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > 1) {
      EXPECT_EQ(line.substr(32, 3), "-| ") << line;
    }
  }
}

// Two copies of a process show the same version lines; a process of another
// file shows its own, also when that file has replaced the first at its path.
TEST_F(FileOperations, EachCopyShowsTheVersionLinesOfTheFileItsProcessRuns) {
  std::string shared = test_support::NewTemporaryFolder("ravlet-copies") + "versioned.exe";
  struct Step {
    const char* program;  // put at the shared path, or run where it was built
    bool atSharedPath;
    const char* version;
    const char* description;
    const char* copyright;
  } steps[] = {
      {"version_plain.exe", true, "5.1.2600.0", "Plain version program", "Copyright (C) 2026 Plain"},
      {"version_neutral.exe", false, "65535.0.10.7", "Neutral language program", "Neutral copyright"},
      {"version_no_copyright.exe", true, "2.0.0.1", "Program without a copyright", "N/A"},
      {"version_none.exe", true, "N/A", "N/A", "N/A"},
  };
  std::string local = TemporaryFile();
  for (const Step& step : steps) {
    if (step.atSharedPath) {
      ASSERT_TRUE(test_support::PutProgramAt(step.program, shared)) << step.program;
    }
    ChildProcess child(step.atSharedPath ? shared : step.program);
    ASSERT_TRUE(child.Started()) << step.program;
    test_support::WaitForLoadedModules(child.Process());
    test_support::ListAll(Plugin());
    std::string remote = RemoteName(step.atSharedPath ? "versioned.exe" : step.program, child.Pid());
    std::string expected = Line("Full name", ModulePathOf(child.Process())) +
                           Line("File version", step.version) + Line("File description", step.description) +
                           Line("Copyright", step.copyright);
    for (int copy = 0; copy < 2; ++copy) {
      ASSERT_EQ(GetFile(remote, local, 1), 0) << step.program;
      std::string report = ReadFile(local);
      EXPECT_NE(report.find(expected), std::string::npos) << step.program << " copy " << copy << "\n" << report;
    }
  }
  DeleteFileA(local.c_str());
  DeleteFileA(shared.c_str());
}

TEST_F(FileOperations, AProcessThatEndedIsNotFoundAndNoFileIsWrittenOrReplaced) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  std::string remote;
  for (const auto& entry : test_support::ListAll(Plugin())) {
    if (entry.name == "sleeper.exe" + test_support::PidEnding(child.Pid())) remote = "\\" + entry.name;
  }
  ASSERT_FALSE(remote.empty()) << "the child is not listed";
  TerminateProcess(child.Process(), 0);
  ASSERT_TRUE(child.HasEnded(test_support::HangMilliseconds));

  // The process is looked for before the target: 2 whatever the flags.
  std::string fresh = TemporaryFile() + ".new";
  std::string existing = TemporaryFile();
  WriteFile(existing, "the user's own 28 bytes here");
  for (int copyFlags : {0, 1, 2, 4, 5, -1}) {
    SCOPED_TRACE("copy flags " + std::to_string(copyFlags));
    FirstCalls.clear();
    EXPECT_EQ(GetFile(remote, fresh, copyFlags), 2);
    EXPECT_EQ(GetFileAttributesA(fresh.c_str()), INVALID_FILE_ATTRIBUTES) << "a file for an ended process";
    EXPECT_EQ(GetFile(remote, existing, copyFlags), 2);
    EXPECT_EQ(ReadFile(existing), "the user's own 28 bytes here");
    for (const ProgressCall& call : FirstCalls) EXPECT_NE(call.percent, 100);
  }
  DeleteFileA(existing.c_str());
}

TEST_F(FileOperations, AnExistingLocalFileIsReplacedOnlyWithTheOverwriteFlag) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  SettledRecord(child);
  std::string remote = RemoteName("sleeper.exe", child.Pid());
  std::string local = TemporaryFile();
  const std::string old(100000, 'x');
  struct Case {
    int copyFlags;
    int result;
  } cases[] = {
      {0, 1}, {2, 1}, {4, 1}, {6, 1},            // no overwrite: the host asks the user first
      {1, 0}, {3, 0}, {5, 0}, {7, 0}, {-1, 0},  // overwrite, with resume or move or both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("copy flags " + std::to_string(c.copyFlags));
    WriteFile(local, old);
    FirstCalls.clear();
    EXPECT_EQ(GetFile(remote, local, c.copyFlags), c.result);
    std::string content = ReadFile(local);
    if (c.result == 1) {
      EXPECT_TRUE(content == old) << "the existing file changed";
      ASSERT_EQ(FirstCalls.size(), 1u) << "no report is written";
    } else {
      EXPECT_EQ(content.compare(0, 35, "Module --------------------------| "), 0) << content.substr(0, 80);
      EXPECT_EQ(content.find("xxxxxxxx"), std::string::npos);
      ASSERT_NO_FATAL_FAILURE(ExpectGrowingProgress(FirstCalls));
    }
    // A move copies: the process goes on.
    EXPECT_FALSE(child.HasEnded(c.copyFlags & 4 ? 200 : 0));
  }
  // No new file is left beside the target.
  std::string folder = local.substr(0, local.find_last_of('\\') + 1);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "~ravlet*").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << found.cFileName;
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  DeleteFileA(local.c_str());
  // Without a target the flags need not allow anything.
  std::string fresh = local + ".new";
  EXPECT_EQ(GetFile(remote, fresh, 0), 0);
  EXPECT_EQ(ReadFile(fresh).compare(0, 9, "Module --"), 0);
  DeleteFileA(fresh.c_str());
}

TEST_F(FileOperations, APidThatAnotherImageHoldsNowReachesNothing) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  SettledRecord(child);
  // The listed process ended and its PID passed to the sleeper: its file
  // carries the old image's name.
  std::string remote = RemoteName("victim.exe", child.Pid());
  std::string local = TemporaryFile() + ".new";
  for (int copyFlags : {0, 1}) {
    FirstCalls.clear();
    EXPECT_EQ(GetFile(remote, local, copyFlags), 2) << copyFlags;
    EXPECT_EQ(GetFileAttributesA(local.c_str()), INVALID_FILE_ATTRIBUTES);
    for (const ProgressCall& call : FirstCalls) EXPECT_NE(call.percent, 100);
  }
  test_support::IconAnswer other = test_support::AskIcon(Plugin(), remote);
  EXPECT_EQ(other.result, 0);
  EXPECT_EQ(other.icon, nullptr);
  EXPECT_EQ(other.key, remote) << "no key for another image's icon";
  DialogCloser closer;
  char open[] = "open";
  char properties[] = "properties";
  EXPECT_EQ(Plugin().FsExecuteFile(nullptr, &remote[0], open), 1);
  EXPECT_EQ(Plugin().FsExecuteFile(nullptr, &remote[0], properties), 1);
  Sleep(300);
  EXPECT_EQ(closer.Closed(), 0) << "a window was opened";
  EXPECT_FALSE(child.HasEnded());
  // Under its own name the same PID is copied and gets its icon.
  EXPECT_EQ(GetFile(RemoteName("SLEEPER.EXE", child.Pid()), local), 0);
  DeleteFileA(local.c_str());
  EXPECT_EQ(test_support::AskIcon(Plugin(), RemoteName("sleeper.exe", child.Pid())).result, 1);
}

TEST_F(FileOperations, ACopyDuringAListingLeavesTheListingWhole) {
  std::vector<std::string> before;
  for (const auto& entry : test_support::ListAll(Plugin())) before.push_back(entry.name);
  ASSERT_GT(before.size(), 3u);
  std::string remote = test_support::SelfRemoteName();
  std::string local = TemporaryFile();
  std::vector<std::string> listed;
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  HANDLE listing = Plugin().FsFindFirst(path, &record);
  ASSERT_NE(listing, INVALID_HANDLE_VALUE);
  listed.push_back(record.cFileName);
  ASSERT_TRUE(Plugin().FsFindNext(listing, &record));
  listed.push_back(record.cFileName);
  EXPECT_EQ(GetFile(remote, local, 1), 0);
  while (Plugin().FsFindNext(listing, &record)) listed.push_back(record.cFileName);
  Plugin().FsFindClose(listing);
  DeleteFileA(local.c_str());
  std::vector<std::string> after;
  for (const auto& entry : test_support::ListAll(Plugin())) after.push_back(entry.name);
  // Every process listed before and after is in the listing that the copy interrupted.
  for (const std::string& name : before) {
    if (std::find(after.begin(), after.end(), name) == after.end()) continue;
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
  }
}

TEST_F(FileOperations, ALocalFileThatCannotBeCreatedIsAWriteError) {
  std::string remote = test_support::SelfRemoteName();
  std::string local = test_support::TestFolder() + "no such folder\\report.txt";
  EXPECT_EQ(GetFile(remote, local), 4);
  EXPECT_EQ(GetFileAttributesA(local.c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_NO_FATAL_FAILURE(ExpectGrowingProgress(FirstCalls));
  // No local name at all.
  EXPECT_EQ(Plugin().FsGetFile(&remote[0], nullptr, 0, nullptr), 4);
  // A name the host never passes: not a valid path.
  std::string invalid = std::string(300, 'a') + "\\r.txt";
  EXPECT_EQ(GetFile(remote, invalid), 4);
}

// The module walk is the long part of a report: the percentage grows with
// its rows, so a process of a dozen modules is heard several times.
TEST_F(FileOperations, ProgressGrowsFrom0To100WithTheNamesAsReceivedAndTheLatestCallback) {
  std::string local = TemporaryFile();
  std::string self = test_support::SelfRemoteName();
  char* remote = &self[0];
  std::vector<char> target(local.begin(), local.end());
  target.push_back('\0');
  EXPECT_EQ(Plugin().FsGetFile(remote, target.data(), 1, nullptr), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectGrowingProgress(FirstCalls));
  size_t between = 0;
  for (const ProgressCall& call : FirstCalls) {
    EXPECT_EQ(call.pluginNumber, 3);
    EXPECT_EQ(call.source, remote);
    EXPECT_EQ(call.target, target.data());
    if (call.percent > 0 && call.percent < 100) ++between;
  }
  EXPECT_GE(between, 3u) << "heard only at the ends";

  // A second FsInit replaces the number and the callback.
  Plugin().FsInit(11, reinterpret_cast<void*>(&RecordSecond), nullptr, nullptr);
  size_t firstCount = FirstCalls.size();
  EXPECT_EQ(Plugin().FsGetFile(remote, target.data(), 1, nullptr), 0);
  EXPECT_EQ(FirstCalls.size(), firstCount);
  ASSERT_NO_FATAL_FAILURE(ExpectGrowingProgress(SecondCalls));
  EXPECT_EQ(SecondCalls[0].pluginNumber, 11);
  DeleteFileA(local.c_str());
}

// Cancel at any point of a copy: at its start (a copy of several files that
// the user cancelled), during the module walk, or once the report is written
// but not yet in the target's place. The copy stops there: 5, nothing heard
// after, no file for a new target, an existing target's bytes kept, no new
// file left beside it; the next copy runs as ever.
TEST_F(FileOperations, ACopyThatTheHostAbortsStopsAndLeavesTheTargetAsItWas) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  SettledRecord(child);
  std::string remote = RemoteName("sleeper.exe", child.Pid());
  std::string folder = test_support::NewTemporaryFolder("abort");
  std::string existing = folder + "existing.txt";
  std::string fresh = folder + "fresh.txt";
  ASSERT_EQ(GetFile(remote, fresh), 0);
  size_t calls = FirstCalls.size();
  ASSERT_GE(calls, 4u);
  DeleteFileA(fresh.c_str());
  Plugin().FsInit(3, reinterpret_cast<void*>(&AbortAtOneCall), nullptr, nullptr);
  for (size_t abortAt : {size_t{1}, size_t{2}, calls - 1}) {
    SCOPED_TRACE("abort at call " + std::to_string(abortAt) + " of " + std::to_string(calls));
    AbortAtCall = abortAt;
    WriteFile(existing, "the user's own 28 bytes here");
    for (const std::string& target : {fresh, existing}) {
      FirstCalls.clear();
      EXPECT_EQ(GetFile(remote, target, 1), 5);
      EXPECT_EQ(FirstCalls.size(), abortAt) << "heard after the abort";
    }
    EXPECT_EQ(GetFileAttributesA(fresh.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadFile(existing), "the user's own 28 bytes here");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "~ravlet*").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << found.cFileName;
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
  }
  AbortAtCall = 1000;
  EXPECT_EQ(GetFile(remote, existing, 1), 0);
  EXPECT_EQ(ReadFile(existing).compare(0, 9, "Module --"), 0);
  EXPECT_FALSE(child.HasEnded());
  DeleteFileA(existing.c_str());
  RemoveDirectoryA(folder.c_str());
}

TEST_F(FileOperations, DeletingTerminatesTheProcessAndSaysWhetherItDid) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  test_support::ListAll(Plugin());
  // The PID may have passed to another process since the listing: a name
  // that the process with the PID would not get ends nothing.
  for (const char* image : {"notepad.exe", "sleeper.ex", "sleeper.exe.exe"}) {
    std::string other = RemoteName(image, child.Pid());
    EXPECT_EQ(Plugin().FsDeleteFile(&other[0]), FALSE) << image;
    EXPECT_FALSE(child.HasEnded()) << image;
  }
  // The name as listed ends it, in any letter case.
  std::string remote = RemoteName("SLEEPER.EXE", child.Pid());
  EXPECT_EQ(Plugin().FsDeleteFile(&remote[0]), -1);
  ASSERT_TRUE(child.HasEnded(test_support::HangMilliseconds));
  DWORD exitCode = 0;
  GetExitCodeProcess(child.Process(), &exitCode);
  EXPECT_EQ(exitCode, 0xFFFFFFFFu);
  // Gone, or no identifier at all: nothing is terminated.
  std::string missing = RemoteName("gone.exe", EndedPid());
  EXPECT_EQ(Plugin().FsDeleteFile(&missing[0]), FALSE);
  char parent[] = "\\..\\";
  EXPECT_EQ(Plugin().FsDeleteFile(parent), FALSE);
  EXPECT_EQ(Plugin().FsDeleteFile(nullptr), FALSE);
}

TEST_F(FileOperations, VerbsOtherThanOpenAndPropertiesDoNothing) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  test_support::ListAll(Plugin());
  std::string remote = RemoteName("sleeper.exe", child.Pid());
  for (const char* verb : {"Open", "OPEN", "Properties", "delete", "", "open ", "properties "}) {
    std::string copy = verb;
    EXPECT_EQ(Plugin().FsExecuteFile(nullptr, &remote[0], &copy[0]), 0) << '"' << verb << '"';
  }
  EXPECT_EQ(Plugin().FsExecuteFile(nullptr, &remote[0], nullptr), 0);
  EXPECT_FALSE(child.HasEnded());
}

TEST_F(FileOperations, PropertiesThatTheShellRefusesIsAnError) {
  DialogCloser closer;
  char verb[] = "properties";
  // No image path: the shell is given an empty file name.
  std::string missing = RemoteName("gone.exe", EndedPid());
  EXPECT_EQ(Plugin().FsExecuteFile(nullptr, &missing[0], verb), 1);
  // Wine's shell has no property sheet for executables and refuses this too.
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  SettledRecord(child);
  std::string remote = RemoteName("sleeper.exe", child.Pid());
  EXPECT_EQ(Plugin().FsExecuteFile(nullptr, &remote[0], verb), 1);
}

// The width of an icon's image.
LONG IconWidth(HICON icon) {
  ICONINFO information;
  if (!GetIconInfo(icon, &information)) return 0;
  BITMAP bitmap{};
  GetObjectA(information.hbmColor != nullptr ? information.hbmColor : information.hbmMask, sizeof(bitmap),
             &bitmap);
  if (information.hbmColor != nullptr) DeleteObject(information.hbmColor);
  DeleteObject(information.hbmMask);
  return bitmap.bmWidth;
}

TEST_F(FileOperations, IconsComeFromTheExecutableOrTheModulesResource) {
  HICON sentinel = reinterpret_cast<HICON>(0x1234);
  HICON icon = sentinel;
  char parent[] = "\\..\\";
  EXPECT_EQ(Plugin().FsExtractCustomIcon(parent, 0, &icon), 0);
  EXPECT_EQ(icon, sentinel) << "the parent-directory entry gets no icon";

  HICON shared = nullptr;  // the module's own icon, as noicon.exe gets it
  {
    ChildProcess child("noicon.exe");
    ASSERT_TRUE(child.Started());
    SettledRecord(child);
    test_support::IconAnswer answer = test_support::AskIcon(Plugin(), RemoteName("noicon.exe", child.Pid()));
    EXPECT_EQ(answer.result, 1);
    shared = answer.icon;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(IconWidth(shared), GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(lstrcmpiA(answer.key.c_str(), ModulePathOf(child.Process()).c_str()), 0) << answer.key;
  }
  {
    ChildProcess child("sleeper.exe");
    ASSERT_TRUE(child.Started());
    SettledRecord(child);
    test_support::IconAnswer answer = test_support::AskIcon(Plugin(), RemoteName("sleeper.exe", child.Pid()));
    // The module keeps the icon for every process of the program: the host must not destroy it.
    EXPECT_EQ(answer.result, 1);
    ASSERT_NE(answer.icon, nullptr);
    EXPECT_NE(answer.icon, shared);
    EXPECT_EQ(IconWidth(answer.icon), GetSystemMetrics(SM_CXSMICON)) << "the small icon";
    EXPECT_EQ(lstrcmpiA(answer.key.c_str(), ModulePathOf(child.Process()).c_str()), 0) << answer.key;
  }
  // A listed process that ended has no path: the module's icon under the file's own name.
  std::string missing = RemoteName("sleeper.exe", EndedPid());
  test_support::IconAnswer answer = test_support::AskIcon(Plugin(), missing);
  EXPECT_EQ(answer.result, 1);
  EXPECT_EQ(answer.icon, shared);
  EXPECT_EQ(answer.key, missing);
}

// A host that caches icons under the name written back extracts each
// program's icon once: two processes of one program get the same key and
// the same icon, another program its own, whether the last listing holds
// them or not, and the icon stays valid after the host has used it.
TEST_F(FileOperations, EachProgramHasOneIconUnderOneKey) {
  ChildProcess first("sleeper.exe");
  ChildProcess second("sleeper.exe");
  ChildProcess other("noicon.exe");
  ASSERT_TRUE(first.Started() && second.Started() && other.Started());
  SettledRecord(first);
  SettledRecord(second);
  SettledRecord(other);
  std::string sleeperPath = ModulePathOf(first.Process());
  for (bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "in the last listing" : "not yet listed");
    if (listed) test_support::ListAll(Plugin());
    test_support::IconAnswer one = test_support::AskIcon(Plugin(), RemoteName("sleeper.exe", first.Pid()));
    test_support::IconAnswer two = test_support::AskIcon(Plugin(), RemoteName("sleeper.exe", second.Pid()));
    test_support::IconAnswer another = test_support::AskIcon(Plugin(), RemoteName("noicon.exe", other.Pid()));
    EXPECT_EQ(lstrcmpiA(one.key.c_str(), sleeperPath.c_str()), 0) << one.key;
    EXPECT_EQ(two.key, one.key);
    EXPECT_EQ(two.icon, one.icon);
    EXPECT_EQ(lstrcmpiA(another.key.c_str(), ModulePathOf(other.Process()).c_str()), 0) << another.key;
    EXPECT_NE(another.key, one.key);
    EXPECT_EQ(IconWidth(one.icon), GetSystemMetrics(SM_CXSMICON));
  }
}

// The host asks for the small icon only when its view shows 16 px icons;
// without the flag it gets the large one. Each size has a key of its own, so
// a host that asks both keeps both, and each is extracted once: a second
// request hands out the kept icon. The module's own icon comes in both sizes.
TEST_F(FileOperations, IconsComeInTheSizeTheHostShows) {
  ChildProcess child("sleeper.exe");
  ChildProcess plain("noicon.exe");
  ASSERT_TRUE(child.Started() && plain.Started());
  SettledRecord(child);
  SettledRecord(plain);
  struct Size {
    int flags;
    int width;
  };
  for (const char* program : {"sleeper.exe", "noicon.exe"}) {
    SCOPED_TRACE(program);
    std::string remote = RemoteName(program, std::string(program) == "sleeper.exe" ? child.Pid() : plain.Pid());
    std::vector<test_support::IconAnswer> answers;
    for (Size size : {Size{test_support::SmallIconFlag | 2, GetSystemMetrics(SM_CXSMICON)},
                      Size{2, GetSystemMetrics(SM_CXICON)}}) {
      test_support::IconAnswer first = test_support::AskIcon(Plugin(), remote, size.flags);
      test_support::IconAnswer again = test_support::AskIcon(Plugin(), remote, size.flags);
      EXPECT_EQ(first.result, 1);
      EXPECT_EQ(IconWidth(first.icon), size.width) << "flags " << size.flags;
      EXPECT_EQ(again.icon, first.icon) << "extracted once";
      EXPECT_EQ(again.key, first.key);
      answers.push_back(first);
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_NE(answers[0].icon, answers[1].icon);
    EXPECT_NE(answers[0].key, answers[1].key) << "one key for both sizes";
  }
}

}  // namespace
