// What the commands on TARGETs share: each target resolved to the process it
// names in one list taken now, and the one message at the end that notes
// what was done and names each target that failed and why.
#pragma once

#include <windows.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "backend/process_layer/process_actions.h"
#include "commands/command_host.h"
#include "commands/command_texts.h"
#include "commands/quote_command.h"

// What a command tells the user at its end: its notes, then its failures.
class TargetOutcome {
 public:
  explicit TargetOutcome(const QuoteCommand& command) : command_(command) {}

  void Fail(const QuoteTarget& target, const std::wstring& why);
  // A success's note, when it has one, or a failure.
  void Note(const QuoteTarget& target, const TargetAnswer& answer);
  // A note of the command as a whole.
  void Remark(const std::wstring& text) { notes_.push_back(text); }
  // Writes each failure into the host's log, then shows the one message
  // when there is a note or a failure. FsExecuteOk when nothing failed and
  // the user did not decline, else FsExecuteError.
  int Tell(const CommandHost& host, bool declined = false) const;

 private:
  std::wstring FailureMessage() const;

  const QuoteCommand& command_;
  std::vector<std::wstring> failures_;
  std::vector<std::wstring> notes_;
  std::unordered_set<const QuoteTarget*> failedTargets_;
};

// A target and the process it names now, a record of ChosenTargets::list.
struct ChosenTarget {
  const QuoteTarget* target;
  const process_actions::ProcessRecord* record;
};

// The targets of a command, in the list they were resolved in. It holds
// pointers into its own list: moved, never copied.
struct ChosenTargets {
  ChosenTargets() = default;
  ChosenTargets(ChosenTargets&&) = default;
  ChosenTargets(const ChosenTargets&) = delete;

  process_actions::ProcessList list;
  std::vector<DWORD> guarded;  // process_actions::HostAndAncestors of the list
  std::vector<ChosenTarget> chosen;
};

// Whether a command may reach the process that hosts the module and those
// that started it: those that end or suspend may not.
enum class HostGuard { Refuse, Allow };

// Takes a process list and resolves each target in it. A target that names
// no process now (not a name or a PID, not running, a listed name whose PID
// another process holds now, or one the last listing does not show) or a
// guarded one is left out, its failure noted. A file name's record is then
// the process the listing showed: the same PID, image and creation time.
ChosenTargets ChooseTargets(const QuoteCommand& command, const CommandHost& host, HostGuard guard,
                            TargetOutcome& outcome);
