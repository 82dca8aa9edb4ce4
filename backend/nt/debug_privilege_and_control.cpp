// The NT back-end's process control: the debug-privilege bracket, ending a
// process with the privilege of a token of its own, image paths and GUI counts.
#include "backend/nt/debug_privilege_and_control.h"

#include <cstring>
#include <mutex>
#include <optional>

#include "backend/nt/system_process_list.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "platform/process_control.h"
#include "platform/record_sizes.h"

namespace nt {
namespace {

constexpr DWORD TokenAccess = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY;
constexpr DWORD ReadAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
constexpr DWORD ImagePathBufferLength = MAX_PATH;
// The system's longest path, with its NUL.
constexpr DWORD WideImagePathBufferLength = 32768;

static_assert(sizeof(TOKEN_PRIVILEGES) == platform::TokenPrivilegesRecordSize);

// The state of the bracket; it lives from load to unload. The privilege is
// the process's, so brackets on several threads (a copy in the background
// beside the listing) share one count, changed under the lock.
std::mutex DebugPrivilegeLock;
int DebugPrivilegeDepth = 0;
platform::TokenHandle DebugPrivilegeToken;
LUID DebugPrivilegeLuid{};
// What the outermost acquire's adjustment reported as the state before it,
// restored by the outermost release; valid while the token is held.
TOKEN_PRIVILEGES DebugPrivilegePreviousState{};
bool DebugPrivilegeAdjusted = false;

// Opens the current process's token and looks up the debug privilege; an
// empty handle when either fails.
platform::TokenHandle OpenTokenForDebugPrivilege(LUID& luid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TokenAccess, &token)) return platform::TokenHandle();
  platform::TokenHandle owned(token);
  if (!LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &luid)) return platform::TokenHandle();
  return owned;
}

// Enables the privilege; true when the call went through, and then
// previousState holds what the system reports as the state before it. The
// outcome for the privilege itself is left in GetLastError.
bool EnablePrivilege(HANDLE token, const LUID& luid, TOKEN_PRIVILEGES& previousState) {
  TOKEN_PRIVILEGES enable{};
  enable.PrivilegeCount = 1;
  enable.Privileges[0].Luid = luid;
  enable.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  previousState = TOKEN_PRIVILEGES{};
  DWORD returnedLength = 0;
  return AdjustTokenPrivileges(token, FALSE, &enable, sizeof(enable), &previousState,
                               &returnedLength) != FALSE;
}

// Puts back the state that EnablePrivilege reported. A previous state that
// names no privilege (it was enabled already) changes nothing; one that names
// it carries its attributes from before, enabled or not.
void RestorePrivilege(HANDLE token, TOKEN_PRIVILEGES& previousState) {
  if (previousState.PrivilegeCount == 0) return;
  previousState.PrivilegeCount = 1;
  previousState.Privileges[0].Attributes &= SE_PRIVILEGE_ENABLED;
  AdjustTokenPrivileges(token, FALSE, &previousState, sizeof(previousState), nullptr, nullptr);
}

}  // namespace

void AcquireDebugPrivilege() noexcept {
  std::lock_guard<std::mutex> hold(DebugPrivilegeLock);
  ++DebugPrivilegeDepth;
  if (DebugPrivilegeDepth != 1) return;
  DebugPrivilegeToken = OpenTokenForDebugPrivilege(DebugPrivilegeLuid);
  if (!DebugPrivilegeToken) return;
  // Whether the account has the privilege changes nothing: the token stays
  // held until the matching release.
  DebugPrivilegeAdjusted =
      EnablePrivilege(DebugPrivilegeToken.Get(), DebugPrivilegeLuid, DebugPrivilegePreviousState);
}

void ReleaseDebugPrivilege() noexcept {
  std::lock_guard<std::mutex> hold(DebugPrivilegeLock);
  --DebugPrivilegeDepth;
  if (DebugPrivilegeDepth != 0) return;
  if (!DebugPrivilegeToken) return;
  // The state from before the outermost acquire comes back, so a privilege
  // that the host had enabled for itself stays enabled.
  if (DebugPrivilegeAdjusted) RestorePrivilege(DebugPrivilegeToken.Get(), DebugPrivilegePreviousState);
  DebugPrivilegeAdjusted = false;
  DebugPrivilegeToken.Reset();
}

