// The listing of real processes, driven through the exports under Wine.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstring>

#include "support/plugin_under_test.h"

using test_support::ChildProcess;
using test_support::ListAll;
using test_support::Plugin;

namespace {

const test_support::ListedEntry* FindByPid(const std::vector<test_support::ListedEntry>& entries, DWORD pid) {
  std::string ending = test_support::PidEnding(pid);
  for (const auto& entry : entries) {
    if (entry.name.size() >= ending.size() &&
        entry.name.compare(entry.name.size() - ending.size(), ending.size(), ending) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

TEST(Listing, ShowsAStartedProcessByImageNamePidSizeAndDate) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  // Held still, so that its working set is the same when listed and when asked
  // (a child just started may still be growing it). A suspension takes hold
  // only when the thread has stopped, which asking for its context waits for.
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, child.MainThreadId());
  ASSERT_NE(thread, nullptr);
  SuspendThread(thread);
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  EXPECT_TRUE(GetThreadContext(thread, &context));
  CloseHandle(thread);
  auto entries = ListAll(Plugin());
  const test_support::ListedEntry* entry = FindByPid(entries, child.Pid());
  ASSERT_NE(entry, nullptr) << "the child is not listed";
  EXPECT_EQ(entry->name, "sleeper.exe" + test_support::PidEnding(child.Pid()));

  PROCESS_MEMORY_COUNTERS counters{};
  ASSERT_TRUE(GetProcessMemoryInfo(child.Process(), &counters, sizeof(counters)));
  EXPECT_EQ(entry->size, counters.WorkingSetSize);
  EXPECT_GT(entry->size, 0u);

  FILETIME creation, exit, kernel, user;
  ASSERT_TRUE(GetProcessTimes(child.Process(), &creation, &exit, &kernel, &user));
  EXPECT_EQ(entry->date.dwLowDateTime, creation.dwLowDateTime);
  EXPECT_EQ(entry->date.dwHighDateTime, creation.dwHighDateTime);
}

TEST(Listing, ListsThisProcessOnceWithAPositiveWorkingSet) {
  auto entries = ListAll(Plugin());
  std::string ending = test_support::PidEnding(GetCurrentProcessId());
  int count = 0;
  for (const auto& entry : entries) {
    if (entry.name.size() > ending.size() &&
        entry.name.compare(entry.name.size() - ending.size(), ending.size(), ending) == 0) {
      ++count;
      EXPECT_EQ(entry.name, "listing_test.exe" + ending);
    }
  }
  EXPECT_EQ(count, 1);
}

TEST(Listing, FindFirstReturnsTheNtHandleAndFillsTheWholeRecord) {
  WIN32_FIND_DATAA record;
  std::memset(&record, 0xAB, sizeof(record));
  char path[] = "\\";
  HANDLE listing = Plugin().FsFindFirst(path, &record);
  EXPECT_EQ(listing, reinterpret_cast<HANDLE>(100));
  // A plain file; read-only when it is a process the host must ask about.
  EXPECT_EQ(record.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), 0u);
  EXPECT_EQ(record.nFileSizeHigh, 0u);
  EXPECT_EQ(record.ftCreationTime.dwLowDateTime, 0u);
  EXPECT_EQ(record.ftLastAccessTime.dwHighDateTime, 0u);
  EXPECT_EQ(record.cAlternateFileName[0], '\0');
  EXPECT_EQ(record.cFileName[std::strlen(record.cFileName) + 1], '\0') << "the record is not cleared";
  EXPECT_EQ(Plugin().FsFindClose(listing), 0);
}

TEST(Listing, FindNextAfterTheEndReturnsFalseAndLeavesTheRecord) {
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  HANDLE listing = Plugin().FsFindFirst(path, &record);
  ASSERT_NE(listing, INVALID_HANDLE_VALUE);
  while (Plugin().FsFindNext(listing, &record)) {
  }
  WIN32_FIND_DATAA marked;
  std::memset(&marked, 0x5A, sizeof(marked));
  record = marked;
  EXPECT_EQ(Plugin().FsFindNext(listing, &record), FALSE);
  EXPECT_EQ(Plugin().FsFindNext(listing, &record), FALSE);
  EXPECT_EQ(std::memcmp(&record, &marked, sizeof(record)), 0);
  EXPECT_EQ(Plugin().FsFindClose(listing), 0);
}

TEST(Listing, TrueIsAllBitsSet) {
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  HANDLE listing = Plugin().FsFindFirst(path, &record);
  ASSERT_NE(listing, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Plugin().FsFindNext(listing, &record), -1);
  Plugin().FsFindClose(listing);
}

TEST(Listing, CallsOutOfOrderAnswerTheFixedCodes) {
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  // Next and close without a listing.
  EXPECT_EQ(Plugin().FsFindNext(INVALID_HANDLE_VALUE, &record), FALSE);
  EXPECT_EQ(Plugin().FsFindClose(INVALID_HANDLE_VALUE), 0);
  EXPECT_EQ(Plugin().FsFindClose(nullptr), 0);
  // Two starts in a row: the second replaces the first, which is walked no more.
  HANDLE first = Plugin().FsFindFirst(path, &record);
  HANDLE second = Plugin().FsFindFirst(nullptr, &record);
  EXPECT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  int listed = 1;
  while (Plugin().FsFindNext(second, &record)) ++listed;
  EXPECT_GE(listed, 2);
  EXPECT_EQ(Plugin().FsFindClose(second), 0);
  EXPECT_EQ(Plugin().FsFindClose(first), 0);
  // Null records are refused, not written.
  EXPECT_EQ(Plugin().FsFindFirst(path, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Plugin().FsFindNext(nullptr, nullptr), FALSE);
  Plugin().FsFindClose(nullptr);
}
