// "release PATH...": the handles that processes hold to a file, or to
// anything in a folder, closed after one question, while the processes run on.
#pragma once

#include "commands/command_host.h"
#include "commands/quote_command.h"

int RunReleaseCommand(const QuoteCommand& command, const CommandHost& host);
