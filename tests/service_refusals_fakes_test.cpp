// The service commands' refusals over a fed service manager, for what a test
// cannot make for real: a service that runs in the process hosting the module.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_interface/host_interface.h"
#include "platform/entry_points.h"
#include "support/plugin_under_test.h"

namespace {

// ---- A service manager with one running service, in this very process ---------

constexpr wchar_t FedName[] = L"FedHosted";
// The name a user sees. It differs from the key name, so a command that gives it must go through
// FedKeyName before the service can be opened.
constexpr wchar_t FedDisplayName[] = L"Fed hosted service";
// Made-up values that are not null, so that opening counts as success. The fed functions ignore
// the handles they get; a real service function must not be given them.
SC_HANDLE const FedManager = reinterpret_cast<SC_HANDLE>(static_cast<ULONG_PTR>(0x5C0));
SC_HANDLE const FedService = reinterpret_cast<SC_HANDLE>(static_cast<ULONG_PTR>(0x5C4));
// Counts calls of FedControl, whatever control is sent; the refusals must leave it at 0.
int StopsAsked = 0;

// Grants whatever access is asked for, so a refusal cannot stem from missing rights.
SC_HANDLE WINAPI FedOpenManager(LPCWSTR, LPCWSTR, DWORD) { return FedManager; }
// Knows the service by its key name only, in any letter case. The display name fails with the
// error for an unknown service, as in Windows.
SC_HANDLE WINAPI FedOpenService(SC_HANDLE, LPCWSTR name, DWORD) {
  if (name != nullptr && _wcsicmp(name, FedName) == 0) return FedService;
  SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
  return nullptr;
}
BOOL WINAPI FedClose(SC_HANDLE) { return TRUE; }
// The length comes in as the buffer's size in characters and goes out as the name's length without
// its null. "FedHosted" has 9 characters, so a size of 9 is refused and 10 is enough.
BOOL WINAPI FedKeyName(SC_HANDLE, LPCWSTR display, LPWSTR key, LPDWORD length) {
  if (display == nullptr || _wcsicmp(display, FedDisplayName) != 0 || *length <= wcslen(FedName)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return FALSE;
  }
  wcscpy(key, FedName);
  *length = static_cast<DWORD>(wcslen(FedName));
  return TRUE;
}
BOOL WINAPI FedConfig(SC_HANDLE, LPQUERY_SERVICE_CONFIGW config, DWORD length, LPDWORD needed) {
  *needed = sizeof(QUERY_SERVICE_CONFIGW);
  // Callers may ask for the size first with a null buffer, then call again with enough room.
  if (config == nullptr || length < sizeof(QUERY_SERVICE_CONFIGW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  *config = QUERY_SERVICE_CONFIGW{};
  // Points at the constant itself and not into the caller's buffer, which is why the bare
  // structure is all the room needed.
  config->lpDisplayName = const_cast<LPWSTR>(FedDisplayName);
  return TRUE;
}
// Both the query and the enumeration take their status from here, so they cannot disagree about
// the service.
SERVICE_STATUS_PROCESS FedStatus() {
  SERVICE_STATUS_PROCESS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = SERVICE_RUNNING;
  // The service accepts a stop, so the only ground for refusing is the process it runs in.
  status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
  // The heart of the test: the service appears to run in the process that has the module loaded.
  status.dwProcessId = GetCurrentProcessId();
  return status;
}
BOOL WINAPI FedQueryStatus(SC_HANDLE, SC_STATUS_TYPE, LPBYTE buffer, DWORD length, LPDWORD needed) {
  *needed = sizeof(SERVICE_STATUS_PROCESS);
  if (length < sizeof(SERVICE_STATUS_PROCESS)) return FALSE;
  SERVICE_STATUS_PROCESS status = FedStatus();
  std::memcpy(buffer, &status, sizeof(status));
  return TRUE;
}
BOOL WINAPI FedEnumerate(SC_HANDLE, SC_ENUM_TYPE, DWORD, DWORD, LPBYTE buffer, DWORD length, LPDWORD needed,
                         LPDWORD returned, LPDWORD resume, LPCWSTR) {
  *returned = 0;
  *resume = 0;
  // Too little room gives the size needed and ERROR_MORE_DATA, which tells the caller to come back
  // with a larger buffer.
  if (buffer == nullptr || length < sizeof(ENUM_SERVICE_STATUS_PROCESSW)) {
    *needed = sizeof(ENUM_SERVICE_STATUS_PROCESSW);
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  ENUM_SERVICE_STATUS_PROCESSW entry{};
  entry.lpServiceName = const_cast<LPWSTR>(FedName);
  entry.lpDisplayName = const_cast<LPWSTR>(FedDisplayName);
  entry.ServiceStatusProcess = FedStatus();
  std::memcpy(buffer, &entry, sizeof(entry));
  *returned = 1;
  return TRUE;
}
// Changes nothing and reports success, so a stop that slips through shows in the count.
BOOL WINAPI FedControl(SC_HANDLE, DWORD, LPSERVICE_STATUS) {
  ++StopsAsked;
  return TRUE;
}

// Brings functions of different signatures to the one type the table holds; going through void*
// avoids warnings about casts between unlike function types.
template <typename Proc>
FARPROC AsFarProc(Proc proc) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(proc));
}

FARPROC WINAPI FedGetProcAddress(HMODULE module, LPCSTR name) {
  // GetProcAddress also takes an ordinal in place of a name, with a high word of 0. That is no
  // string, and comparing it would read an invalid address.
  if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0) {
    struct Entry {
      const char* name;
      FARPROC proc;
    } const entries[] = {
        {"OpenSCManagerW", AsFarProc(&FedOpenManager)},   {"OpenServiceW", AsFarProc(&FedOpenService)},
        {"CloseServiceHandle", AsFarProc(&FedClose)},     {"GetServiceKeyNameW", AsFarProc(&FedKeyName)},
        {"QueryServiceConfigW", AsFarProc(&FedConfig)},   {"QueryServiceStatusEx", AsFarProc(&FedQueryStatus)},
        {"EnumServicesStatusExW", AsFarProc(&FedEnumerate)}, {"ControlService", AsFarProc(&FedControl)},
    };
    for (const Entry& entry : entries) {
      if (std::strcmp(name, entry.name) == 0) return entry.proc;
    }
  }
  // Everything not in the table still comes from the system, so the rest of the module works as
  // usual.
  return ::GetProcAddress(module, name);
}

// ---- The host's request callback -----------------------------------------------

constexpr int QuestionYesNo = 9;
std::vector<std::pair<int, std::string>> Requests;

// Answering yes means that a question asked by mistake would lead on to a stop, not hide it.
BOOL WINAPI RecordRequest(int, int type, char*, char* text, char*, int) {
  Requests.emplace_back(type, text != nullptr ? text : "");
  return TRUE;  // yes to any question
}

// Runs one line as typed in the host. Clearing first leaves only this line's messages in Requests.
int Type(const std::string& line) {
  Requests.clear();
  std::string verb = "quote " + line;
  char directory[] = "\\";
  return FsExecuteFile(nullptr, directory, verb.data());
}

class FedServiceRefusals : public ::testing::Test {
 protected:
  void SetUp() override {
    FsInit(3, nullptr, nullptr, &RecordRequest);
    // The lookup is replaced first and the bindings are forgotten after it, the same pair of steps
    // the test repeats after its listing.
    platform::SystemLoader().GetProcAddress = &FedGetProcAddress;
    platform::ForgetBindings();
    StopsAsked = 0;
  }
  // The loader outlives the fixture, so the real one must be put back for the tests that follow.
  void TearDown() override {
    platform::UseRealSystemLoader();
    FsInit(3, nullptr, nullptr, nullptr);
  }
};

}  // namespace

