#include "commands/locate_command.h"

#include <string>

#include "backend/process_layer/file_holders.h"
#include "listed_files/back_end_choice.h"
#include "commands/command_targets.h"
#include "host_interface/host_interface.h"

namespace {

// The folder of the process's program, with a trailing backslash, written
// for the panel; why not, when it cannot be.
TargetAnswer ShowProgramFolder(const process_actions::ProcessRecord& record, const CommandHost& host) {
  std::wstring path = GetProcessImagePathW(record.pid, static_cast<LONGLONG>(record.creationTime));
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    path = L"\\\\" + path.substr(8);
  } else if (path.compare(0, 4, L"\\\\?\\") == 0) {
    path = path.substr(4);
  }
  // Only a whole path names a folder: a bare program name (what some systems
  // list) would be taken from the current folder.
  bool whole = (path.size() > 2 && path[1] == L':' && path[2] == L'\\') || path.compare(0, 2, L"\\\\") == 0;
  size_t cut = path.find_last_of(L'\\');
  if (!whole || cut == std::wstring::npos) return TargetAnswer{false, L"the path of its program cannot be read"};
  std::wstring folder = path.substr(0, cut + 1);
  DWORD attributes = GetFileAttributesW(holders::ExtendedPath(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return TargetAnswer{false, L"the folder of its program, " + folder + L", is not there any more"};
  }
  switch (host.showPathInPanel(folder)) {
    case PanelPath::Written:
      return TargetAnswer{true, L""};
    case PanelPath::NotInCodePage:
      return TargetAnswer{false, L"the folder's name has characters the file manager's code page cannot show: " +
                                     folder};
    case PanelPath::TooLong:
      return TargetAnswer{false, L"the path of its program's folder does not fit the file manager's buffer (" +
                                     std::to_wstring(MAX_PATH - 1) + L" characters of its code page): " + folder};
    case PanelPath::NoBuffer:
      break;
  }
  return TargetAnswer{false, L"the file manager gave no place for the folder's path"};
}

}  // namespace

int RunLocateCommand(const QuoteCommand& command, const CommandHost& host) {
  TargetOutcome outcome(command);
  // Nothing is done to the process: the host's own may be located too.
  ChosenTargets targets = ChooseTargets(command, host, HostGuard::Allow, outcome);
  for (const ChosenTarget& each : targets.chosen) {
    TargetAnswer answer = ShowProgramFolder(*each.record, host);
    if (answer.done) return FsExecuteSymlink;
    outcome.Note(*each.target, answer);
  }
  return outcome.Tell(host);
}
