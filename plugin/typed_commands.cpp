#include "plugin/typed_commands.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "backend/process_actions.h"
#include "backend/process_affinity.h"
#include "plugin/dump_command.h"
#include "plugin/fsplugin.h"
#include "plugin/holds_command.h"
#include "plugin/listing_csv.h"
#include "plugin/process_file_name.h"
#include "plugin/quote_command.h"
#include "plugin/restart_command.h"

namespace {

using process_actions::ActionResult;
using process_actions::ProcessList;
using process_actions::ProcessRecord;

// How many names the question of "kill -t" shows before "and N more".
constexpr size_t NamesInQuestion = 5;

std::wstring ListedName(const ProcessRecord& record) {
  WCHAR name[MAX_PATH];
  size_t length = WriteProcessFileName(name, record.imageName, record.pid);
  return std::wstring(name, length);
}

std::wstring ResultText(ActionResult result) {
  switch (result) {
    case ActionResult::Done:
      return L"done";
    case ActionResult::NotRunning:
      return L"not running";
    case ActionResult::AccessDenied:
      return L"access denied";
    case ActionResult::Unsupported:
      return L"the system cannot suspend or resume a process";
    case ActionResult::Failed:
      break;
  }
  return L"the system refused";
}

std::wstring HexText(uint64_t number) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), L"0123456789ABCDEF"[number & 0xF]);
    number >>= 4;
  } while (number != 0);
  return L"0x" + digits;
}

// A target and the process it names now.
struct ChosenTarget {
  const QuoteTarget* target;
  const ProcessRecord* record;
};

class CommandRun {
 public:
  CommandRun(const QuoteCommand& command, const CommandHost& host) : command_(command), host_(host) {}

  int Run() {
    if (command_.kind == QuoteCommandKind::Affinity && !IsMaskOfTheSystem()) return AnswerOf(true, told_);
    list_ = process_actions::TakeProcessList();
    guarded_ = process_actions::HostAndAncestors(list_);
    std::vector<ChosenTarget> chosen;
    for (const QuoteTarget& target : command_.targets) {
      const ProcessRecord* record = Resolve(target);
      if (record != nullptr) chosen.push_back({&target, record});
    }
    bool declined = false;
    switch (command_.kind) {
      case QuoteCommandKind::KillTree:
        declined = !EndTrees(chosen);
        break;
      case QuoteCommandKind::Kill:
      case QuoteCommandKind::Suspend:
      case QuoteCommandKind::Resume:
      case QuoteCommandKind::Priority:
      case QuoteCommandKind::Affinity:
        for (const ChosenTarget& each : chosen) {
          ActionResult result = Act(*each.record);
          if (result != ActionResult::Done) Fail(*each.target, ResultText(result));
        }
        break;
      case QuoteCommandKind::Restart:
        for (const ChosenTarget& each : chosen) Note(*each.target, RestartChosenProcess(*each.record));
        break;
      case QuoteCommandKind::Dump:
        for (const ChosenTarget& each : chosen) Note(*each.target, DumpChosenProcess(*each.record, command_, host_));
        break;
      case QuoteCommandKind::Holds:
      case QuoteCommandKind::Save:
      case QuoteCommandKind::Help:
        break;
    }
    if (AnswersWithMessage()) {
      if (!failures_.empty() || !notes_.empty()) told_ = host_.showMessage(Message());
      return AnswerOf(!failures_.empty(), told_);
    }
    if (!failures_.empty()) host_.showMessage(FailureMessage());
    return failures_.empty() && !declined ? FsExecuteOk : FsExecuteError;
  }

 private:
  bool EndsOrSuspends() const {
    return command_.kind == QuoteCommandKind::Kill || command_.kind == QuoteCommandKind::KillTree ||
           command_.kind == QuoteCommandKind::Suspend || command_.kind == QuoteCommandKind::Restart;
  }

  // The commands whose every answer and error is one message, after which the line answers 0.
  bool AnswersWithMessage() const {
    return command_.kind == QuoteCommandKind::Affinity || command_.kind == QuoteCommandKind::Restart ||
           command_.kind == QuoteCommandKind::Dump;
  }

  void Note(const QuoteTarget& target, const TargetAnswer& answer) {
    if (!answer.done) {
      Fail(target, answer.text);
    } else if (!answer.text.empty()) {
      notes_.push_back(answer.text);
    }
  }

  // The mask must name processors the system has; else the one message says why.
  bool IsMaskOfTheSystem() {
    uint64_t system = process_affinity::SystemMask();
    std::wstring why;
    if (command_.affinityMask == 0) {
      why = L"a process needs at least one processor: the mask 0 is refused.";
    } else if ((command_.affinityMask & ~system) != 0) {
      why = L"the mask names processors this system lacks; it has " + HexText(system) + L".";
    } else {
      return true;
    }
    told_ = host_.showMessage(L"\"affinity\" refused: " + why);
    return false;
  }

  // The notes of what was done, then what failed.
  std::wstring Message() const {
    std::wstring message;
    for (const std::wstring& note : notes_) message += (message.empty() ? L"" : L"\n") + note;
    if (!failures_.empty()) message += (message.empty() ? L"" : L"\n\n") + FailureMessage();
    return message;
  }