platform::EndResult EndProcessById(DWORD pid, const platform::HeldProcessCheck& isTheOne) {
  LUID luid{};
  platform::TokenHandle token = OpenTokenForDebugPrivilege(luid);
  if (!token) return platform::EndHeldProcess(pid, isTheOne);
  TOKEN_PRIVILEGES previousState{};
  bool adjusted = EnablePrivilege(token.Get(), luid, previousState);
  if (!adjusted || GetLastError() != ERROR_SUCCESS) {
    // Enabling failed: end without the privilege, and restore nothing.
    return platform::EndHeldProcess(pid, isTheOne);
  }
  // Restored on every path, also when the question about the process fails.
  platform::ScopeExit restore([&] { RestorePrivilege(token.Get(), previousState); });
  return platform::EndHeldProcess(pid, isTheOne);
}

namespace {

// A process opened by exact PID; with a creation time, only the process that
// started then (a process that took the PID later is not opened).
platform::ProcessHandle OpenStartedAt(DWORD access, DWORD pid, LONGLONG createdAt) {
  platform::ProcessHandle process = platform::OpenProcessById(access, pid);
  if (!process || createdAt == 0) return process;
  std::optional<LONGLONG> created = platform::CreationTimeOf(process.Get());
  if (created && *created != createdAt) process.Reset();
  return process;
}

// The path of the process's first module, its executable; empty when the
// modules cannot be read (a 64-bit process seen from a 32-bit one, a protected process).
// Asked for without a module handle: the name of the executable's own entry,
// where listing the modules first would read every module's entry.
std::string ExecutableModulePath(DWORD pid, LONGLONG createdAt) {
  std::string result;
  platform::ProcessHandle process = OpenStartedAt(ReadAccess, pid, createdAt);
  if (!process) return result;
  char buffer[ImagePathBufferLength];
  if (platform::GetModuleFileNameExA(process.Get(), nullptr, buffer, ImagePathBufferLength) != 0) {
    buffer[ImagePathBufferLength - 1] = '\0';
    result.assign(buffer, strnlen(buffer, ImagePathBufferLength - 1));
  }
  return result;
}

// The system's own record of the image, which needs only the limited query
// right and no access to the process's memory.
std::string QueriedImagePath(DWORD pid, LONGLONG createdAt) {
  platform::ProcessHandle process = OpenStartedAt(platform::LimitedQueryAccess, pid, createdAt);
  if (!process) return std::string();
  char buffer[ImagePathBufferLength];
  DWORD length = ImagePathBufferLength;
  if (!platform::QueryFullProcessImageNameA(process.Get(), 0, buffer, &length) ||
      length >= ImagePathBufferLength) {
    return std::string();
  }
  return std::string(buffer, length);
}

}  // namespace

std::string GetProcessImagePath(DWORD pid, LONGLONG createdAt) {
  DebugPrivilegeScope privilege;
  std::string result = ExecutableModulePath(pid, createdAt);
  if (result.empty()) result = QueriedImagePath(pid, createdAt);
  return result;
}

std::wstring GetProcessImagePathW(DWORD pid, LONGLONG createdAt) {
  std::wstring result;
  DebugPrivilegeScope privilege;
  std::wstring buffer(WideImagePathBufferLength, L'\0');
  {
    platform::ProcessHandle process = OpenStartedAt(ReadAccess, pid, createdAt);
    // The executable's own entry, as in the ANSI form.
    if (process) {
      DWORD length =
          platform::GetModuleFileNameExW(process.Get(), nullptr, buffer.data(), WideImagePathBufferLength);
      if (length > 0 && length < WideImagePathBufferLength) result.assign(buffer.data(), length);
    }
  }
  if (!result.empty()) return result;
  // A process that cannot be read may still be queried for its image.
  platform::ProcessHandle limited = OpenStartedAt(platform::LimitedQueryAccess, pid, createdAt);
  if (!limited) return result;
  DWORD length = WideImagePathBufferLength;
  if (platform::QueryFullProcessImageNameW(limited.Get(), 0, buffer.data(), &length) && length > 0 &&
      length < WideImagePathBufferLength) {
    result.assign(buffer.data(), length);
  }
  return result;
}

DWORD GetGuiObjectCount(DWORD pid, DWORD kind) {
  if (platform::FindGetGuiResources() == nullptr) return 0;
  platform::ProcessHandle process = platform::OpenProcessById(ReadAccess, pid);
  if (!process) return 0;
  return GetGuiObjectCount(process.Get(), kind);
}

DWORD GetGuiObjectCount(HANDLE process, DWORD kind) {
  platform::GetGuiResourcesProc getGuiResources = platform::FindGetGuiResources();
  if (getGuiResources == nullptr) return 0;
  return getGuiResources(process, kind);
}

}  // namespace nt