TEST_F(FedServiceRefusals, AServiceInTheProcessThatHostsTheModuleIsNeitherStoppedNorRestartedNorAskedAbout) {
  std::vector<test_support::ListedEntry> entries;
  {
    // The listing with the real system: its own process under its own name.
    platform::UseRealSystemLoader();
    WIN32_FIND_DATAA record;
    char path[] = "\\";
    HANDLE listing = FsFindFirst(path, &record);
    if (listing != INVALID_HANDLE_VALUE) {
      // FsFindFirst has already filled the record, so its name is stored before the next one is
      // fetched.
      do entries.push_back({record.cFileName, 0, {}});
      while (FsFindNext(listing, &record));
    }
    FsFindClose(listing);
    platform::SystemLoader().GetProcAddress = &FedGetProcAddress;
    platform::ForgetBindings();
  }
  std::string ownName;
  std::string ending = test_support::PidEnding(GetCurrentProcessId());
  for (const test_support::ListedEntry& entry : entries) {
    // The name must be longer than the PID ending, so that something stands before it.
    if (entry.name.size() > ending.size() && entry.name.substr(entry.name.size() - ending.size()) == ending) {
      ownName = entry.name;
    }
  }
  ASSERT_FALSE(ownName.empty());
  const std::string refusal = "refused: it runs in the process that hosts the task manager";
  // The same service reached in three ways: by key name, by display name in other letter case, and
  // by the listed name of its process. Each message must begin with the target as typed.
  struct Case {
    std::string line;
    std::string failure;
  } cases[] = {
      {"service stop FedHosted", "FedHosted: " + refusal},
      {"service restart \"fed hosted service\"", "fed hosted service: " + refusal},
      {"service stop " + ownName, ownName + ": FedHosted (Fed hosted service): " + refusal},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Type(c.line), 0) << c.line;
    // Must hold before Requests[0] is read below.
    ASSERT_EQ(Requests.size(), 1u) << c.line << ": one message, no question";
    EXPECT_NE(Requests[0].first, QuestionYesNo) << c.line;
    EXPECT_NE(test_support::Flat(Requests[0].second).find(c.failure), std::string::npos)
        << c.line << "\n" << Requests[0].second;
  }
  // Checked after all three lines: none of them sent a control to the service.
  EXPECT_EQ(StopsAsked, 0);
}
