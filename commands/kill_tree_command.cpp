// The question names the trees as they stand now, each typed process first;
// what ends is each tree as it stands once the user has agreed, taken again
// after each round so that the children its processes start meanwhile end
// too, until none is left. What one answer never ends is named and left
// running. One answer ends at most ten processes of those the question
// names, and with them the children they start meanwhile, without which
// their trees would live on. What is still running at the end is named in
// the message.
#include "commands/kill_tree_command.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backend/process_layer/kept_processes.h"
#include "backend/process_layer/process_actions.h"
#include "commands/command_progress.h"
#include "commands/command_targets.h"
#include "commands/one_answer.h"

namespace {

using process_actions::ActionResult;
using process_actions::ProcessList;
using process_actions::ProcessRecord;

// How many names a message that asks nothing shows before "and N more".
constexpr size_t NamesInMessage = 12;
// How many times the trees are taken again and what is in them ended:
// enough for processes that start children while they are being ended.
constexpr int EndingRounds = 16;

// A process of the trees being ended: as a list showed it, and whose tree it is in.
struct TreeMember {
  ProcessRecord record;
  const QuoteTarget* target;
  std::wstring failure;  // why it could not be ended; empty while it could be
};

// The members, with their indices by PID: a PID may stand for more than one
// member (one that ended, and a younger process that took its PID), each
// list of indices in the order the members joined.
class TreeMembers {
 public:
  std::vector<TreeMember>& All() { return members_; }

  void Add(TreeMember member) {
    byPid_[member.record.pid].push_back(members_.size());
    members_.push_back(std::move(member));
  }

  // The index of the member that is this process (the last to join, should
  // two be), or none.
  std::optional<size_t> Find(const ProcessRecord& record) const {
    std::optional<size_t> found;
    for (size_t index : IndicesOf(record.pid)) {
      if (members_[index].record.creationTime == record.creationTime) found = index;
    }
    return found;
  }

  // The target of the member that is the process's parent by the tree rule:
  // the PID its record names, started before it (the last to join, should
  // two be); none when no member is.
  const QuoteTarget* ParentTargetOf(const ProcessRecord& record) const {
    const QuoteTarget* target = nullptr;
    for (size_t index : IndicesOf(record.parentPid)) {
      if (members_[index].record.creationTime < record.creationTime) target = members_[index].target;
    }
    return target;
  }

 private:
  const std::vector<size_t>& IndicesOf(DWORD pid) const {
    static const std::vector<size_t> None;
    auto at = byPid_.find(pid);
    return at == byPid_.end() ? None : at->second;
  }

