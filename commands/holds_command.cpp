// The question and the ending of "holds", over the handle search of the
// back-end; the processes one answer may end are ended as the typed kill
// ends them.
#include "commands/holds_command.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "backend/process_layer/file_holders.h"
#include "backend/process_layer/kept_processes.h"
#include "backend/process_layer/process_actions.h"
#include "commands/command_progress.h"
#include "commands/command_texts.h"
#include "commands/held_path_checks.h"
#include "commands/one_answer.h"
#include "host_interface/host_interface.h"

namespace {

using process_actions::ProcessRecord;

// How much of each holder and of the holders the question names.
constexpr size_t HoldsNamedPerProcess = 3;
constexpr size_t ProcessesNamed = 12;
// How many of the paths that are not there the message names (a drop may bring many).
constexpr size_t MissingNamed = 5;


const wchar_t* KindWord(holders::HoldKind kind) {
  switch (kind) {
    case holders::HoldKind::Image:
      return L"runs ";
    case holders::HoldKind::Module:
      return L"has loaded ";
    case holders::HoldKind::Handle:
      break;
  }
  return L"has open ";
}

}  // namespace

std::wstring SearchNotes(const holders::Search& search) {
  std::wstring notes;
  if (!search.handlesAsked) {
    notes += L"\n\nThis system does not tell which files processes have open: only the programs and the modules "
             L"they loaded were looked at.";
  }
  if (search.processesWithoutModules != 0) {
    notes += L"\n\nThe modules of " + Count(search.processesWithoutModules, L"process", L"processes") +
             L" could not be listed (a 64-bit process, seen from the 32-bit module, or one that may not be "
             L"read): at most the program each runs was looked at.";
  }
  if (search.unaskedHandles != 0) {
    notes += L"\n\n" + Count(search.unaskedHandles, L"handle", L"handles") + L" could not be asked";
    notes += search.outOfTime ? L" in the time the search has." : L".";
  }
  if (search.processesNotLookedAt != 0) {
    notes += L"\n\nThe programs and modules of " +
             Count(search.processesNotLookedAt, L"process", L"processes") +
             L" could not be looked at in the time the search has.";
  }
  if (search.stopped) notes += L"\n\nThe search was cancelled: this is what it had found.";
  return notes;
}

int RunHoldsCommand(const QuoteCommand& command, const CommandHost& host) { return AskWhoHolds(command.paths, host); }

