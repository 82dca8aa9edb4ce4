// The details that need the process itself, read through one shared open:
// image path, user, integrity and architecture, and kernel paths in DOS form.
#include "backend/process_layer/process_details.h"

#include <cwchar>
#include <memory>
#include <mutex>
#include <optional>

#include "backend/nt/debug_privilege_and_control.h"
#include "backend/nt/module_walk.h"
#include "backend/nt/system_process_list.h"
#include "platform/entry_points.h"
#include "platform/process_control.h"

namespace details {
namespace {

// Query and memory-read rights for the command line; the limited query right
// alone serves the path, the token and the architecture where more is refused.
constexpr DWORD ReadAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

constexpr ULONG SystemProcessIdInformationClass = 88;
constexpr DWORD LongestPath = 32767;

// A ULONG, not 0 for a process whose end stops the system.
constexpr ULONG ProcessBreakOnTerminationClass = 29;

constexpr ULONG TokenIntegrityLevelClass = 25;
constexpr ULONG TokenElevationClass = 20;

HANDLE OpenWithTheRightsGranted(DWORD pid) {
  HANDLE process = OpenProcess(ReadAccess, FALSE, pid);
  if (process == nullptr) process = OpenProcess(platform::LimitedQueryAccess, FALSE, pid);
  if (process == nullptr) process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
  return process;
}

// The record of information class 88: a PID and the image's name.
struct ProcessIdInformation {
  ULONG_PTR ProcessId;
  USHORT Length;
  USHORT MaximumLength;
  WCHAR* Buffer;
};

}  // namespace

SharedProcessOpen& TheSharedProcessOpen() {
  static SharedProcessOpen open;
  return open;
}

std::mutex& SharedProcessOpenMutex() {
  static std::mutex mutex;
  return mutex;
}

HANDLE SharedProcessOpen::Process(DWORD pid, LONGLONG createTime) {
  if (IsHeld(pid, createTime)) return process_.Get();
  Release();
  pid_ = pid;
  createTime_ = createTime;
  tried_ = true;
  // Most processes are the user's own and open without the privilege.
  platform::ProcessHandle process(OpenWithTheRightsGranted(pid));
  if (!process) {
    nt::DebugPrivilegeScope privilege;
    process.Reset(OpenWithTheRightsGranted(pid));
  }
  // A PID the listing saw may since have passed to another process.
  if (process && platform::CreationTimeOf(process.Get()) == createTime) process_ = std::move(process);
  return process_.Get();
}

HANDLE SharedProcessOpen::Token(DWORD pid, LONGLONG createTime) {
  HANDLE process = Process(pid, createTime);
  if (tokenTried_ || process == nullptr) return token_.Get();
  tokenTried_ = true;
  HANDLE token = nullptr;
  if (OpenProcessToken(process, TOKEN_QUERY, &token)) token_.Reset(token);
  return token_.Get();
}

void SharedProcessOpen::Release() {
  token_.Reset();
  process_.Reset();
  tried_ = false;
  tokenTried_ = false;
}

namespace {

// The mark of an open process; none when the system does not answer.
std::optional<bool> CriticalMarkOf(HANDLE process) {
  platform::NtQueryInformationProcessProc query = platform::FindNtQueryInformationProcess();
  if (query == nullptr) return std::nullopt;
  ULONG critical = 0;
  if (query(process, ProcessBreakOnTerminationClass, &critical, sizeof(critical), nullptr) < 0) return std::nullopt;
  return critical != 0;
}

}  // namespace

bool IsMarkedCritical(DWORD pid, LONGLONG createTime) {
  platform::ProcessHandle process(OpenProcess(platform::LimitedQueryAccess, FALSE, pid));
  if (!process || !CriticalMarkOf(process.Get()).value_or(false)) return false;
  // Only a mark is worth the time check: a PID that passed on since has
  // ended the listed process, whose mark then matters no more.
  return platform::CreationTimeOf(process.Get()) == createTime;
}

bool SystemTellsCriticalProcesses() { return CriticalMarkOf(GetCurrentProcess()).has_value(); }

std::wstring ImagePathById(DWORD pid) {
  platform::ZwQuerySystemInformationProc query = platform::FindZwQuerySystemInformation();
  if (query == nullptr) return std::wstring();
  std::unique_ptr<WCHAR[]> buffer(new WCHAR[LongestPath + 1]);
  ProcessIdInformation record{};
  record.ProcessId = pid;
  record.MaximumLength = static_cast<USHORT>(LongestPath * sizeof(WCHAR));
  record.Buffer = buffer.get();
  if (query(SystemProcessIdInformationClass, &record, sizeof(record), nullptr) < 0) return std::wstring();
  if (record.Length == 0 || record.Length > record.MaximumLength || record.Length % sizeof(WCHAR) != 0) {
    return std::wstring();
  }
  return DosPathOf(std::wstring(buffer.get(), record.Length / sizeof(WCHAR)));
}

namespace {

// The devices behind the drive letters, asked for once per listing: each
// path of a listing would otherwise ask for every drive again.
struct DriveDevice {
  WCHAR drive[3];
  std::wstring device;
};
// Asked for by the readers of any listing, forgotten at each listing's start.
std::mutex DriveDevicesMutex;
std::vector<DriveDevice> DriveDevices;
bool DriveDevicesTaken = false;

// With DriveDevicesMutex held.
const std::vector<DriveDevice>& TheDriveDevices() {
  if (DriveDevicesTaken) return DriveDevices;
  DriveDevicesTaken = true;
  DriveDevices.clear();
  WCHAR drives[128];
  DWORD length = GetLogicalDriveStringsW(127, drives);
  if (length == 0 || length > 127) return DriveDevices;
  WCHAR device[MAX_PATH];
  for (const WCHAR* drive = drives; *drive != L'\0'; drive += std::wcslen(drive) + 1) {
    DriveDevice entry{{drive[0], L':', L'\0'}, std::wstring()};
    if (QueryDosDeviceW(entry.drive, device, MAX_PATH) == 0) continue;
    entry.device = device;
    if (!entry.device.empty()) DriveDevices.push_back(std::move(entry));
  }
  return DriveDevices;
}

}  // namespace

void ForgetDriveDevices() {
  std::lock_guard<std::mutex> lock(DriveDevicesMutex);
  DriveDevicesTaken = false;
  DriveDevices.clear();
}

std::wstring DosPathOf(const std::wstring& kernelPath) {
  static const std::wstring DosDevicesPrefix = L"\\??\\";
  if (kernelPath.compare(0, DosDevicesPrefix.size(), DosDevicesPrefix) == 0) {
    return kernelPath.substr(DosDevicesPrefix.size());
  }
  // The drive whose device the path starts with, followed by a backslash.
  std::lock_guard<std::mutex> lock(DriveDevicesMutex);
  for (const DriveDevice& entry : TheDriveDevices()) {
    size_t size = entry.device.size();
    if (kernelPath.size() > size && kernelPath.compare(0, size, entry.device) == 0 && kernelPath[size] == L'\\') {
      return std::wstring(entry.drive) + kernelPath.substr(size);
    }
  }
  return std::wstring();
}

std::wstring ImagePathOf(HANDLE process) {
  if (process == nullptr) return std::wstring();
  std::unique_ptr<WCHAR[]> buffer(new WCHAR[LongestPath + 1]);
  DWORD length = LongestPath + 1;
  if (platform::QueryFullProcessImageNameW(process, 0, buffer.get(), &length) && length > 0 &&
      length <= LongestPath) {
    return std::wstring(buffer.get(), length);
  }
  // Systems without the image query: the first module is the executable.
  nt::ModuleList first = nt::ReadModules(process, 1);
  if (first.modules.empty() || first.modules[0].fullName.size() > LongestPath) return std::wstring();
  return first.modules[0].fullName;
}

std::wstring ArchitectureOf(HANDLE process) {
  if (process == nullptr) return std::wstring();
  platform::IsWow64ProcessProc isWow64 = platform::FindIsWow64Process();
  // A 64-bit module runs on a 64-bit system; a 32-bit one knows it from its own layer.
  bool systemIs64Bit = sizeof(void*) == 8;
  if (!systemIs64Bit && isWow64 != nullptr) {
    BOOL self = FALSE;
    systemIs64Bit = isWow64(GetCurrentProcess(), &self) && self;
  }
  if (!systemIs64Bit) return L"x86";
  BOOL wow64 = FALSE;
  if (isWow64 == nullptr || !isWow64(process, &wow64)) return std::wstring();
  return wow64 ? L"x86" : L"x64";
}

std::wstring IntegrityText(DWORD levelRid, bool elevated) {
  std::wstring text = levelRid >= SECURITY_MANDATORY_SYSTEM_RID   ? L"System"
                      : levelRid >= SECURITY_MANDATORY_HIGH_RID   ? L"High"
                      : levelRid >= SECURITY_MANDATORY_MEDIUM_RID ? L"Medium"
                      : levelRid >= SECURITY_MANDATORY_LOW_RID    ? L"Low"
                                                                  : L"Untrusted";
  if (elevated) text += L" (elevated)";
  return text;
}

std::wstring IntegrityOf(HANDLE token) {
  if (token == nullptr) return std::wstring();
  alignas(8) BYTE label[128];
  DWORD length = 0;
  if (!GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(TokenIntegrityLevelClass), label,
                           sizeof(label), &length)) {
    return std::wstring();
  }
  PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(label)->Label.Sid;
  if (sid == nullptr || !IsValidSid(sid) || *GetSidSubAuthorityCount(sid) == 0) return std::wstring();
  DWORD rid = *GetSidSubAuthority(sid, static_cast<DWORD>(*GetSidSubAuthorityCount(sid) - 1));
  TOKEN_ELEVATION elevation{};
  bool elevated = GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(TokenElevationClass), &elevation,
                                      sizeof(elevation), &length) &&
                  elevation.TokenIsElevated != 0;
  return IntegrityText(rid, elevated);
}