  void Fail(const QuoteTarget& target, const std::wstring& why) {
    failures_.push_back(target.text + L": " + why);
    failedTargets_.insert(&target);
  }

  // The process a target names now; none (and a failure noted) when it names none.
  const ProcessRecord* Resolve(const QuoteTarget& target) {
    if (target.kind == QuoteTargetKind::Invalid) {
      Fail(target, L"neither a file name as listed nor a PID");
      return nullptr;
    }
    const ProcessRecord* record = process_actions::FindProcess(list_, target.pid);
    if (record == nullptr) {
      Fail(target, L"not running");
      return nullptr;
    }
    // PIDs are reused soon: a file name must still be the one the listing gives.
    if (target.kind == QuoteTargetKind::FileName &&
        !host_.isListedFileName(record->imageName, record->pid, target.fileName)) {
      Fail(target, L"not running (its PID now belongs to " + ListedName(*record) + L")");
      return nullptr;
    }
    if (EndsOrSuspends()) {
      auto at = std::find(guarded_.begin(), guarded_.end(), record->pid);
      if (at == guarded_.begin()) {
        Fail(target, L"refused: it is the process that hosts the task manager");
        return nullptr;
      }
      if (at != guarded_.end()) {
        Fail(target, L"refused: it started the process that hosts the task manager");
        return nullptr;
      }
    }
    return record;
  }

  ActionResult Act(const ProcessRecord& record) const {
    process_actions::ProcessIdentity identity = process_actions::IdentityOf(record);
    switch (command_.kind) {
      case QuoteCommandKind::Suspend:
        return process_actions::SuspendProcess(identity);
      case QuoteCommandKind::Resume:
        return process_actions::ResumeProcess(identity);
      case QuoteCommandKind::Priority:
        return process_actions::SetPriorityClassOf(identity, command_.priorityClass);
      case QuoteCommandKind::Affinity:
        return process_affinity::SetAffinityOf(identity, command_.affinityMask);
      default:
        return process_actions::EndProcess(identity);
    }
  }

  // Each target's tree, children first; a process in two trees is ended once.
  // False when the user did not agree (or could not be asked): nothing ends.
  bool EndTrees(const std::vector<ChosenTarget>& chosen) {
    // Each process of the trees, with the target whose tree it is in.
    std::vector<ChosenTarget> order;
    std::unordered_set<DWORD> taken;
    for (const ChosenTarget& each : chosen) {
      for (const ProcessRecord* record : process_actions::TreeChildrenFirst(list_, *each.record)) {
        if (taken.insert(record->pid).second) order.push_back({each.target, record});
      }
    }
    if (order.empty()) return true;
    std::wstring question = order.size() == 1 ? L"End 1 process?\n"
                                              : L"End " + std::to_wstring(order.size()) +
                                                    L" processes, each one's children before it?\n";
    for (size_t index = 0; index < order.size() && index < NamesInQuestion; ++index) {
      question += L"\n" + ListedName(*order[index].record);
    }
    if (order.size() > NamesInQuestion) {
      question += L"\nand " + std::to_wstring(order.size() - NamesInQuestion) + L" more";
    }
    if (!host_.askYesNo(question)) return false;
    for (const ChosenTarget& member : order) {
      ActionResult result = Act(*member.record);
      if (result == ActionResult::Done) continue;
      if (member.record->pid == member.target->pid) {
        Fail(*member.target, ResultText(result));
      } else {
        Fail(*member.target, ListedName(*member.record) + L", which it started: " + ResultText(result));
      }
    }
    return true;
  }

  std::wstring FailureMessage() const {
    std::wstring message = L"\"" + command_.word + L"\" failed for " + std::to_wstring(failedTargets_.size()) +
                           L" of " + std::to_wstring(command_.targets.size()) +
                           (command_.targets.size() == 1 ? L" target:" : L" targets:");
    for (const std::wstring& failure : failures_) message += L"\n" + failure;
    return message;
  }

  const QuoteCommand& command_;
  const CommandHost& host_;
  ProcessList list_;
  std::vector<DWORD> guarded_;
  std::vector<std::wstring> failures_;
  std::vector<std::wstring> notes_;
  std::unordered_set<const QuoteTarget*> failedTargets_;
  bool told_ = false;
};

}  // namespace

int AnswerOf(bool failed, bool told) { return failed && !told ? FsExecuteError : FsExecuteOk; }

int RunTypedCommand(std::wstring_view line, const CommandHost& host) {
  QuoteCommand command = ParseQuoteCommand(line);
  if (!command.error.empty()) {
    host.showMessage(command.error);
    return FsExecuteError;
  }
  switch (command.kind) {
    case QuoteCommandKind::Help:
      return host.showMessage(QuoteCommandHelp) ? FsExecuteOk : FsExecuteError;
    case QuoteCommandKind::Holds:
      return RunHoldsCommand(command, host);
    case QuoteCommandKind::Save:
      return RunSaveCommand(command, host);
    default:
      return CommandRun(command, host).Run();
  }
}
