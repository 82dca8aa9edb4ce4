// The question and the closing of "release", over the handle search of the
// back-end (which keeps a duplicate of each handle it finds, so that each is
// checked to name the same object just before it is closed).
#include "commands/release_command.h"

#include <map>
#include <set>
#include <utility>

#include "backend/process_layer/file_holders.h"
#include "backend/process_layer/handle_release.h"
#include "backend/process_layer/process_actions.h"
#include "backend/process_layer/kept_processes.h"
#include "commands/command_progress.h"
#include "commands/command_texts.h"
#include "commands/held_path_checks.h"
#include "commands/holds_command.h"
#include "host_interface/host_interface.h"

namespace {

using process_actions::ProcessRecord;

// How many processes the question and the message name.
constexpr size_t ProcessesNamed = 20;

// A process that holds what is released, and what it holds.
struct Holder {
  const ProcessRecord* record = nullptr;
  std::vector<const holders::Hold*> handles;  // each handle once
  const holders::Hold* loaded = nullptr;      // the first image or module it has loaded
  std::wstring refusal;                        // why its handles are not closed; empty when they may be
};

// Why no handle of a process is closed; empty when they may be. The file
// manager, what started it and what the system needs are left alone.
std::wstring RefusalText(kept::Reason reason) {
  switch (reason) {
    case kept::Reason::FileManager:
      return L"it hosts the task manager";
    case kept::Reason::StartedFileManager:
      return L"it started the task manager's host";
    case kept::Reason::Critical:
      return L"the system marks it critical";
    case kept::Reason::ServiceManager:
      return L"it is the service manager";
    case kept::Reason::RunsService:
    case kept::Reason::OtherSession:
    case kept::Reason::None:
      break;
  }
  return std::wstring();
}

std::wstring Line(const Holder& holder) {
  std::wstring line = ListedName(*holder.record);
  if (!holder.handles.empty()) {
    line += holder.refusal.empty() ? L" would lose " + Count(holder.handles.size(), L"handle", L"handles")
                                   : L" has " + Count(holder.handles.size(), L"handle", L"handles") +
                                         L" open, not released: " + holder.refusal;
  }
  if (holder.loaded != nullptr) {
    line += holder.handles.empty() ? L" " : L"; it also ";
    line += L"has loaded " + holder.loaded->name +
            L": a loaded module cannot be let go (\"holds\" can end its process)";
  }
  return line;
}

// The lines of the holders, at most ProcessesNamed of them.
std::wstring Lines(const std::vector<Holder>& holders) {
  std::wstring text;
  for (size_t index = 0; index < holders.size() && index < ProcessesNamed; ++index) {
    text += L"\n" + Line(holders[index]);
  }
  if (holders.size() > ProcessesNamed) {
    text += L"\nand " + Count(holders.size() - ProcessesNamed, L"more process", L"more processes");
  }
  return text;
}

}  // namespace

