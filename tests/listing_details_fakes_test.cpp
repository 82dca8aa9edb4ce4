// The listing's details over fake kernel lists: the tree of records whose
// parents started before or after them, and the status from the kernel's
// thread records where the system fills them.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <cstring>

#include "backend/process_layer/listing_details.h"
#include "backend/nt/system_process_list.h"
#include "platform/text_encoding.h"
#include "support/fake_process_list.h"

using test_support::FakeKernelScope;
using test_support::FakeProcess;
using test_support::FakeThread;

namespace {

// ---- A fed service manager -------------------------------------------------

struct FedService {
  const wchar_t* name;
  const wchar_t* displayName;
  DWORD pid;
};
std::vector<FedService> FedServices;
int FedLists = 0;  // how many times the service manager was opened for a list
SC_HANDLE const FedManager = reinterpret_cast<SC_HANDLE>(static_cast<ULONG_PTR>(0x5C0));

SC_HANDLE WINAPI FedOpenManager(LPCWSTR, LPCWSTR, DWORD) {
  ++FedLists;
  return FedManager;
}
BOOL WINAPI FedClose(SC_HANDLE handle) { return handle == FedManager; }
// Answers every service in one call where they fit, as the service manager does.
BOOL WINAPI FedEnumerate(SC_HANDLE, SC_ENUM_TYPE, DWORD, DWORD, LPBYTE buffer, DWORD length, LPDWORD needed,
                         LPDWORD returned, LPDWORD resume, LPCWSTR) {
  *returned = 0;
  *resume = 0;
  DWORD wanted = static_cast<DWORD>(FedServices.size() * sizeof(ENUM_SERVICE_STATUS_PROCESSW));
  if (buffer == nullptr || length < wanted) {
    *needed = wanted;
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  for (size_t index = 0; index < FedServices.size(); ++index) {
    ENUM_SERVICE_STATUS_PROCESSW entry{};
    entry.lpServiceName = const_cast<LPWSTR>(FedServices[index].name);
    entry.lpDisplayName = const_cast<LPWSTR>(FedServices[index].displayName);
    entry.ServiceStatusProcess.dwCurrentState = SERVICE_RUNNING;
    entry.ServiceStatusProcess.dwProcessId = FedServices[index].pid;
    std::memcpy(buffer + index * sizeof(entry), &entry, sizeof(entry));
  }
  *returned = static_cast<DWORD>(FedServices.size());
  *needed = 0;
  return TRUE;
}

template <typename Proc>
FARPROC AsFarProc(Proc proc) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(proc));
}

FARPROC WINAPI FedGetProcAddress(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0) {
    if (std::strcmp(name, "OpenSCManagerW") == 0) return AsFarProc(&FedOpenManager);
    if (std::strcmp(name, "CloseServiceHandle") == 0) return AsFarProc(&FedClose);
    if (std::strcmp(name, "EnumServicesStatusExW") == 0) return AsFarProc(&FedEnumerate);
  }
  return test_support::FakeKernelGetProcAddress(module, name);
}

// One listing of the fake list, walked as the listing walks its snapshot.
std::shared_ptr<listing::DetailsTable> ListDetails() {
  EXPECT_TRUE(nt::TakeSystemProcessSnapshot());
  listing::BeginDetails(0);
  for (const nt::SystemProcessInformation* record = nt::NextSystemProcess(); record != nullptr;
       record = nt::NextSystemProcess()) {
    listing::RecordDetails(*record);
  }
  std::shared_ptr<listing::DetailsTable> details = listing::EndDetails();
  nt::FreeSystemProcessSnapshot();
  return details;
}

class FakeDetails : public ::testing::Test {
 protected:
  void SetUp() override {
    listing::ForgetDetails();
    fake.Kernel().recordStride = 512;  // room for the thread records
  }
  void TearDown() override { listing::ForgetDetails(); }
  FakeProcess Process(DWORD pid, DWORD parentPid, LONGLONG createTime, std::vector<FakeThread> threads = {}) {
    FakeProcess process;
    process.pid = pid;
    process.name = L"p.exe";
    process.parentPid = parentPid;
    process.createTime = createTime;
    process.threadRecords = std::move(threads);
    return process;
  }
  FakeKernelScope fake;
};

}  // namespace

