#include "backend/process_layer/kept_processes.h"

#include <algorithm>
#include <string>

#include "backend/process_layer/process_figures.h"
#include "backend/process_layer/running_services.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "platform/process_control.h"

namespace kept {
namespace {

constexpr wchar_t ServiceManagerImage[] = L"services.exe";

// The service manager is the system's services.exe: its image in the
// system folder, or one whose path cannot be read (it is kept rather than
// ended on a guess).
bool IsServiceManager(const process_actions::ProcessRecord& record) {
  if (!platform::SameNameIgnoringCase(record.imageName, ServiceManagerImage)) return false;
  platform::ProcessHandle process = platform::OpenProcessById(platform::LimitedQueryAccess, record.pid);
  if (!process) return true;
  WCHAR path[MAX_PATH];
  DWORD length = MAX_PATH;
  if (!platform::QueryFullProcessImageNameW(process.Get(), 0, path, &length)) return true;
  WCHAR windows[MAX_PATH];
  UINT windowsLength = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  if (windowsLength == 0 || windowsLength >= MAX_PATH) return true;
  std::wstring expected = std::wstring(windows, windowsLength);
  if (!expected.empty() && expected.back() != L'\\') expected += L'\\';
  expected += L"system32\\services.exe";
  return platform::SameNameIgnoringCase(std::wstring_view(path, length), expected);
}

}  // namespace

KeptProcesses::KeptProcesses(const process_actions::ProcessList& list)
    : hostAndAncestors_(process_actions::HostAndAncestors(list)) {
  for (const services::RunningService& service : services::ListRunningServices()) {
    if (service.pid != 0) servicePids_.insert(service.pid);
  }
  const process_actions::ProcessRecord* host = process_actions::FindProcess(list, GetCurrentProcessId());
  if (host != nullptr) {
    hostSessionKnown_ = true;
    hostSession_ = host->sessionId;
  }
}

Reason KeptProcesses::ReasonFor(const process_actions::ProcessRecord& record) const {
  auto at = std::find(hostAndAncestors_.begin(), hostAndAncestors_.end(), record.pid);
  if (at == hostAndAncestors_.begin()) return Reason::FileManager;
  if (at != hostAndAncestors_.end()) return Reason::StartedFileManager;
  if (figures::IsCriticalProcess(record.pid, static_cast<LONGLONG>(record.creationTime))) return Reason::Critical;
  if (IsServiceManager(record)) return Reason::ServiceManager;
  if (servicePids_.count(record.pid) != 0) return Reason::RunsService;
  if (hostSessionKnown_ && record.sessionId != hostSession_) return Reason::OtherSession;
  return Reason::None;
}

}  // namespace kept
