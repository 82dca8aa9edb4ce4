// The process actions on either back-end: the identity check, ending,
// suspending, resuming, the priority class and the order of a tree.
#include "backend/process_layer/process_actions.h"

#include <tlhelp32.h>

#include <optional>

#include "backend/nt/debug_privilege_and_control.h"
#include "backend/nt/system_process_list.h"
#include "backend/process_layer/process_tree.h"
#include "backend/toolhelp/toolhelp_processes.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "platform/module_state.h"
#include "platform/process_control.h"

namespace process_actions {
namespace {

constexpr DWORD SuspendResumeAccess = 0x0800;  // PROCESS_SUSPEND_RESUME
constexpr DWORD LimitedThreadQueryAccess = 0x0800;  // THREAD_QUERY_LIMITED_INFORMATION
constexpr ULONG ThreadSuspendCountClass = 35;
constexpr DWORD PriorityAccess = SYNCHRONIZE | PROCESS_SET_INFORMATION;
static_assert(PriorityAccess == 0x100200);
constexpr LONG StatusAccessDenied = static_cast<LONG>(0xC0000022);
constexpr LONG StatusProcessIsTerminating = static_cast<LONG>(0xC000010A);

ProcessList NtProcessList() {
  ProcessList list;
  nt::VisitOwnProcessList([&list](const nt::SystemProcessInformation& record) {
    ProcessRecord process;
    process.pid = static_cast<DWORD>(record.UniqueProcessId);
    process.parentPid = static_cast<DWORD>(record.InheritedFromUniqueProcessId);
    process.creationTime = static_cast<ULONGLONG>(record.CreateTime.QuadPart);
    process.imageName.assign(nt::ListedImageNameOf(record));
    process.sessionId = record.SessionId;
    list.push_back(std::move(process));
  });
  return list;
}

ProcessList ToolHelpProcessList() {
  ProcessList list;
  platform::ToolHelpSnapshot snapshot(platform::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return list;
  PROCESSENTRY32 entry{};
  entry.dwSize = toolhelp::ProcessEntrySize;
  for (BOOL more = platform::Process32First(snapshot.Get(), &entry); more;
       more = platform::Process32Next(snapshot.Get(), &entry)) {
    ProcessRecord process;
    process.pid = entry.th32ProcessID;
    process.parentPid = entry.th32ParentProcessID;
    process.imageName = toolhelp::ListedImageNameOf(entry);
    // ToolHelp's records have no time: the process's own, where the system tells it.
    platform::ProcessHandle query = platform::OpenWithQuery(entry.th32ProcessID, 0);
    if (query) process.creationTime = static_cast<ULONGLONG>(platform::CreationTimeOf(query.Get()).value_or(0));
    list.push_back(std::move(process));
  }
  return list;
}

// A name that the identity accepts: as its check says, else the exact one.
bool IsChosenName(const ProcessIdentity& identity, std::wstring_view listed) {
  return identity.isListedName ? identity.isListedName(listed) : listed == identity.imageName;
}

bool NamesAreChecked(const ProcessIdentity& identity) {
  return static_cast<bool>(identity.isListedName) || !identity.imageName.empty();
}

ActionResult OpenFailure() {
  return GetLastError() == ERROR_ACCESS_DENIED ? ActionResult::AccessDenied : ActionResult::NotRunning;
}

ActionResult SystemFailure(DWORD error) {
  return error == ERROR_ACCESS_DENIED ? ActionResult::AccessDenied : ActionResult::Failed;
}

ActionResult StatusResult(LONG status) {
  if (status >= 0) return ActionResult::Done;
  if (status == StatusAccessDenied) return ActionResult::AccessDenied;
  if (status == StatusProcessIsTerminating) return ActionResult::NotRunning;
  return ActionResult::Failed;
}

// The threads of the process that a ToolHelp snapshot shows.
std::vector<DWORD> ThreadsOf(DWORD pid) {
  std::vector<DWORD> threads;
  platform::ToolHelpSnapshot snapshot(platform::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return threads;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = platform::Thread32First(snapshot.Get(), &entry); more;
       more = platform::Thread32Next(snapshot.Get(), &entry)) {
    if (entry.th32OwnerProcessID == pid) threads.push_back(entry.th32ThreadID);
  }
  return threads;
}

// Suspends each thread of the process by itself; done when every thread was reached.
ActionResult SuspendEachThread(DWORD pid) {
  platform::OpenThreadProc openThread = platform::FindOpenThread();
  if (openThread == nullptr) return ActionResult::Unsupported;
  std::vector<DWORD> threads = ThreadsOf(pid);
  std::optional<ActionResult> failure;
  for (DWORD id : threads) {
    platform::KernelHandle thread(openThread(THREAD_SUSPEND_RESUME, FALSE, id));
    if ((!thread || SuspendThread(thread.Get()) == static_cast<DWORD>(-1)) && !failure) {
      failure = SystemFailure(GetLastError());
    }
  }
  if (failure) return *failure;
  return threads.empty() ? ActionResult::NotRunning : ActionResult::Done;
}

// How many times the whole process is suspended: the lowest suspend count of
// its threads. A thread that its own program keeps suspended counts those
// suspensions too, which are not the whole process's. None when no count
// can be read.
std::optional<unsigned> ProcessSuspensions(DWORD pid) {
  platform::NtQueryInformationThreadProc query = platform::FindNtQueryInformationThread();
  platform::OpenThreadProc openThread = platform::FindOpenThread();
  if (query == nullptr || openThread == nullptr) return std::nullopt;
  std::optional<unsigned> lowest;
  for (DWORD id : ThreadsOf(pid)) {
    platform::KernelHandle thread(openThread(LimitedThreadQueryAccess, FALSE, id));
    if (!thread) thread.Reset(openThread(THREAD_QUERY_INFORMATION, FALSE, id));
    ULONG count = 0;
    if (!thread || query(thread.Get(), ThreadSuspendCountClass, &count, sizeof(count), nullptr) < 0) continue;
    if (!lowest || count < *lowest) lowest = count;
  }
  return lowest;
}

ResumeOutcome ResumeOnNt(const ProcessIdentity& identity) {
  platform::NtSuspendOrResumeProcessProc resume = platform::FindNtResumeProcess();
  if (resume == nullptr) return {ActionResult::Unsupported, std::nullopt};
  nt::DebugPrivilegeScope privilege;
  platform::ProcessHandle process = platform::OpenWithQuery(identity.pid, SuspendResumeAccess);
  if (!process) return {OpenFailure(), std::nullopt};
  if (!IsTheProcess(process.Get(), identity)) return {ActionResult::NotRunning, std::nullopt};
  std::optional<unsigned> suspensions = ProcessSuspensions(identity.pid);
  // Where the counts cannot be read, once, as the system's own resume does.
  unsigned times = suspensions.value_or(1);
  for (unsigned done = 0; done < times; ++done) {
    ActionResult result = StatusResult(resume(process.Get()));
    if (result != ActionResult::Done) return {result, std::nullopt};
  }
  return {ActionResult::Done, suspensions};
}

// Outside the NT family each thread is resumed by itself, as many times as
// every thread had been suspended. A suspension and its resume tell a
// thread's count without changing it.
ResumeOutcome ResumeEachThread(const ProcessIdentity& identity) {
  platform::OpenThreadProc openThread = platform::FindOpenThread();
  if (openThread == nullptr) return {ActionResult::Unsupported, std::nullopt};
  // Held so that the PID stays the process's while its threads are changed.
  platform::ProcessHandle process = platform::OpenWithQuery(identity.pid, SYNCHRONIZE);
  if (!process) return {OpenFailure(), std::nullopt};
  if (!IsTheProcess(process.Get(), identity)) return {ActionResult::NotRunning, std::nullopt};
  std::vector<platform::KernelHandle> threads;
  std::optional<unsigned> lowest;
  for (DWORD id : ThreadsOf(identity.pid)) {
    platform::KernelHandle thread(openThread(THREAD_SUSPEND_RESUME, FALSE, id));
    DWORD count = thread ? SuspendThread(thread.Get()) : static_cast<DWORD>(-1);
    if (count == static_cast<DWORD>(-1)) return {SystemFailure(GetLastError()), std::nullopt};
    ResumeThread(thread.Get());
    if (!lowest || count < *lowest) lowest = count;
    threads.push_back(std::move(thread));
  }
  if (threads.empty()) return {ActionResult::NotRunning, std::nullopt};
  for (unsigned done = 0; done < *lowest; ++done) {
    for (const platform::KernelHandle& thread : threads) ResumeThread(thread.Get());
  }
  return {ActionResult::Done, lowest};
}

}  // namespace

bool IsTheProcess(HANDLE process, const ProcessIdentity& identity) {
  // The handle came from an open by exact PID; this holds where one was opened otherwise.
  DWORD held = platform::ProcessIdOf(process);
  if (held != 0 && held != identity.pid) return false;
  if (identity.creationTime != 0) {
    std::optional<LONGLONG> creation = platform::CreationTimeOf(process);
    if (creation) return static_cast<ULONGLONG>(*creation) == identity.creationTime;
  }
  if (!NamesAreChecked(identity)) return true;
  return IdentifyListedProcess(identity.pid, [&identity](std::wstring_view listed) {
           return IsChosenName(identity, listed);
         }) != ListedProcess::Other;
}

ListedProcess IdentifyProcess(const ProcessIdentity& identity) {
  platform::ProcessHandle process = platform::OpenWithQuery(identity.pid, 0);
  if (process) return IsTheProcess(process.Get(), identity) ? ListedProcess::Same : ListedProcess::Other;
  if (GetLastError() != ERROR_ACCESS_DENIED) return ListedProcess::Gone;
  // Not to be opened: the name a fresh list gives is all there is to tell.
  if (!NamesAreChecked(identity)) return ListedProcess::Same;
  return IdentifyListedProcess(identity.pid,
                               [&identity](std::wstring_view listed) { return IsChosenName(identity, listed); });
}

ListedProcess IdentifyListedProcess(DWORD pid, const ImageNameCheck& isExpected) {
  return IsNtPlatform ? nt::IdentifyListedProcess(pid, isExpected)
                      : toolhelp::IdentifyListedProcess(pid, isExpected, nullptr);
}

ProcessList TakeProcessList() { return IsNtPlatform ? NtProcessList() : ToolHelpProcessList(); }

const ProcessRecord* FindProcess(const ProcessList& list, DWORD pid) {
  for (const ProcessRecord& record : list) {
    if (record.pid == pid) return &record;
  }
  return nullptr;
}

std::vector<uint32_t> ParentIndices(const ProcessList& list) {
  std::vector<tree::TreeRecord> records;
  records.reserve(list.size());
  for (const ProcessRecord& record : list) {
    records.push_back(tree::TreeRecord{record.pid, record.parentPid, static_cast<LONGLONG>(record.creationTime)});
  }
  return tree::ParentIndices(records.data(), records.size());
}

std::vector<const ProcessRecord*> TreeChildrenFirst(const ProcessList& list, const ProcessRecord& root) {
  std::vector<const ProcessRecord*> order;
  size_t rootIndex = static_cast<size_t>(&root - list.data());
  if (rootIndex >= list.size()) return order;
  // Each record's children, from one pass over the list.
  std::vector<uint32_t> parents = ParentIndices(list);
  std::vector<std::vector<size_t>> children(list.size());
  for (size_t index = 0; index < list.size(); ++index) {
    if (parents[index] != tree::NoParent) children[parents[index]].push_back(index);
  }
  // Depth first, each process after its children; the rule makes every
  // parent older than its children, so no record is met twice.
  std::vector<std::pair<size_t, size_t>> stack{{rootIndex, 0}};
  while (!stack.empty()) {
    auto& [index, next] = stack.back();
    if (next < children[index].size()) {
      size_t child = children[index][next++];
      stack.emplace_back(child, 0);
      continue;
    }
    order.push_back(&list[index]);
    stack.pop_back();
  }
  return order;
}

std::vector<DWORD> HostAndAncestors(const ProcessList& list) {
  std::vector<DWORD> chain{GetCurrentProcessId()};
  const ProcessRecord* host = FindProcess(list, chain.front());
  if (host == nullptr) return chain;
  std::vector<uint32_t> parents = ParentIndices(list);
  for (uint32_t index = parents[static_cast<size_t>(host - list.data())]; index != tree::NoParent;
       index = parents[index]) {
    chain.push_back(list[index].pid);
  }
  return chain;
}

ProcessIdentity IdentityOf(const ProcessRecord& record) {
  return ProcessIdentity{record.pid, record.creationTime, record.imageName, nullptr};
}

ActionResult EndProcess(const ProcessIdentity& identity) {
  platform::HeldProcessCheck isTheOne = [&identity](HANDLE process) { return IsTheProcess(process, identity); };
  // The delete's way of ending: on the NT family with the privilege of a token of its own.
  platform::EndResult result =
      IsNtPlatform ? nt::EndProcessById(identity.pid, isTheOne) : platform::EndHeldProcess(identity.pid, isTheOne);
  switch (result.outcome) {
    case platform::EndOutcome::Ended:
      return ActionResult::Done;
    case platform::EndOutcome::NotOpened:
      return result.error == ERROR_ACCESS_DENIED ? ActionResult::AccessDenied : ActionResult::NotRunning;
    case platform::EndOutcome::NotTheOne:
      return ActionResult::NotRunning;
    case platform::EndOutcome::NotEnded:
      break;
  }
  return SystemFailure(result.error);
}

ActionResult SuspendProcess(const ProcessIdentity& identity) {
  if (IsNtPlatform) {
    platform::NtSuspendOrResumeProcessProc suspend = platform::FindNtSuspendProcess();
    if (suspend == nullptr) return ActionResult::Unsupported;
    nt::DebugPrivilegeScope privilege;
    platform::ProcessHandle process = platform::OpenWithQuery(identity.pid, SuspendResumeAccess);
    if (!process) return OpenFailure();
    if (!IsTheProcess(process.Get(), identity)) return ActionResult::NotRunning;
    return StatusResult(suspend(process.Get()));
  }
  // Held so that the PID stays the process's while its threads are changed.
  platform::ProcessHandle process = platform::OpenWithQuery(identity.pid, SYNCHRONIZE);
  if (!process) return OpenFailure();
  if (!IsTheProcess(process.Get(), identity)) return ActionResult::NotRunning;
  return SuspendEachThread(identity.pid);
}

ResumeOutcome ResumeProcess(const ProcessIdentity& identity) {
  return IsNtPlatform ? ResumeOnNt(identity) : ResumeEachThread(identity);
}

ActionResult SetPriorityClassOf(const ProcessIdentity& identity, DWORD priorityClass) {
  // No debug privilege for this: the inspector's buttons never took it.
  platform::ProcessHandle process = platform::OpenWithQuery(identity.pid, PriorityAccess);
  if (!process) return OpenFailure();
  if (!IsTheProcess(process.Get(), identity)) return ActionResult::NotRunning;
  if (!SetPriorityClass(process.Get(), priorityClass)) return SystemFailure(GetLastError());
  return ActionResult::Done;
}

bool TerminateCheckedProcess(const ProcessIdentity& identity) {
  platform::HeldProcessCheck isTheOne = [&identity](HANDLE process) { return IsTheProcess(process, identity); };
  if (IsNtPlatform) return nt::EndProcessById(identity.pid, isTheOne).outcome == platform::EndOutcome::Ended;
  return toolhelp::TerminateProcessById(identity.pid, isTheOne);
}

}  // namespace process_actions