TEST_F(FakeDetails, TheStatusFollowsTheKernelsThreadStatesWhereItFillsThem) {
  struct Case {
    const char* what;
    std::vector<FakeThread> threads;
    const wchar_t* expected;
  } cases[] = {
      {"every thread waiting, suspended", {{0x100, 5, 5}, {0x104, 5, 5}}, L"Suspended"},
      {"one thread waits for something else", {{0x108, 5, 5}, {0x10C, 5, 6}}, L""},
      {"one thread running", {{0x110, 2, 0}, {0x114, 5, 5}}, L""},
      // Left 0, as Wine leaves them: the threads' suspend counts are asked,
      // and threads that do not exist cannot be suspended.
      {"states left 0", {{0x7FFFFFF0, 0, 0}}, L""},
      {"no thread records", {}, L""},
  };
  DWORD pid = 0x1000;
  for (const Case& c : cases) fake.Kernel().processes.push_back(Process(pid += 4, 0, 1, c.threads));
  std::shared_ptr<listing::DetailsTable> details = ListDetails();
  ASSERT_NE(details, nullptr);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(listing::StatusOf(*details, i), cases[i].expected) << cases[i].what;
  }
  EXPECT_EQ(listing::StatusOf(*details, std::size(cases)), L"") << "an index past the listing";
}

TEST_F(FakeDetails, TheTreeAdoptsOnlyChildrenThatStartedAfterTheirParent) {
  fake.Kernel().processes = {
      Process(0x20, 0, 100),       // a root
      Process(0x30, 0x20, 300),    // its grandchild, listed before its parent
      Process(0x24, 0x20, 200),    // its child
      Process(0x28, 0x40, 250),    // its parent's PID now held by a younger process
      Process(0x40, 0, 400),       // that younger process
  };
  fake.Kernel().processes[1].parentPid = 0x24;
  std::shared_ptr<listing::DetailsTable> details = ListDetails();
  ASSERT_NE(details, nullptr);
  const tree::ProcessTree& built = listing::TreeOfListing(*details);
  ASSERT_EQ(built.places.size(), 5u);
  std::vector<uint32_t> positions;
  for (const tree::TreePlace& place : built.places) positions.push_back(place.position);
  EXPECT_EQ(positions, (std::vector<uint32_t>{0, 2, 1, 3, 4}));
  EXPECT_EQ(tree::PrefixOf(built, 1), L"   \u2514\u2500 ");
  EXPECT_EQ(built.places[3].depth, 0u) << "no adoption by the reused PID";

  // The next listing has its own tree.
  fake.Kernel().processes.resize(1);
  std::shared_ptr<listing::DetailsTable> next = ListDetails();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(listing::TreeOfListing(*next).places.size(), 1u);
}

TEST_F(FakeDetails, EachProcessNamesItsServicesFromOneListOfTheServiceManagersAndAHostOfManyTheFirstTwo) {
  platform::SystemLoader().GetProcAddress = &FedGetProcAddress;
  fake.Kernel().processes = {Process(0, 0, 0), Process(0x20, 0, 1), Process(0x24, 0, 2), Process(0x28, 0, 3)};
  FedServices = {
      {L"Dhcp", L"DHCP Client", 0x24},       {L"Audiosrv", L"Windows Audio", 0x20},
      {L"Dnscache", L"DNS Client", 0x24},    {L"Starting", L"A service without a process yet", 0},
      {L"EventLog", L"Windows Event Log", 0x24}, {L"Gone", L"Its process is not listed", 0x30},
      {L"nsi", L"", 0x24},
  };
  FedLists = 0;
  std::shared_ptr<listing::DetailsTable> details = ListDetails();
  ASSERT_NE(details, nullptr);
  struct Case {
    size_t index;
    const wchar_t* services;
    const wchar_t* displayNames;
  } cases[] = {
      {0, L"", L""},  // the idle process has none, whatever has no process yet
      {1, L"Audiosrv", L"Windows Audio"},
      {2, L"Dhcp, Dnscache, EventLog, nsi", L"DHCP Client, DNS Client, +2 more"},
      {3, L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listing::ServicesOf(*details, c.index), c.services) << c.index;
    EXPECT_EQ(listing::ServiceDisplayNamesOf(*details, c.index), c.displayNames) << c.index;
    EXPECT_EQ(listing::AnsiServicesOf(*details, c.index), platform::Utf16ToAnsi(c.services)) << c.index;
  }
  EXPECT_EQ(FedLists, 1) << "one list for the whole listing";

  // A listing that nobody asks about services asks the service manager nothing.
  FedLists = 0;
  ASSERT_NE(ListDetails(), nullptr);
  EXPECT_EQ(FedLists, 0);
}
