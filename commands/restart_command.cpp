// The messages of a restart, over the back-end's restart.
#include "commands/restart_command.h"

#include "backend/process_layer/process_figures.h"
#include "backend/process_layer/process_restart.h"
#include "commands/command_targets.h"
#include "host_interface/local_files.h"

namespace {

TargetAnswer RestartChosenProcess(const process_actions::ProcessRecord& record, const CommandHost& host) {
  using process_restart::RestartResult;
  process_restart::RestartOutcome outcome = process_restart::RestartProcess(process_actions::IdentityOf(record));
  switch (outcome.result) {
    case RestartResult::Restarted:
      host.writeLog(LogKind::Details, L"Restarted " + ListedName(record) + L" as " +
                                          ListedName(record.imageName, outcome.newPid));
      return TargetAnswer{true, L"Restarted " + record.imageName + L": the new process is PID " +
                                    std::to_wstring(outcome.newPid) + L" (" +
                                    ListedName(record.imageName, outcome.newPid) + L")."};
    case RestartResult::NotRunning:
      return TargetAnswer{false, L"not running"};
    case RestartResult::AccessDenied:
      return TargetAnswer{false, L"access denied"};
    case RestartResult::Unreadable:
      return TargetAnswer{false, L"its program, command line or current folder cannot be read; it was left running"};
    case RestartResult::NotEnded:
      return TargetAnswer{false, L"the system refused to end it"};
    case RestartResult::NotStarted:
      return TargetAnswer{false, L"its program could not be started again (" + SystemErrorText(outcome.error) +
                                     L"); it was left running"};
    case RestartResult::NotResumed:
      break;
  }
  return TargetAnswer{false, L"it was ended, but its new process could not be let run (" +
                                 SystemErrorText(outcome.error) + L")"};
}

}  // namespace

int RunRestartCommand(const QuoteCommand& command, const CommandHost& host) {
  TargetOutcome outcome(command);
  // Restarting the host, or what started it, would end the user's file manager.
  ChosenTargets targets = ChooseTargets(command, host, HostGuard::Refuse, outcome);
  for (const ChosenTarget& each : targets.chosen) {
    // A restart ends the process first: one the system marks critical is asked about, naming it.
    const process_actions::ProcessRecord& record = *each.record;
    if (figures::IsCriticalProcess(record.pid, static_cast<LONGLONG>(record.creationTime)) &&
        !host.askYesNo(L"Windows stops when " + ListedName(record) + L" ends.\n\nRestart " + ListedName(record) +
                       L" all the same?")) {
      continue;
    }
    outcome.Note(*each.target, RestartChosenProcess(record, host));
  }
  return outcome.Tell(host);
}
