// Starting and stopping services through the service manager, for the typed
// commands: a service found by its short or display name, its state, the
// running services that depend on it, and a start or stop waited for.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace services {

// A service as the service manager names it, and its state when it was asked.
struct ServiceState {
  std::wstring name;         // the short (key) name, as the service manager spells it
  std::wstring displayName;
  DWORD state = 0;           // SERVICE_STOPPED, SERVICE_RUNNING, ...
  DWORD pid = 0;             // the process it runs in; 0 when it has none
  DWORD controlsAccepted = 0;
  DWORD exitCode = NO_ERROR; // why it stopped, where it says
};

// The service of that short or display name (compared without regard to
// case, as the service manager compares them). error: ERROR_SUCCESS, or the
// service manager's reason (ERROR_SERVICE_DOES_NOT_EXIST for no such service).
ServiceState FindService(std::wstring_view name, DWORD& error);

// The state now of a service of that short name; false, with the system's
// reason in error, when it cannot be asked.
bool QueryService(const std::wstring& name, ServiceState& service, DWORD& error);

// The running services that depend on the service, directly or through one
// another, in the order they must stop: each before those it depends on.
// Read from the running services' configurations: not every system answers
// the service manager's own question about dependents.
std::vector<ServiceState> RunningDependents(const std::wstring& name);

// Asks the service manager to start, or to stop, the service; ERROR_SUCCESS
// or the system's reason.
DWORD RequestStart(const std::wstring& name);
DWORD RequestStop(const std::wstring& name);

// How a wait for a state ended.
enum class WaitEnd {
  Reached,    // the service is in the state asked for
  Stopped,    // it stopped while it was to start
  TimedOut,   // not within the time
  Cancelled,  // the user stopped the wait
  Failed,     // the service could not be asked
};
// Waits until the service is in the state, it stops while it starts, the
// time runs out, or cancelled is set; service holds its last state.
WaitEnd WaitForState(const std::wstring& name, DWORD wanted, DWORD untilTick, const std::atomic<bool>& cancelled,
                     ServiceState& service);

// "running", "stopped", "stop pending", ... for a service state.
const wchar_t* StateWord(DWORD state);

}  // namespace services
