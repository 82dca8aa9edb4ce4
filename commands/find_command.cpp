// The message of "find", over the handle and module search of the back-end.
#include "commands/find_command.h"

#include <map>
#include <set>
#include <utility>

#include "backend/process_layer/file_holders.h"
#include "backend/process_layer/process_actions.h"
#include "commands/command_progress.h"
#include "commands/command_texts.h"
#include "commands/holds_command.h"
#include "host_interface/host_interface.h"

namespace {

using process_actions::ProcessRecord;

// A message box shows about this many lines before it runs off the screen.
constexpr size_t LinesShown = 200;

struct Use {
  bool loaded;
  std::wstring name;
};

}  // namespace

int RunFindCommand(const QuoteCommand& command, const CommandHost& host) {
  const std::wstring& text = command.paths.front();
  process_actions::ProcessList list = process_actions::TakeProcessList();
  std::vector<DWORD> pids;
  pids.reserve(list.size());
  for (const ProcessRecord& record : list) pids.push_back(record.pid);
  holders::PathForms forms;
  holders::Search search;
  RunWithProgress(host.window, L"Looking for the processes that use\n" + text, [&](CommandProgress& progress) {
    search = holders::FindPathsContaining(text, pids, forms, &progress.CancelledFlag());
  });

  // Each use once per process: a file open through several handles is named once.
  std::map<DWORD, std::vector<Use>> byPid;
  std::set<std::pair<DWORD, std::wstring>> seen;
  for (holders::Hold& hold : search.holds) {
    bool loaded = hold.kind != holders::HoldKind::Handle;
    std::wstring key = (loaded ? L"L" : L"O") + forms.Normal(hold.name);
    if (!seen.emplace(hold.pid, std::move(key)).second) continue;
    byPid[hold.pid].push_back(Use{loaded, std::move(hold.name)});
  }
  std::wstring quoted = L"\"" + text + L"\"";
  size_t users = 0;
  for (const ProcessRecord& record : list) users += byPid.count(record.pid);
  if (users == 0) {
    host.showMessage(L"No process uses a path that contains " + quoted + L"." + SearchNotes(search));
    return FsExecuteOk;
  }
  std::wstring message = Count(users, L"process uses", L"processes use") + L" a path that contains " + quoted + L":\n";
  size_t lines = 0;
  size_t pathsLeft = 0;
  size_t processesLeft = 0;
  for (const ProcessRecord& record : list) {
    auto found = byPid.find(record.pid);
    if (found == byPid.end()) continue;
    const std::vector<Use>& uses = found->second;
    if (lines + 2 > LinesShown) {
      ++processesLeft;
      pathsLeft += uses.size();
      continue;
    }
    message += L"\n" + ListedName(record);
    ++lines;
    size_t index = 0;
    for (; index < uses.size() && lines < LinesShown; ++index, ++lines) {
      message += (uses[index].loaded ? L"\n    loaded " : L"\n    open ") + uses[index].name;
    }
    pathsLeft += uses.size() - index;
  }
  if (pathsLeft != 0) {
    message += L"\nand " + Count(pathsLeft, L"more path", L"more paths");
    if (processesLeft != 0) message += L" of " + Count(processesLeft, L"more process", L"more processes");
  }
  host.showMessage(message + SearchNotes(search));
  return FsExecuteOk;
}
