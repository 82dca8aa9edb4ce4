// The restart: everything read, and the new process made, before anything is
// ended, so that a process whose start cannot be repeated is left running.
#include "backend/process_layer/process_restart.h"

#include <vector>

#include "backend/process_layer/command_line.h"
#include "backend/process_layer/process_details.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "platform/module_state.h"
#include "platform/process_control.h"

namespace process_restart {

using process_actions::ActionResult;

RestartOutcome RestartProcess(const process_actions::ProcessIdentity& identity) {
  RestartOutcome outcome;
  // The command line is read only on the NT family.
  if (!IsNtPlatform) {
    outcome.result = RestartResult::Unreadable;
    return outcome;
  }
  std::wstring image;
  std::wstring commandLine;
  std::wstring folder;
  {
    platform::ProcessHandle process = platform::OpenWithQuery(identity.pid, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ);
    if (!process) {
      outcome.result = GetLastError() == ERROR_ACCESS_DENIED ? RestartResult::AccessDenied : RestartResult::NotRunning;
      return outcome;
    }
    if (!process_actions::IsTheProcess(process.Get(), identity)) return outcome;
    image = details::ImagePathOf(process.Get());
    commandLine = nt::ReadCommandLine(process.Get());
    folder = nt::ReadCurrentDirectory(process.Get());
  }
  if (image.empty() || commandLine.empty() || folder.empty()) {
    outcome.result = RestartResult::Unreadable;
    return outcome;
  }
  // The new process is made first, suspended, from the executable the system
  // names (never the command line's first word: the line is handed on as the
  // process had it). Only once it exists is the old one ended, and only then
  // does the new one run: a program that cannot be started again leaves the
  // old one running, and one that allows a single instance finds none.
  std::vector<WCHAR> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(image.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      folder.c_str(), &startup, &started)) {
    outcome.result = RestartResult::NotStarted;
    outcome.error = GetLastError();
    return outcome;
  }
  platform::KernelHandle process(started.hProcess);
  platform::KernelHandle thread(started.hThread);
  ActionResult ended = process_actions::EndProcess(identity);
  if (ended != ActionResult::Done) {
    // Nothing of it ran: it goes, and the old process stays as it was.
    TerminateProcess(process.Get(), 1);
    WaitForSingleObject(process.Get(), 1000);
    outcome.result = ended == ActionResult::NotRunning     ? RestartResult::NotRunning
                     : ended == ActionResult::AccessDenied ? RestartResult::AccessDenied
                                                           : RestartResult::NotEnded;
    return outcome;
  }
  if (ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
    // The old one has ended: a new one that cannot run is no restart.
    outcome.error = GetLastError();
    TerminateProcess(process.Get(), 1);
    outcome.result = RestartResult::NotResumed;
    return outcome;
  }
  outcome.result = RestartResult::Restarted;
  outcome.newPid = started.dwProcessId;
  return outcome;
}

}  // namespace process_restart
