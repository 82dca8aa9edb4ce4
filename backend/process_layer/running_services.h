// The services the service manager runs now, each with the PID of the
// process that runs it: what tells a service's process from any other.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace services {

struct RunningService {
  std::wstring name;
  std::wstring displayName;
  DWORD pid;
};

// One enumeration of the active Win32 services with their PIDs, in the service manager's order;
// empty where it cannot be read.
std::vector<RunningService> ListRunningServices();

}  // namespace services
