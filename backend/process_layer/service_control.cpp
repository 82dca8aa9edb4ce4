// The service manager's calls of the service commands, through the platform
// layer's entry points; every handle is owned by a platform::ServiceHandle.
#include "backend/process_layer/service_control.h"

#include <memory>
#include <unordered_map>

#include "backend/process_layer/running_services.h"
#include "platform/entry_points.h"
#include "platform/handles.h"

namespace services {
namespace {

constexpr DWORD ManagerAccess = SC_MANAGER_CONNECT;
constexpr DWORD QueryAccess = SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG;
// How often a wait asks the service manager for the state.
constexpr DWORD PollMilliseconds = 50;

DWORD LastErrorOr(DWORD fallback) {
  DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : fallback;
}

platform::ServiceHandle OpenManager(DWORD& error) {
  platform::ServiceManagerFunctions calls = platform::ServiceManager();
  if (calls.OpenSCManagerW == nullptr) {
    error = ERROR_CALL_NOT_IMPLEMENTED;
    return platform::ServiceHandle();
  }
  platform::ServiceHandle manager(calls.OpenSCManagerW(nullptr, nullptr, ManagerAccess));
  error = manager ? ERROR_SUCCESS : LastErrorOr(ERROR_ACCESS_DENIED);
  return manager;
}

platform::ServiceHandle OpenService(SC_HANDLE manager, const std::wstring& name, DWORD access, DWORD& error) {
  platform::ServiceManagerFunctions calls = platform::ServiceManager();
  if (calls.OpenServiceW == nullptr) {
    error = ERROR_CALL_NOT_IMPLEMENTED;
    return platform::ServiceHandle();
  }
  platform::ServiceHandle service(calls.OpenServiceW(manager, name.c_str(), access));
  error = service ? ERROR_SUCCESS : LastErrorOr(ERROR_SERVICE_DOES_NOT_EXIST);
  return service;
}

// The service's configuration, in a buffer of the size it asks for; null when it cannot be read.
std::unique_ptr<BYTE[]> ReadConfiguration(SC_HANDLE service) {
  platform::ServiceManagerFunctions calls = platform::ServiceManager();
  if (calls.QueryServiceConfigW == nullptr) return nullptr;
  DWORD needed = 0;
  calls.QueryServiceConfigW(service, nullptr, 0, &needed);
  if (needed < sizeof(QUERY_SERVICE_CONFIGW) || needed > 8 * 1024 * 1024) return nullptr;
  auto buffer = std::make_unique<BYTE[]>(needed);
  if (!calls.QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.get()), needed, &needed)) {
    return nullptr;
  }
  return buffer;
}

bool QueryStatus(SC_HANDLE service, ServiceState& state, DWORD& error) {
  platform::ServiceManagerFunctions calls = platform::ServiceManager();
  if (calls.QueryServiceStatusEx == nullptr) {
    error = ERROR_CALL_NOT_IMPLEMENTED;
    return false;
  }
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!calls.QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                                  &needed)) {
    error = LastErrorOr(ERROR_INVALID_HANDLE);
    return false;
  }
  state.state = status.dwCurrentState;
  state.pid = status.dwProcessId;
  state.controlsAccepted = status.dwControlsAccepted;
  state.exitCode = status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR ? status.dwServiceSpecificExitCode
                                                                          : status.dwWin32ExitCode;
  error = ERROR_SUCCESS;
  return true;
}

// The short name the service manager gives a display name; empty when it knows none.
std::wstring KeyNameOf(SC_HANDLE manager, std::wstring_view displayName) {
  platform::ServiceManagerFunctions calls = platform::ServiceManager();
  if (calls.GetServiceKeyNameW == nullptr) return std::wstring();
  std::wstring display(displayName);
  WCHAR key[257];
  DWORD length = static_cast<DWORD>(std::size(key));
  if (!calls.GetServiceKeyNameW(manager, display.c_str(), key, &length)) return std::wstring();
  return std::wstring(key, wcsnlen(key, std::size(key) - 1));
}

// A name as a key that ignores case, as the service manager compares names.
std::wstring NameKey(std::wstring_view name) {
  std::wstring key(name);
  if (!key.empty()) CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

const QUERY_SERVICE_CONFIGW* ConfigurationIn(const std::unique_ptr<BYTE[]>& buffer) {
  return reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.get());
}