int AskWhoHolds(const std::vector<std::wstring>& given, const CommandHost& host) {
  // Everything that reads the file system or the processes runs on the
  // worker, under the progress window: a drop may bring thousands of paths.
  CheckedPaths checked;
  process_actions::ProcessList list;
  holders::Search search;
  RunWithProgress(host.window, L"Looking for the processes that hold\n" + NamedPaths(given, given.size()),
                  [&](CommandProgress& progress) {
                    holders::PathForms forms;
                    checked = CheckPaths(given, forms, progress.CancelledFlag());
                    if (checked.stopped || checked.paths.empty()) return;
                    progress.Say(L"Looking for the processes that hold\n" +
                                 NamedPaths(checked.fullForms, checked.paths.size()));
                    list = process_actions::TakeProcessList();
                    std::vector<DWORD> pids;
                    pids.reserve(list.size());
                    for (const ProcessRecord& record : list) pids.push_back(record.pid);
                    // A cancelled search tells what it had found.
                    search = holders::FindHolders(checked.paths, checked.mayBeLoaded, pids, forms,
                                                  &progress.CancelledFlag());
                  });
  if (checked.stopped) {
    host.showMessage(L"\"holds\" was cancelled before it looked at any process: nothing was found or ended.");
    return FsExecuteOk;
  }
  std::wstring missing;
  for (size_t index = 0; index < checked.missing.size() && index < MissingNamed; ++index) {
    const std::wstring& typed = checked.missing[index];
    missing += L"\n" + (typed.empty() ? std::wstring(L"\"\"") : typed) + L": no such file or folder.";
  }
  if (checked.missing.size() > MissingNamed) {
    missing += L"\nand " + std::to_wstring(checked.missing.size() - MissingNamed) + L" more";
  }
  if (checked.paths.empty()) {
    host.showMessage(L"\"holds\" found nothing to look for:" + missing);
    return FsExecuteError;
  }
  std::wstring shown = NamedPaths(checked.fullForms, checked.paths.size());
  if (!missing.empty()) missing = L"\n\nNot looked for:" + missing;

  // Each holder once, in the list's order, with what it holds.
  std::map<DWORD, std::vector<const holders::Hold*>> byPid;
  std::set<std::tuple<DWORD, holders::HoldKind, std::wstring_view>> seen;
  for (const holders::Hold& hold : search.holds) {
    if (seen.emplace(hold.pid, hold.kind, hold.name).second) byPid[hold.pid].push_back(&hold);
  }
  std::vector<const ProcessRecord*> holders;
  for (const ProcessRecord& record : list) {
    if (byPid.count(record.pid) != 0) holders.push_back(&record);
  }
  if (holders.empty()) {
    host.showMessage(L"No process holds " + shown + L"." + SearchNotes(search) + missing);
    return FsExecuteOk;
  }

  OneAnswerChoice choice = ChooseForOneAnswer(kept::KeptProcesses(list), holders);
  std::wstring text = Count(holders.size(), L"process holds ", L"processes hold ") + shown + L":\n";
  for (size_t index = 0; index < holders.size() && index < ProcessesNamed; ++index) {
    const ProcessRecord& record = *holders[index];
    text += L"\n" + ListedName(record);
    const std::vector<const holders::Hold*>& holds = byPid[record.pid];
    for (size_t each = 0; each < holds.size() && each < HoldsNamedPerProcess; ++each) {
      text += L"\n    " + std::wstring(KindWord(holds[each]->kind)) + holds[each]->name;
    }
    if (holds.size() > HoldsNamedPerProcess) {
      text += L"\n    and " + std::to_wstring(holds.size() - HoldsNamedPerProcess) + L" more";
    }
  }
  if (holders.size() > ProcessesNamed) {
    text += L"\nand " + Count(holders.size() - ProcessesNamed, L"more process", L"more processes");
  }
  text += SearchNotes(search) + missing + KeptParagraphs(choice);
  // Nothing to end, or more than one answer may end: told, not asked.
  if (choice.endable.empty() || choice.TooMany()) {
    host.showMessage(choice.TooMany() ? text + TooManyParagraph(choice) : text);
    return FsExecuteOk;
  }
  // A file held open can be let go while its programs run on.
  bool open = std::any_of(choice.endable.begin(), choice.endable.end(), [&byPid](const ProcessRecord* record) {
    const std::vector<const holders::Hold*>& holds = byPid[record->pid];
    return std::any_of(holds.begin(), holds.end(),
                       [](const holders::Hold* hold) { return hold->kind == holders::HoldKind::Handle; });
  });
  if (open) {
    text += L"\n\nTo keep the programs running, type \"release\" and the path instead: it closes their handles "
            L"to it.";
  }
  // With some kept, the question names the ones it ends.
  std::wstring question = !choice.kept.empty()          ? L"End " + JoinedNames(choice.endable, MostEndedOnOneAnswer) + L"?"
                          : choice.endable.size() == 1 ? std::wstring(L"End it?")
                                                       : std::wstring(L"End them?");
  if (!host.askYesNo(text + L"\n\n" + question)) {
    return host.canRequest ? FsExecuteOk : FsExecuteError;
  }

  std::wstring failures;
  size_t failed = 0;
  for (const ProcessRecord* record : choice.endable) {
    process_actions::ActionResult result = process_actions::EndProcess(process_actions::IdentityOf(*record));
    if (result == process_actions::ActionResult::Done) host.writeLog(LogKind::Details, L"Ended " + ListedName(*record));
    if (result == process_actions::ActionResult::Done || result == process_actions::ActionResult::NotRunning) {
      continue;
    }
    ++failed;
    failures += L"\n" + ListedName(*record) + L": " + ResultText(result) + L".";
    host.writeLog(LogKind::ImportantError, L"Could not end " + ListedName(*record) + L": " + ResultText(result));
  }
  if (failed == 0) return FsExecuteOk;
  host.showMessage(L"\"holds\" could not end " + std::to_wstring(failed) + L" of " +
                   Count(choice.endable.size(), L"process:", L"processes:") + failures);
  return FsExecuteError;
}
