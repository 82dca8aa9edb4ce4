// The details that need the process itself, against real children of both
// architectures, and the kernel's thread records and image-path record where
// only a fake kernel gives what the real system does.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <cstring>
#include <string>
#include <vector>

#include "backend/process_layer/process_details.h"
#include "backend/nt/thread_records.h"
#include "platform/entry_points.h"
#include "support/plugin_under_test.h"

using test_support::ChildProcess;

namespace {

LONGLONG CreationTimeOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(process, &created, &exited, &kernel, &user);
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
}

std::vector<DWORD> ThreadsOf(DWORD pid) {
  std::vector<DWORD> threads;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == pid) threads.push_back(entry.th32ThreadID);
  }
  CloseHandle(snapshot);
  return threads;
}

std::wstring OwnUser() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  BYTE buffer[512];
  DWORD length = 0;
  std::wstring user;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &length)) {
    WCHAR name[256], domain[256];
    DWORD nameLength = 256, domainLength = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, name, &nameLength, domain,
                          &domainLength, &use)) {
      user = std::wstring(domain) + L"\\" + name;
    }
  }
  CloseHandle(token);
  return user;
}

}  // namespace

TEST(SharedProcessOpen, OpensAProcessOnceAndOnlyWithItsListedCreationTime) {
  ChildProcess first("sleeper.exe", "60000");
  ChildProcess second("sleeper.exe", "60000");
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(second.Started());
  LONGLONG created = CreationTimeOf(first.Process());
  details::SharedProcessOpen open;
  EXPECT_EQ(open.Process(first.Pid(), created + 1), nullptr) << "the PID passed to another process";
  HANDLE held = open.Process(first.Pid(), created);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(open.Process(first.Pid(), created), held) << "one open serves every detail";
  EXPECT_NE(open.Token(first.Pid(), created), nullptr);
  EXPECT_EQ(GetProcessId(held), first.Pid());
  HANDLE next = open.Process(second.Pid(), CreationTimeOf(second.Process()));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(GetProcessId(next), second.Pid()) << "the next process replaces the held one";
  open.Release();
}

TEST(ProcessDetails, GiveTheUserIntegrityAndPathOfAChild) {
  ChildProcess child("sleeper.exe", "60000");
  ASSERT_TRUE(child.Started());
  details::SharedProcessOpen open;
  LONGLONG created = CreationTimeOf(child.Process());
  details::UserNames users;
  const std::wstring& user = users.UserOf(open.Token(child.Pid(), created));
  EXPECT_EQ(user, OwnUser());
  EXPECT_EQ(&users.UserOf(open.Token(child.Pid(), created)), &user) << "a SID is looked up once";

  // The child runs with this test's token.
  HANDLE own = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own));
  std::wstring expected = details::IntegrityOf(own);
  CloseHandle(own);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(details::IntegrityOf(open.Token(child.Pid(), created)), expected);

  char fullPath[MAX_PATH];
  GetFullPathNameA(test_support::TestProgramPath("sleeper.exe").c_str(), MAX_PATH, fullPath, nullptr);
  std::wstring path = details::ImagePathOf(open.Process(child.Pid(), created));
  std::string narrow(path.begin(), path.end());
  EXPECT_EQ(lstrcmpiA(narrow.c_str(), fullPath), 0) << narrow;
}

TEST(ProcessDetails, IntegrityTextsFollowTheLevelsAndElevation) {
  struct Case {
    DWORD rid;
    bool elevated;
    const wchar_t* expected;
  } cases[] = {
      {0x0000, false, L"Untrusted"}, {0x0FFF, false, L"Untrusted"}, {0x1000, false, L"Low"},
      {0x2000, false, L"Medium"},    {0x2100, false, L"Medium"},    {0x3000, true, L"High (elevated)"},
      {0x3000, false, L"High"},      {0x4000, false, L"System"},    {0x5000, true, L"System (elevated)"},
  };
  for (const Case& c : cases) EXPECT_EQ(details::IntegrityText(c.rid, c.elevated), c.expected) << c.rid;
}

