// "locate TARGET": the panel goes to the folder that holds the target's program.
#pragma once

#include "commands/command_host.h"
#include "commands/quote_command.h"

// FsExecuteSymlink with the folder, with a trailing backslash, in the
// host's name buffer; else the message that says why, and FsExecuteError.
int RunLocateCommand(const QuoteCommand& command, const CommandHost& host);
