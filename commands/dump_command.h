// "dump [-f] TARGET [FOLDER]": a minidump of the process, named
// IMAGE.PID-YYYYMMDD-HHMMSS.dmp, in the folder given or asked for.
#pragma once

#include "commands/command_host.h"
#include "commands/quote_command.h"

// A success's note names the file and its size.
int RunDumpCommand(const QuoteCommand& command, const CommandHost& host);
