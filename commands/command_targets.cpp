#include "commands/command_targets.h"

#include <algorithm>

#include "host_interface/host_interface.h"

namespace {

constexpr wchar_t NotInTheLastListing[] =
    L"not in the task manager's last listing; reread it (Ctrl+R) and try again";

}  // namespace

void TargetOutcome::Fail(const QuoteTarget& target, const std::wstring& why) {
  failures_.push_back(target.text + L": " + why);
  failedTargets_.insert(&target);
}

void TargetOutcome::Note(const QuoteTarget& target, const TargetAnswer& answer) {
  if (!answer.done) {
    Fail(target, answer.text);
  } else if (!answer.text.empty()) {
    notes_.push_back(answer.text);
  }
}

int TargetOutcome::Tell(const CommandHost& host, bool declined) const {
  for (const std::wstring& failure : failures_) {
    host.writeLog(LogKind::ImportantError, L"\"" + command_.word + L"\" failed for " + failure);
  }
  if (!failures_.empty() || !notes_.empty()) {
    std::wstring message;
    for (const std::wstring& note : notes_) message += (message.empty() ? L"" : L"\n") + note;
    if (!failures_.empty()) message += (message.empty() ? L"" : L"\n\n") + FailureMessage();
    host.showMessage(message);
  }
  return failures_.empty() && !declined ? FsExecuteOk : FsExecuteError;
}

std::wstring TargetOutcome::FailureMessage() const {
  std::wstring message = L"\"" + command_.word + L"\" failed for " + std::to_wstring(failedTargets_.size()) +
                         L" of " + std::to_wstring(command_.targets.size()) +
                         (command_.targets.size() == 1 ? L" target:" : L" targets:");
  // Each line a sentence; the log's lines stay as they are.
  for (const std::wstring& failure : failures_) message += L"\n" + AsSentence(failure);
  return message;
}

ChosenTargets ChooseTargets(const QuoteCommand& command, const CommandHost& host, HostGuard guard,
                            TargetOutcome& outcome) {
  ChosenTargets targets;
  targets.list = process_actions::TakeProcessList();
  targets.guarded = process_actions::HostAndAncestors(targets.list);
  for (const QuoteTarget& target : command.targets) {
    if (target.kind == QuoteTargetKind::Invalid) {
      outcome.Fail(target, L"neither a file name as listed nor a PID");
      continue;
    }
    const process_actions::ProcessRecord* record = process_actions::FindProcess(targets.list, target.pid);
    if (record == nullptr) {
      outcome.Fail(target, L"not running");
      continue;
    }
    // PIDs are reused soon: a file name must still be the one the listing gives.
    if (target.kind == QuoteTargetKind::FileName &&
        !host.isListedFileName(record->imageName, record->pid, target.fileName)) {
      outcome.Fail(target, L"not running (its PID now belongs to " + ListedName(*record) + L")");
      continue;
    }
    // Nor may it reach a younger process of the same image that took the PID:
    // the name is the process the last listing showed under it, or none.
    if (target.kind == QuoteTargetKind::FileName) {
      std::optional<LONGLONG> listedAt = host.listedCreationTime(record->pid, target.fileName);
      // A process of that image runs under the PID, but the user never saw
      // it: rereading the directory shows it, and then the name reaches it.
      if (!listedAt) {
        outcome.Fail(target, NotInTheLastListing);
        continue;
      }
      if (*listedAt != 0 && record->creationTime != static_cast<ULONGLONG>(*listedAt)) {
        outcome.Fail(target, L"not running");
        continue;
      }
    }
    if (guard == HostGuard::Refuse) {
      auto at = std::find(targets.guarded.begin(), targets.guarded.end(), record->pid);
      if (at == targets.guarded.begin()) {
        outcome.Fail(target, L"refused: it is the process that hosts the task manager");
        continue;
      }
      if (at != targets.guarded.end()) {
        outcome.Fail(target, L"refused: it started the process that hosts the task manager");
        continue;
      }
    }
    targets.chosen.push_back({&target, record});
  }
  return targets;
}
