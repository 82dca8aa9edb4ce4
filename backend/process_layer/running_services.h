// The services the service manager runs now, each with the PID of the
// process that runs it: what tells a service's process from any other.
#pragma once

#include <windows.h>

#include <memory>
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

// A list of ListRunningServices kept for a short while, for the listings: a
// host lists several times in a row (two or three rereads after each typed
// line), and asking the service manager costs several times what a listing
// does. A list is handed out again while it is younger than
// KeptListMilliseconds and was taken after createdAfter (a UTC FILETIME: the
// creation of the youngest process listed); else a new one is taken.
constexpr DWORD KeptListMilliseconds = 2000;
struct KeptServiceList {
  std::vector<RunningService> services;
  LONGLONG takenAt;  // a UTC FILETIME
};
std::shared_ptr<const KeptServiceList> RecentRunningServices(LONGLONG createdAfter);
// Drops the kept list, so that the next listing asks anew: after a change to a service.
void ForgetRunningServices();

}  // namespace services
