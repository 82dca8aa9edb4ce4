// Parses a typed line and hands it to the file of its command; each tells
// the user the outcome through the host's request callback in one message.
#include "commands/typed_commands.h"

#include "commands/dump_command.h"
#include "commands/find_command.h"
#include "commands/holds_command.h"
#include "host_interface/host_interface.h"
#include "commands/kill_tree_command.h"
#include "commands/listing_csv.h"
#include "commands/locate_command.h"
#include "commands/process_action_commands.h"
#include "commands/quote_command.h"
#include "commands/release_command.h"
#include "commands/restart_command.h"
#include "commands/service_command.h"

namespace {

int RunCommand(const QuoteCommand& command, const CommandHost& host) {
  switch (command.kind) {
    case QuoteCommandKind::Help:
      host.showMessage(QuoteCommandHelp);
      return FsExecuteError;
    case QuoteCommandKind::Kill:
    case QuoteCommandKind::Suspend:
    case QuoteCommandKind::Resume:
    case QuoteCommandKind::Priority:
    case QuoteCommandKind::Affinity:
      return RunProcessActionCommand(command, host);
    case QuoteCommandKind::KillTree:
      return RunKillTreeCommand(command, host);
    case QuoteCommandKind::Restart:
      return RunRestartCommand(command, host);
    case QuoteCommandKind::Dump:
      return RunDumpCommand(command, host);
    case QuoteCommandKind::Holds:
      return RunHoldsCommand(command, host);
    case QuoteCommandKind::Find:
      return RunFindCommand(command, host);
    case QuoteCommandKind::Release:
      return RunReleaseCommand(command, host);
    case QuoteCommandKind::Save:
      return RunSaveCommand(command, host);
    case QuoteCommandKind::Locate:
      return RunLocateCommand(command, host);
    case QuoteCommandKind::Service:
      return RunServiceCommand(command, host);
  }
  return FsExecuteError;
}

}  // namespace

int RunTypedCommand(std::wstring_view line, const CommandHost& host) {
  QuoteCommand command = ParseQuoteCommand(line);
  int answer = FsExecuteError;
  if (!command.error.empty()) {
    host.showMessage(command.error);
  } else {
    answer = RunCommand(command, host);
  }
  // The panel goes where the command wrote.
  if (answer == FsExecuteSymlink) return answer;
  // The user has the plugin's own message: a failure answer would make the
  // host show one more box of its own.
  return host.canRequest ? FsExecuteOk : answer;
}