// The services a service depends on by name, from its configuration; where
// that names none, from the service manager's own record of it, the
// DependOnService value of its key (some systems leave the configuration's
// list empty). A group's name, after its marker, is left out: any one
// service of a group meets that need, so stopping one stops none of those.
std::vector<std::wstring> DependenciesOf(SC_HANDLE service, const std::wstring& name) {
  std::vector<std::wstring> dependencies;
  auto add = [&](const WCHAR* list, const WCHAR* end) {
    for (const WCHAR* entry = list; entry < end && *entry != L'\0'; entry += wcsnlen(entry, end - entry) + 1) {
      if (*entry != SC_GROUP_IDENTIFIERW) dependencies.emplace_back(entry, wcsnlen(entry, end - entry));
    }
  };
  std::unique_ptr<BYTE[]> configuration = ReadConfiguration(service);
  const QUERY_SERVICE_CONFIGW* config = ConfigurationIn(configuration);
  if (config != nullptr && config->lpDependencies != nullptr) {
    const WCHAR* list = config->lpDependencies;
    add(list, list + 32768);
  }
  if (!dependencies.empty()) return dependencies;
  platform::RegistryKey key;
  HKEY opened = nullptr;
  std::wstring path = L"SYSTEM\\CurrentControlSet\\Services\\" + name;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) {
    return dependencies;
  }
  key.Reset(opened);
  DWORD type = 0;
  DWORD length = 0;
  if (RegQueryValueExW(key.Get(), L"DependOnService", nullptr, &type, nullptr, &length) != ERROR_SUCCESS ||
      type != REG_MULTI_SZ || length == 0 || length > 65536) {
    return dependencies;
  }
  std::vector<WCHAR> list(length / sizeof(WCHAR) + 2, L'\0');
  if (RegQueryValueExW(key.Get(), L"DependOnService", nullptr, &type, reinterpret_cast<BYTE*>(list.data()),
                       &length) == ERROR_SUCCESS) {
    add(list.data(), list.data() + list.size());
  }
  return dependencies;
}

}  // namespace

ServiceState FindService(std::wstring_view name, DWORD& error) {
  ServiceState found;
  platform::ServiceHandle manager = OpenManager(error);
  if (!manager) return found;
  std::wstring typed(name);
  platform::ServiceHandle service = OpenService(manager.Get(), typed, QueryAccess, error);
  // Not a short name: perhaps a display name.
  if (!service && error == ERROR_SERVICE_DOES_NOT_EXIST) {
    std::wstring key = KeyNameOf(manager.Get(), name);
    if (!key.empty()) service = OpenService(manager.Get(), key, QueryAccess, error);
  }
  if (!service) return found;
  std::unique_ptr<BYTE[]> configuration = ReadConfiguration(service.Get());
  const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(configuration.get());
  found.displayName = config != nullptr && config->lpDisplayName != nullptr ? config->lpDisplayName : L"";
  // The service manager's own spelling of the short name.
  found.name = found.displayName.empty() ? std::wstring() : KeyNameOf(manager.Get(), found.displayName);
  if (found.name.empty()) found.name = typed;
  if (!QueryStatus(service.Get(), found, error)) return ServiceState{};
  return found;
}

bool QueryService(const std::wstring& name, ServiceState& service, DWORD& error) {
  platform::ServiceHandle manager = OpenManager(error);
  if (!manager) return false;
  platform::ServiceHandle handle = OpenService(manager.Get(), name, SERVICE_QUERY_STATUS, error);
  return handle && QueryStatus(handle.Get(), service, error);
}

