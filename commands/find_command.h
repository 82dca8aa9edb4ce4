// "find TEXT": the processes that have open, or have loaded, a file whose
// path contains a text, in one message grouped by process.
#pragma once

#include "commands/command_host.h"
#include "commands/quote_command.h"

int RunFindCommand(const QuoteCommand& command, const CommandHost& host);