int RunReleaseCommand(const QuoteCommand& command, const CommandHost& host) {
  // The paths are checked and the processes looked at on the worker, under the
  // progress window; the search keeps a duplicate of each handle it finds until
  // the handles are closed or left.
  CheckedPaths checked;
  process_actions::ProcessList list;
  holders::Search search;
  RunWithProgress(host.window, L"Looking for the processes that hold\n" + NamedPaths(command.paths, command.paths.size()),
                  [&](CommandProgress& progress) {
                    holders::PathForms forms;
                    checked = CheckPaths(command.paths, forms, progress.CancelledFlag());
                    if (checked.stopped || checked.paths.empty()) return;
                    list = process_actions::TakeProcessList();
                    std::vector<DWORD> pids;
                    pids.reserve(list.size());
                    for (const ProcessRecord& record : list) pids.push_back(record.pid);
                    search = holders::FindHolders(checked.paths, checked.mayBeLoaded, pids, forms,
                                                  &progress.CancelledFlag(), true);
                  });
  if (checked.stopped) {
    host.showMessage(L"\"release\" was cancelled before it looked at any process: nothing was released.");
    return FsExecuteOk;
  }
  std::wstring missing;
  for (const std::wstring& typed : checked.missing) {
    missing += L"\n" + (typed.empty() ? std::wstring(L"\"\"") : typed) + L": no such file or folder";
  }
  if (checked.paths.empty()) {
    host.showMessage(L"\"release\" found nothing to look for:" + missing);
    return FsExecuteError;
  }
  if (!missing.empty()) missing = L"\n\nNot looked for:" + missing;
  const std::wstring shown = NamedPaths(checked.fullForms, checked.paths.size());

  std::map<DWORD, Holder> byPid;
  std::set<std::pair<DWORD, ULONG_PTR>> seen;  // each handle once, with no walk of what its process has
  for (const holders::Hold& hold : search.holds) {
    Holder& holder = byPid[hold.pid];
    if (hold.kind != holders::HoldKind::Handle) {
      if (holder.loaded == nullptr) holder.loaded = &hold;
      continue;
    }
    if (seen.emplace(hold.pid, hold.handle).second) holder.handles.push_back(&hold);
  }
  // The rules of what one answer never ends: here, what the system or the file manager needs.
  kept::KeptProcesses rules(list);
  std::vector<Holder> holders;
  size_t releasable = 0;
  for (const ProcessRecord& record : list) {
    auto found = byPid.find(record.pid);
    if (found == byPid.end()) continue;
    Holder holder = std::move(found->second);
    holder.record = &record;
    holder.refusal = RefusalText(rules.ReasonFor(record));
    if (holder.refusal.empty() && !holder.handles.empty()) ++releasable;
    holders.push_back(std::move(holder));
  }
  std::wstring notes = SearchNotes(search) + missing;
  if (holders.empty()) {
    host.showMessage(L"No process holds " + shown + L": there is nothing to release." + notes);
    return FsExecuteOk;
  }
  if (releasable == 0) {
    host.showMessage(L"Nothing of " + shown + L" can be released:\n" + Lines(holders) + notes);
    return FsExecuteOk;
  }
  std::wstring question = L"Release " + shown + L"?\n" + Lines(holders) + notes +
                          L"\n\nA program may fail when a file it uses is closed under it: it may lose what it has "
                          L"not saved, or end.\n\nClose " +
                          (releasable == 1 ? std::wstring(L"its handles?") : std::wstring(L"their handles?"));
  if (!host.askYesNo(question)) return host.canRequest ? FsExecuteOk : FsExecuteError;

  std::wstring released;
  std::wstring notReleased;
  size_t failed = 0;
  for (const Holder& holder : holders) {
    std::wstring name = ListedName(*holder.record);
    if (!holder.refusal.empty() || holder.handles.empty()) {
      notReleased += L"\n" + name + L": " +
                     (holder.refusal.empty() ? std::wstring(L"a loaded module cannot be let go") : holder.refusal);
      continue;
    }
    holders::ReleaseResult result = holders::ReleaseHandles(process_actions::IdentityOf(*holder.record), holder.handles);
    if (result.result != process_actions::ActionResult::Done) {
      ++failed;
      notReleased += L"\n" + name + L": " + ResultText(result.result);
      host.writeLog(LogKind::ImportantError,
                    L"Could not release " + shown + L" in " + name + L": " + ResultText(result.result));
      continue;
    }
    std::wstring left;
    if (result.changed != 0) {
      left += Count(result.changed, L"handle was", L"handles were") + L" closed or changed by the program meanwhile";
    }
    if (result.failed != 0) {
      left += (left.empty() ? L"" : L"; ") + Count(result.failed, L"handle", L"handles") + L" the system would not close";
    }
    if (result.closed != 0) {
      std::wstring closed = Count(result.closed, L"handle", L"handles") + L" closed";
      released += L"\n" + name + L": " + closed + (left.empty() ? L"" : L" (" + left + L")");
      host.writeLog(LogKind::Details, L"Released " + shown + L" in " + name + L": " + closed);
    } else {
      ++failed;
      notReleased += L"\n" + name + L": " + left;
      host.writeLog(LogKind::ImportantError, L"Could not release " + shown + L" in " + name + L": " + left);
    }
  }
  // The duplicates the search kept hold the file too: they go before the user hears the outcome.
  search = holders::Search();
  std::wstring message = released.empty() ? L"Nothing of " + shown + L" was released."
                                          : L"Released " + shown + L" in:" + released;
  if (!notReleased.empty()) message += L"\n\nNot released:" + notReleased;
  host.showMessage(message);
  return failed == 0 ? FsExecuteOk : FsExecuteError;
}