std::vector<ServiceState> RunningDependents(const std::wstring& name) {
  std::vector<ServiceState> ordered;
  DWORD error = ERROR_SUCCESS;
  platform::ServiceHandle manager = OpenManager(error);
  if (!manager) return ordered;
  // Each running service's dependencies, read once.
  std::vector<RunningService> running = ListRunningServices();
  std::unordered_map<std::wstring, std::vector<size_t>> dependentsOf;
  for (size_t index = 0; index < running.size(); ++index) {
    platform::ServiceHandle handle = OpenService(manager.Get(), running[index].name, SERVICE_QUERY_CONFIG, error);
    if (!handle) continue;
    for (const std::wstring& dependency : DependenciesOf(handle.Get(), running[index].name)) {
      dependentsOf[NameKey(dependency)].push_back(index);
    }
  }
  // Depth first from the service: a dependent's own dependents come before it.
  std::vector<bool> visited(running.size(), false);
  std::vector<size_t> order;
  auto visit = [&](auto& self, const std::wstring& key) -> void {
    auto at = dependentsOf.find(key);
    if (at == dependentsOf.end()) return;
    for (size_t index : at->second) {
      if (visited[index]) continue;
      visited[index] = true;
      self(self, NameKey(running[index].name));
      order.push_back(index);
    }
  };
  visit(visit, NameKey(name));
  for (size_t index : order) {
    const RunningService& service = running[index];
    // The service itself, in a circle of dependencies that the system would refuse.
    if (platform::SameNameIgnoringCase(service.name, name)) continue;
    ServiceState state;
    state.name = service.name;
    state.displayName = service.displayName;
    state.pid = service.pid;
    platform::ServiceHandle handle = OpenService(manager.Get(), service.name, SERVICE_QUERY_STATUS, error);
    if (handle) QueryStatus(handle.Get(), state, error);
    ordered.push_back(std::move(state));
  }
  return ordered;
}

DWORD RequestStart(const std::wstring& name) {
  DWORD error = ERROR_SUCCESS;
  platform::ServiceHandle manager = OpenManager(error);
  if (!manager) return error;
  platform::ServiceHandle service =
      OpenService(manager.Get(), name, SERVICE_START | SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG, error);
  if (!service) return error;
  platform::ServiceManagerFunctions calls = platform::ServiceManager();
  if (calls.StartServiceW == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
  if (calls.StartServiceW(service.Get(), 0, nullptr)) return ERROR_SUCCESS;
  DWORD refused = GetLastError();
  if (refused != ERROR_SUCCESS) return refused;
  // Some service managers refuse a disabled service without saying why.
  std::unique_ptr<BYTE[]> configuration = ReadConfiguration(service.Get());
  const QUERY_SERVICE_CONFIGW* config = ConfigurationIn(configuration);
  return config != nullptr && config->dwStartType == SERVICE_DISABLED ? ERROR_SERVICE_DISABLED
                                                                       : ERROR_SERVICE_REQUEST_TIMEOUT;
}

DWORD RequestStop(const std::wstring& name) {
  DWORD error = ERROR_SUCCESS;
  platform::ServiceHandle manager = OpenManager(error);
  if (!manager) return error;
  platform::ServiceHandle service = OpenService(manager.Get(), name, SERVICE_STOP | SERVICE_QUERY_STATUS, error);
  if (!service) return error;
  platform::ServiceManagerFunctions calls = platform::ServiceManager();
  if (calls.ControlService == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
  SERVICE_STATUS status{};
  if (calls.ControlService(service.Get(), SERVICE_CONTROL_STOP, &status)) return ERROR_SUCCESS;
  return LastErrorOr(ERROR_INVALID_SERVICE_CONTROL);
}

WaitEnd WaitForState(const std::wstring& name, DWORD wanted, DWORD untilTick, const std::atomic<bool>& cancelled,
                     ServiceState& service) {
  DWORD error = ERROR_SUCCESS;
  platform::ServiceHandle manager = OpenManager(error);
  if (!manager) return WaitEnd::Failed;
  platform::ServiceHandle handle = OpenService(manager.Get(), name, SERVICE_QUERY_STATUS, error);
  if (!handle) return WaitEnd::Failed;
  for (;;) {
    if (!QueryStatus(handle.Get(), service, error)) return WaitEnd::Failed;
    if (service.state == wanted) return WaitEnd::Reached;
    if (wanted == SERVICE_RUNNING && service.state == SERVICE_STOPPED) return WaitEnd::Stopped;
    if (cancelled.load(std::memory_order_acquire)) return WaitEnd::Cancelled;
    if (static_cast<LONG>(untilTick - GetTickCount()) <= 0) return WaitEnd::TimedOut;
    platform::Pause(PollMilliseconds);
  }
}

const wchar_t* StateWord(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return L"stopped";
    case SERVICE_START_PENDING:
      return L"start pending";
    case SERVICE_STOP_PENDING:
      return L"stop pending";
    case SERVICE_RUNNING:
      return L"running";
    case SERVICE_CONTINUE_PENDING:
      return L"continue pending";
    case SERVICE_PAUSE_PENDING:
      return L"pause pending";
    case SERVICE_PAUSED:
      return L"paused";
    default:
      return L"in an unknown state";
  }
}

}  // namespace services
