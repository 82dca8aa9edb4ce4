#include "commands/process_action_commands.h"

#include <cstdint>
#include <string>

#include "backend/process_layer/process_actions.h"
#include "backend/process_layer/process_affinity.h"
#include "backend/process_layer/process_figures.h"
#include "commands/command_targets.h"
#include "host_interface/host_interface.h"

namespace {

using process_actions::ActionResult;

std::wstring HexText(uint64_t number) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), L"0123456789ABCDEF"[number & 0xF]);
    number >>= 4;
  } while (number != 0);
  return L"0x" + digits;
}

// The mask must name processors the system has; else the one message says why.
bool IsMaskOfTheSystem(const QuoteCommand& command, const CommandHost& host) {
  uint64_t system = process_affinity::SystemMask();
  std::wstring why;
  if (command.affinityMask == 0) {
    why = L"a process needs at least one processor: the mask 0 is refused.";
  } else if ((command.affinityMask & ~system) != 0) {
    why = L"the mask names processors this system lacks; it has " + HexText(system) + L".";
  } else {
    return true;
  }
  host.showMessage(L"\"affinity\" refused: " + why);
  return false;
}

ActionResult Act(const QuoteCommand& command, const process_actions::ProcessRecord& record) {
  process_actions::ProcessIdentity identity = process_actions::IdentityOf(record);
  switch (command.kind) {
    case QuoteCommandKind::Suspend:
      return process_actions::SuspendProcess(identity);
    case QuoteCommandKind::Priority:
      return process_actions::SetPriorityClassOf(identity, command.priorityClass);
    case QuoteCommandKind::Affinity:
      return process_affinity::SetAffinityOf(identity, command.affinityMask);
    default:
      return process_actions::EndProcess(identity);
  }
}

// The host's log line of what was done to the process.
std::wstring DoneLine(const QuoteCommand& command, const process_actions::ProcessRecord& record) {
  std::wstring name = ListedName(record);
  switch (command.kind) {
    case QuoteCommandKind::Suspend:
      return L"Suspended " + name;
    case QuoteCommandKind::Priority:
      return L"Set the priority class of " + name + L" to " + PriorityClassWord(command.priorityClass);
    case QuoteCommandKind::Affinity:
      return L"Set the affinity of " + name + L" to " + HexText(command.affinityMask);
    default:
      return L"Ended " + name;
  }
}

// Ending a process the system marks critical, or suspending it, stops
// Windows: the user is asked first, naming it. No (or a host that cannot
// ask) leaves it alone.
bool MayEndOrSuspend(const QuoteCommand& command, const process_actions::ProcessRecord& record,
                     const CommandHost& host) {
  if (!figures::IsCriticalProcess(record.pid, static_cast<LONGLONG>(record.creationTime))) return true;
  std::wstring name = ListedName(record);
  if (command.kind == QuoteCommandKind::Suspend) {
    return host.askYesNo(L"Windows stops when " + name + L" ends, and may stop answering while it is suspended.\n\nSuspend " +
                         name + L" all the same?");
  }
  return host.askYesNo(L"Windows stops when " + name + L" ends.\n\nEnd " + name + L" all the same?");
}

// Resumes the process as many times as it was suspended, and says so: the
// log line when it was resumed, a note when it was not suspended.
void Resume(const ChosenTarget& chosen, const CommandHost& host, TargetOutcome& outcome) {
  process_actions::ResumeOutcome resumed = process_actions::ResumeProcess(process_actions::IdentityOf(*chosen.record));
  if (resumed.result != ActionResult::Done) {
    outcome.Fail(*chosen.target, ResultText(resumed.result));
    return;
  }
  std::wstring name = ListedName(*chosen.record);
  if (resumed.suspensions == 0u) {
    outcome.Note(*chosen.target, TargetAnswer{true, name + L" was not suspended: nothing was resumed."});
    return;
  }
  std::wstring times = resumed.suspensions > 1u
                           ? L", which had been suspended " + std::to_wstring(*resumed.suspensions) + L" times"
                           : L"";
  host.writeLog(LogKind::Details, L"Resumed " + name + times);
}

}  // namespace

int RunProcessActionCommand(const QuoteCommand& command, const CommandHost& host) {
  if (command.kind == QuoteCommandKind::Affinity && !IsMaskOfTheSystem(command, host)) return FsExecuteError;
  // Ending or suspending the host, or what started it, would take the user's file manager with it.
  bool endsOrSuspends = command.kind == QuoteCommandKind::Kill || command.kind == QuoteCommandKind::Suspend;
  TargetOutcome outcome(command);
  ChosenTargets targets =
      ChooseTargets(command, host, endsOrSuspends ? HostGuard::Refuse : HostGuard::Allow, outcome);
  for (const ChosenTarget& each : targets.chosen) {
    if (endsOrSuspends && !MayEndOrSuspend(command, *each.record, host)) continue;
    if (command.kind == QuoteCommandKind::Resume) {
      Resume(each, host, outcome);
      continue;
    }
    ActionResult result = Act(command, *each.record);
    if (result != ActionResult::Done) {
      outcome.Fail(*each.target, ResultText(result));
    } else {
      host.writeLog(LogKind::Details, DoneLine(command, *each.record));
    }
  }
  return outcome.Tell(host);
}
