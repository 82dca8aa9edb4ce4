// The release of handles: the process opened by exact PID and its identity
// checked while it is held, then for each handle a fresh duplicate compared
// with the one the search kept, and only then the handle closed in its process.
#include "backend/process_layer/handle_release.h"

#include "backend/nt/debug_privilege_and_control.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "platform/process_control.h"

namespace holders {
namespace {

// The file a handle names: its volume and its index there.
bool FileIdentity(HANDLE file, BY_HANDLE_FILE_INFORMATION& identity) {
  return GetFileInformationByHandle(file, &identity) != FALSE;
}

// Whether two handles name the same object: asked of the system where it can
// tell, else whether they name the same file.
bool SameObject(HANDLE kept, HANDLE fresh) {
  if (platform::CompareObjectHandlesProc compare = platform::FindCompareObjectHandles()) {
    return compare(kept, fresh) != FALSE;
  }
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return FileIdentity(kept, first) && FileIdentity(fresh, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace

ReleaseResult ReleaseHandles(const process_actions::ProcessIdentity& identity, const std::vector<const Hold*>& holds) {
  ReleaseResult outcome;
  nt::DebugPrivilegeScope privilege;
  platform::ProcessHandle process = platform::OpenWithQuery(identity.pid, PROCESS_DUP_HANDLE);
  if (!process) {
    outcome.result = GetLastError() == ERROR_ACCESS_DENIED ? process_actions::ActionResult::AccessDenied
                                                           : process_actions::ActionResult::NotRunning;
    return outcome;
  }
  if (!process_actions::IsTheProcess(process.Get(), identity)) {
    outcome.result = process_actions::ActionResult::NotRunning;
    return outcome;
  }
  for (const Hold* hold : holds) {
    if (hold->duplicate == nullptr || !*hold->duplicate) {
      ++outcome.changed;
      continue;
    }
    HANDLE source = reinterpret_cast<HANDLE>(hold->handle);
    HANDLE copy = nullptr;
    if (!DuplicateHandle(process.Get(), source, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      ++outcome.changed;
      continue;
    }
    platform::KernelHandle fresh(copy);
    if (!SameObject(hold->duplicate->Get(), fresh.Get())) {
      ++outcome.changed;
      continue;
    }
    // Closed in its process; the copy this makes here is closed at once. A
    // target process is needed: without one the system refuses.
    HANDLE last = nullptr;
    if (DuplicateHandle(process.Get(), source, GetCurrentProcess(), &last, 0, FALSE,
                        DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS)) {
      platform::KernelHandle closing(last);
      ++outcome.closed;
    } else {
      ++outcome.failed;
    }
  }
  return outcome;
}

}  // namespace holders