  std::vector<TreeMember> members_;
  std::unordered_map<DWORD, std::vector<size_t>> byPid_;
};

// The members that a list taken now shows running, children first. A
// process that names a member as its parent and started after it joins the
// members (so do its own children): the tree rule, which still holds for a
// parent that has ended meanwhile. One that one answer never ends joins
// with why, and is never tried.
std::vector<size_t> RunningMembers(TreeMembers& members) {
  ProcessList now = process_actions::TakeProcessList();
  std::optional<kept::KeptProcesses> rules;
  // Oldest first: a parent is met before its children.
  std::vector<const ProcessRecord*> byAge;
  byAge.reserve(now.size());
  for (const ProcessRecord& record : now) byAge.push_back(&record);
  std::stable_sort(byAge.begin(), byAge.end(), [](const ProcessRecord* a, const ProcessRecord* b) {
    return a->creationTime < b->creationTime;
  });
  std::vector<size_t> running;
  for (const ProcessRecord* record : byAge) {
    std::optional<size_t> found = members.Find(*record);
    if (!found) {
      const QuoteTarget* parentTarget = members.ParentTargetOf(*record);
      if (parentTarget == nullptr) continue;
      if (!rules) rules.emplace(now);
      found = members.All().size();
      members.Add({*record, parentTarget, KeptReasonText(rules->ReasonFor(*record))});
    }
    running.push_back(*found);
  }
  // Children first: each started after its parent.
  std::reverse(running.begin(), running.end());
  return running;
}

// The question's text: how many, then each one it ends, each typed process
// first and then its tree, and those it keeps.
std::wstring TreeQuestion(const OneAnswerChoice& choice) {
  size_t count = choice.endable.size();
  std::wstring question = count == 1 ? L"End 1 process?\n"
                                     : L"End " + std::to_wstring(count) + L" processes, each one's children before it?\n";
  for (const ProcessRecord* record : choice.endable) question += L"\n" + ListedName(*record);
  return question + KeptParagraphs(choice);
}

// Each target's tree, children first; a process in two trees is ended once.
// False when the user did not agree (or could not be asked): nothing ends.
bool EndTrees(const ChosenTargets& targets, const CommandHost& host, TargetOutcome& outcome) {
  // Each process of the trees once, each typed process before its tree and
  // each parent before its children, as the question names them.
  std::vector<const ProcessRecord*> named;
  std::unordered_set<DWORD> taken;
  for (const ChosenTarget& each : targets.chosen) {
    std::vector<const ProcessRecord*> tree = process_actions::TreeChildrenFirst(targets.list, *each.record);
    for (auto at = tree.rbegin(); at != tree.rend(); ++at) {
      if (taken.insert((*at)->pid).second) named.push_back(*at);
    }
  }
  if (named.empty()) return true;
  kept::KeptProcesses rules(targets.list);
  OneAnswerChoice choice = ChooseForOneAnswer(rules, named);
  std::wstring count = std::to_wstring(named.size()) + (named.size() == 1 ? L" process" : L" processes");
  if (choice.endable.empty()) {
    outcome.Remark(L"\"kill -t\" ends none of the " + count + L" of the tree." + KeptParagraphs(choice));
    return true;
  }
  if (choice.TooMany()) {
    outcome.Remark(L"\"kill -t\" would end " + std::to_wstring(choice.endable.size()) + L" processes: " +
                   JoinedNames(choice.endable, NamesInMessage) + L"." + KeptParagraphs(choice) +
                   TooManyParagraph(choice));
    return true;
  }
  if (!host.askYesNo(TreeQuestion(choice))) return false;

  TreeMembers members;
  for (const ChosenTarget& each : targets.chosen) {
    members.Add({*each.record, each.target, KeptReasonText(rules.ReasonFor(*each.record))});
  }
  // The ending runs with the progress window; Cancel ends no more processes.
  // The host hears of each one ended afterwards, from this thread.
  std::vector<size_t> ended;
  bool finished = RunWithProgress(
      host.window, L"Ending " + std::to_wstring(choice.endable.size()) +
                       (choice.endable.size() == 1 ? L" process" : L" processes"),
      [&](CommandProgress& progress) {
        for (int round = 0; round < EndingRounds; ++round) {
          bool anyTried = false;
          for (size_t index : RunningMembers(members)) {
            if (progress.Cancelled()) return;
            TreeMember& member = members.All()[index];
            // One that could not be ended, or may not be, is not tried again.
            if (!member.failure.empty()) continue;
            anyTried = true;
            ActionResult result = process_actions::EndProcess(process_actions::IdentityOf(member.record));
            if (result != ActionResult::Done) {
              member.failure = ResultText(result);
            } else {
              ended.push_back(index);
            }
          }
          if (!anyTried) break;
        }
      });
  for (size_t index : ended) host.writeLog(LogKind::Details, L"Ended " + ListedName(members.All()[index].record));
  for (size_t index : RunningMembers(members)) {
    const TreeMember& member = members.All()[index];
    std::wstring why = !member.failure.empty() ? member.failure
                       : finished              ? std::wstring(L"still running")
                                               : std::wstring(L"not ended: cancelled");
    if (member.record.pid == member.target->pid) {
      outcome.Fail(*member.target, why);
    } else {
      outcome.Fail(*member.target, ListedName(member.record) + L", which it started: " + why);
    }
  }
  return true;
}

}  // namespace

int RunKillTreeCommand(const QuoteCommand& command, const CommandHost& host) {
  TargetOutcome outcome(command);
  ChosenTargets targets = ChooseTargets(command, host, HostGuard::Refuse, outcome);
  bool declined = !EndTrees(targets, host, outcome);
  return outcome.Tell(host, declined);
}