TEST(ProcessDetails, TellTheArchitectureOfChildrenOfBothBuilds) {
  ChildProcess own("sleeper.exe", "60000");
  ASSERT_TRUE(own.Started());
  EXPECT_EQ(details::ArchitectureOf(own.Process()), sizeof(void*) == 8 ? L"x64" : L"x86");
  std::string other = test_support::OtherBuildProgramPath("sleeper.exe");
  if (GetFileAttributesA(other.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "the other build is not built";
  char fullPath[MAX_PATH];
  GetFullPathNameA(other.c_str(), MAX_PATH, fullPath, nullptr);
  ChildProcess twin(fullPath, "60000");
  ASSERT_TRUE(twin.Started());
  EXPECT_EQ(details::ArchitectureOf(twin.Process()), sizeof(void*) == 8 ? L"x86" : L"x64");
  EXPECT_EQ(details::ArchitectureOf(nullptr), L"");
}

TEST(ThreadSuspension, CountsTellAProcessWhoseThreadsAreAllSuspended) {
  ChildProcess running("sleeper.exe", "60000");
  ASSERT_TRUE(running.Started());
  std::vector<DWORD> threads = ThreadsOf(running.Pid());
  ASSERT_FALSE(threads.empty());
  // Kept handles, as a listing keeps them from one refresh to the next.
  nt::HeldThreads held;
  auto allSuspended = [&held, &running](const DWORD* ids, size_t count) {
    return held.AllSuspended(running.Pid(), 0, ids, count);
  };
  EXPECT_FALSE(allSuspended(threads.data(), threads.size()));
  std::vector<HANDLE> suspended;
  for (DWORD id : threads) {
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, id);
    ASSERT_NE(thread, nullptr);
    SuspendThread(thread);
    suspended.push_back(thread);
  }
  EXPECT_TRUE(allSuspended(threads.data(), threads.size()));
  ResumeThread(suspended.back());
  EXPECT_FALSE(allSuspended(threads.data(), threads.size())) << "one thread runs again";
  for (HANDLE thread : suspended) CloseHandle(thread);
  DWORD none = 0xFFFFFFF0u;
  EXPECT_FALSE(allSuspended(&none, 1)) << "a thread that cannot be asked";
  EXPECT_FALSE(allSuspended(nullptr, 0));
}

TEST(ThreadSuspension, TheKernelsRecordsDecideWhereTheSystemFillsThem) {
  struct Thread {
    ULONG state;
    ULONG reason;
  };
  struct Case {
    const char* what;
    std::vector<Thread> threads;
    size_t missingBytes;
    nt::KernelSuspension expected;
  } cases[] = {
      {"every thread waiting, suspended", {{5, 5}, {5, 5}}, 0, nt::KernelSuspension::Suspended},
      {"one thread ready", {{5, 5}, {1, 0}}, 0, nt::KernelSuspension::NotSuspended},
      {"waiting for another reason", {{5, 5}, {5, 6}}, 0, nt::KernelSuspension::NotSuspended},
      {"states left 0", {{0, 0}, {0, 0}}, 0, nt::KernelSuspension::NotFilled},
      {"records that do not fit the block", {{5, 5}, {5, 5}}, 1, nt::KernelSuspension::NotFilled},
      {"no threads", {}, 0, nt::KernelSuspension::NotSuspended},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> block(sizeof(nt::SystemProcessInformation) + c.threads.size() * sizeof(nt::SystemThreadInformation));
    auto record = reinterpret_cast<nt::SystemProcessInformation*>(block.data());
    record->NumberOfThreads = static_cast<ULONG>(c.threads.size());
    for (size_t i = 0; i < c.threads.size(); ++i) {
      nt::SystemThreadInformation thread{};
      thread.UniqueThread = 100 + i;
      thread.ThreadState = c.threads[i].state;
      thread.WaitReason = c.threads[i].reason;
      std::memcpy(block.data() + sizeof(nt::SystemProcessInformation) + i * sizeof(thread), &thread, sizeof(thread));
    }
    std::vector<DWORD> ids;
    EXPECT_EQ(nt::ReadThreadRecords(*record, block.size() - c.missingBytes, ids), c.expected) << c.what;
    if (c.missingBytes == 0 && !c.threads.empty()) {
      EXPECT_EQ(ids, (std::vector<DWORD>{100, 101})) << c.what;
    }
  }
}

namespace {

// A kernel that answers information class 88 with a path of its choice.
std::wstring FakeImagePath;
LONG WINAPI FakeQuerySystemInformation(ULONG informationClass, PVOID buffer, ULONG length, PULONG) {
  if (informationClass != 88 || length < sizeof(ULONG_PTR) + 2 * sizeof(USHORT)) return static_cast<LONG>(0xC0000003);
  struct Record {
    ULONG_PTR ProcessId;
    USHORT Length;
    USHORT MaximumLength;
    WCHAR* Buffer;
  };
  auto record = static_cast<Record*>(buffer);
  USHORT bytes = static_cast<USHORT>(FakeImagePath.size() * sizeof(WCHAR));
  if (bytes > record->MaximumLength) return static_cast<LONG>(0xC0000004);
  std::memcpy(record->Buffer, FakeImagePath.data(), bytes);
  record->Length = bytes;
  return 0;
}
FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 && std::strcmp(name, "ZwQuerySystemInformation") == 0) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeQuerySystemInformation));
  }
  return ::GetProcAddress(module, name);
}

}  // namespace

TEST(ImagePathById, TurnsTheKernelsPathIntoTheDosFormWithoutOpeningTheProcess) {
  WCHAR device[MAX_PATH];
  ASSERT_NE(QueryDosDeviceW(L"C:", device, MAX_PATH), 0u);
  platform::SystemLoader().GetProcAddress = &FakeGetProcAddress;
  struct Case {
    std::wstring kernelPath;
    std::wstring expected;
  } cases[] = {
      {std::wstring(device) + L"\\tools\\\u65E5\u672C.exe", L"C:\\tools\\\u65E5\u672C.exe"},
      {L"\\??\\D:\\dir\\file.exe", L"D:\\dir\\file.exe"},
      {L"\\Device\\NoSuchVolume9\\file.exe", L""},
      {std::wstring(device) + L"x\\file.exe", L""},
  };
  for (const Case& c : cases) {
    FakeImagePath = c.kernelPath;
    EXPECT_EQ(details::ImagePathById(0xFFFFFFF0u), c.expected);
  }
  platform::UseRealSystemLoader();
}