const std::wstring& UserNames::UserOf(HANDLE token) {
  if (token == nullptr) return none_;
  // Enough for any SID; the size is asked only when it is not.
  alignas(8) BYTE fixed[256];
  std::unique_ptr<BYTE[]> grown;
  BYTE* buffer = fixed;
  DWORD length = 0;
  if (!GetTokenInformation(token, TokenUser, buffer, sizeof(fixed), &length)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length < sizeof(TOKEN_USER)) return none_;
    grown.reset(new BYTE[length]);
    buffer = grown.get();
    if (!GetTokenInformation(token, TokenUser, buffer, length, &length)) return none_;
  }
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
  if (sid == nullptr || !IsValidSid(sid)) return none_;
  auto bytes = static_cast<const BYTE*>(sid);
  std::vector<BYTE> key(bytes, bytes + GetLengthSid(sid));
  auto known = names_.find(key);
  if (known != names_.end()) return known->second;
  WCHAR name[256];
  WCHAR domain[256];
  DWORD nameLength = 256;
  DWORD domainLength = 256;
  SID_NAME_USE use;
  std::wstring user;
  if (LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use)) {
    user.assign(domain, wcsnlen(domain, 256));
    if (!user.empty()) user += L'\\';
    user.append(name, wcsnlen(name, 256));
  }
  // A SID without a name is remembered too: it stays without one.
  return names_.emplace(std::move(key), std::move(user)).first->second;
}

}  // namespace details
