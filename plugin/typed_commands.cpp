// Runs a parsed typed line on the process actions, and tells the user the
// outcome through the host's request callback in one message.
#include "plugin/typed_commands.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "backend/process_layer/process_actions.h"
#include "backend/process_layer/process_affinity.h"
#include "plugin/dump_command.h"
#include "plugin/host_interface.h"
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
// How many times "kill -t" takes the trees again and ends what is in them:
// enough for processes that start children while they are being ended.
constexpr int EndingRounds = 16;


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
    if (command_.kind == QuoteCommandKind::Affinity && !IsMaskOfTheSystem()) return FsExecuteError;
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
    // Only restart and dump note what they did.
    if (!failures_.empty() || !notes_.empty()) host_.showMessage(Message());
    return failures_.empty() && !declined ? FsExecuteOk : FsExecuteError;
  }

 private:
  bool EndsOrSuspends() const {
    return command_.kind == QuoteCommandKind::Kill || command_.kind == QuoteCommandKind::KillTree ||
           command_.kind == QuoteCommandKind::Suspend || command_.kind == QuoteCommandKind::Restart;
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
    host_.showMessage(L"\"affinity\" refused: " + why);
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
  // The question names the trees as they stand now; what ends is each tree
  // as it stands once the user has agreed, taken again after each round so
  // that the children its processes start meanwhile end too, until none is
  // left. What is still running at the end is named in the message.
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

    std::vector<TreeMember> members;
    for (const ChosenTarget& each : chosen) members.push_back({*each.record, each.target, {}});
    for (int round = 0; round < EndingRounds; ++round) {
      bool anyTried = false;
      for (size_t index : RunningMembers(members)) {
        TreeMember& member = members[index];
        // One that could not be ended is not tried again.
        if (!member.failure.empty()) continue;
        anyTried = true;
        ActionResult result = Act(member.record);
        if (result != ActionResult::Done) member.failure = ResultText(result);
      }
      if (!anyTried) break;
    }
    for (size_t index : RunningMembers(members)) {
      const TreeMember& member = members[index];
      std::wstring why = member.failure.empty() ? L"still running" : member.failure;
      if (member.record.pid == member.target->pid) {
        Fail(*member.target, why);
      } else {
        Fail(*member.target, ListedName(member.record) + L", which it started: " + why);
      }
    }
    return true;
  }

  // A process of the trees being ended: as a list showed it, and whose tree it is in.
  struct TreeMember {
    ProcessRecord record;
    const QuoteTarget* target;
    std::wstring failure;  // why it could not be ended; empty while it could be
  };

  // The members that a list taken now shows running, children first. A
  // process that names a member as its parent and started after it joins the
  // members (so do its own children): the tree rule, which still holds for a
  // parent that has ended meanwhile.
  std::vector<size_t> RunningMembers(std::vector<TreeMember>& members) {
    ProcessList now = process_actions::TakeProcessList();
    // Oldest first: a parent is met before its children.
    std::vector<const ProcessRecord*> byAge;
    for (const ProcessRecord& record : now) byAge.push_back(&record);
    std::stable_sort(byAge.begin(), byAge.end(), [](const ProcessRecord* a, const ProcessRecord* b) {
      return a->creationTime < b->creationTime;
    });
    std::vector<size_t> running;
    for (const ProcessRecord* record : byAge) {
      size_t found = members.size();
      const QuoteTarget* parentTarget = nullptr;
      for (size_t index = 0; index < members.size(); ++index) {
        const ProcessRecord& member = members[index].record;
        if (member.pid == record->pid && member.creationTime == record->creationTime) found = index;
        if (member.pid == record->parentPid && member.creationTime < record->creationTime) {
          parentTarget = members[index].target;
        }
      }
      if (found == members.size()) {
        if (parentTarget == nullptr) continue;
        if (std::find(guarded_.begin(), guarded_.end(), record->pid) != guarded_.end()) continue;
        members.push_back({*record, parentTarget, {}});
      }
      running.push_back(found);
    }
    // Children first: each started after its parent.
    std::reverse(running.begin(), running.end());
    return running;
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
};

}  // namespace

std::wstring ListedName(std::wstring_view imageName, DWORD pid) {
  WCHAR name[MAX_PATH];
  size_t length = WriteProcessFileName(name, imageName, pid);
  return std::wstring(name, length);
}

std::wstring ListedName(const ProcessRecord& record) { return ListedName(record.imageName, record.pid); }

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


int RunTypedCommand(std::wstring_view line, const CommandHost& host) {
  QuoteCommand command = ParseQuoteCommand(line);
  int answer = FsExecuteError;
  if (!command.error.empty()) {
    host.showMessage(command.error);
  } else {
    switch (command.kind) {
      case QuoteCommandKind::Help:
        host.showMessage(QuoteCommandHelp);
        break;
      case QuoteCommandKind::Holds:
        answer = RunHoldsCommand(command, host);
        break;
      case QuoteCommandKind::Save:
        answer = RunSaveCommand(command, host);
        break;
      default:
        answer = CommandRun(command, host).Run();
        break;
    }
  }
  // The user has the plugin's own message: a failure answer would make the
  // host show one more box of its own.
  return host.canRequest ? FsExecuteOk : answer;
}
