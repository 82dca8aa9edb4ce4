// The minidump writer: the process opened and checked while it is held, then
// dbghelp asked to write it.
#include "backend/process_layer/process_dump.h"

#include <optional>

#include "backend/nt/debug_privilege_and_control.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "platform/module_state.h"
#include "platform/process_control.h"

namespace process_dump {
namespace {

// MINIDUMP_TYPE: the threads, modules and their memory; or all of the memory with handle data.
constexpr DWORD DumpNormal = 0x0;
constexpr DWORD DumpWithFullMemory = 0x2;
constexpr DWORD DumpWithHandleData = 0x4;


}  // namespace

DumpOutcome WriteProcessDump(const process_actions::ProcessIdentity& identity, bool fullMemory, HANDLE file) {
  platform::ModuleReference library;
  platform::MiniDumpWriteDumpProc write = platform::LoadMiniDumpWriteDump(library);
  if (write == nullptr) return {DumpResult::NoDbghelp, 0};
  std::optional<nt::DebugPrivilegeScope> privilege;
  if (IsNtPlatform) privilege.emplace();
  platform::ProcessHandle process =
      platform::OpenWithQuery(identity.pid, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE);
  if (!process) {
    DWORD error = GetLastError();
    return {error == ERROR_ACCESS_DENIED ? DumpResult::AccessDenied : DumpResult::NotRunning, error};
  }
  if (!process_actions::IsTheProcess(process.Get(), identity)) return {DumpResult::NotRunning, 0};
  if (platform::IsSixtyFourBitProcessSeenFromWow64(process.Get())) return {DumpResult::TooWide, 0};
  DWORD type = fullMemory ? DumpWithFullMemory | DumpWithHandleData : DumpNormal;
  if (!write(process.Get(), identity.pid, file, type, nullptr, nullptr, nullptr)) {
    DWORD error = GetLastError();
    return {DumpResult::Failed, error};
  }
  return {DumpResult::Written, 0};
}

}  // namespace process_dump
