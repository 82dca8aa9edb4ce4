// One enumeration of the service manager, through the platform layer's
// entry points so that tests can feed what a system runs.
#include "backend/process_layer/running_services.h"

#include <memory>
#include <mutex>

#include "platform/entry_points.h"
#include "platform/handles.h"

namespace services {
namespace {

constexpr DWORD EnumerateAccess = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE;
constexpr SC_ENUM_TYPE ProcessInformationLevel = SC_ENUM_PROCESS_INFO;
// A service that stopped or started between the two calls changes the size
// asked for: a few more tries, then nothing.
constexpr int Attempts = 4;
// Room for a few more services than the size asked for.
constexpr DWORD SlackBytes = 4096;

std::mutex KeptMutex;
std::shared_ptr<const KeptServiceList> Kept;
LONGLONG KeptAtSteady = 0;  // platform::SteadyNow when it was taken

LONGLONG UtcNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return static_cast<LONGLONG>(static_cast<ULONGLONG>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
}

}  // namespace

std::vector<RunningService> ListRunningServices() {
  std::vector<RunningService> running;
  platform::ServiceManagerFunctions calls = platform::ServiceManager();
  if (calls.OpenSCManagerW == nullptr || calls.EnumServicesStatusExW == nullptr ||
      calls.CloseServiceHandle == nullptr) {
    return running;
  }
  SC_HANDLE manager = calls.OpenSCManagerW(nullptr, nullptr, EnumerateAccess);
  if (manager == nullptr) return running;
  platform::ScopeExit closeManager([&] { calls.CloseServiceHandle(manager); });
  DWORD needed = 0;
  DWORD count = 0;
  DWORD resume = 0;
  calls.EnumServicesStatusExW(manager, ProcessInformationLevel, SERVICE_WIN32, SERVICE_ACTIVE, nullptr, 0, &needed,
                              &count, &resume, nullptr);
  DWORD length = 0;
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    // A refused call says how many bytes the services it left out still need.
    length += needed + SlackBytes;
    // ENUM_SERVICE_STATUS_PROCESSW records come first, their texts after them.
    std::unique_ptr<ENUM_SERVICE_STATUS_PROCESSW[]> records(
        new ENUM_SERVICE_STATUS_PROCESSW[length / sizeof(ENUM_SERVICE_STATUS_PROCESSW) + 1]);
    resume = 0;
    count = 0;
    if (!calls.EnumServicesStatusExW(manager, ProcessInformationLevel, SERVICE_WIN32, SERVICE_ACTIVE,
                                     reinterpret_cast<LPBYTE>(records.get()), length, &needed, &count, &resume,
                                     nullptr)) {
      if (GetLastError() == ERROR_MORE_DATA) continue;
      return running;
    }
    running.reserve(count);
    for (DWORD index = 0; index < count; ++index) {
      const ENUM_SERVICE_STATUS_PROCESSW& record = records[index];
      running.push_back(RunningService{record.lpServiceName != nullptr ? record.lpServiceName : L"",
                                       record.lpDisplayName != nullptr ? record.lpDisplayName : L"",
                                       record.ServiceStatusProcess.dwProcessId});
    }
    return running;
  }
  return running;
}

std::shared_ptr<const KeptServiceList> RecentRunningServices(LONGLONG createdAfter) {
  constexpr LONGLONG KeptUnits = static_cast<LONGLONG>(KeptListMilliseconds) * 10000;
  {
    std::lock_guard<std::mutex> lock(KeptMutex);
    if (Kept != nullptr && platform::SteadyNow() - KeptAtSteady < KeptUnits && Kept->takenAt > createdAfter) {
      return Kept;
    }
  }
  // Asked without the lock: another thread's listing need not wait for this one's.
  auto taken = std::make_shared<KeptServiceList>();
  taken->takenAt = UtcNow();
  LONGLONG steady = platform::SteadyNow();
  taken->services = ListRunningServices();
  std::lock_guard<std::mutex> lock(KeptMutex);
  Kept = taken;
  KeptAtSteady = steady;
  return taken;
}

void ForgetRunningServices() {
  std::lock_guard<std::mutex> lock(KeptMutex);
  Kept.reset();
}

}  // namespace services
