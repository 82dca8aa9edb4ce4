// Setting a process's affinity mask, checked as the other actions are.
#include "backend/process_layer/process_affinity.h"

#include "platform/entry_points.h"
#include "platform/handles.h"
#include "platform/process_control.h"

namespace process_affinity {

uint64_t SystemMask() {
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (!platform::GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) return 0;
  return static_cast<uint64_t>(systemMask);
}

process_actions::ActionResult SetAffinityOf(const process_actions::ProcessIdentity& identity, uint64_t mask) {
  using process_actions::ActionResult;
  uint64_t system = SystemMask();
  if (mask == 0 || (mask & ~system) != 0) return ActionResult::Failed;
  platform::ProcessHandle process = platform::OpenWithQuery(identity.pid, PROCESS_SET_INFORMATION);
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED ? ActionResult::AccessDenied : ActionResult::NotRunning;
  if (!process_actions::IsTheProcess(process.Get(), identity)) return ActionResult::NotRunning;
  if (!platform::SetProcessAffinityMask(process.Get(), static_cast<DWORD_PTR>(mask))) {
    return GetLastError() == ERROR_ACCESS_DENIED ? ActionResult::AccessDenied : ActionResult::Failed;
  }
  return ActionResult::Done;
}

}  // namespace process_affinity
