// "restart TARGET": the process ended and its executable started again, with
// the command line and current folder it had; the message names the new PID.
#pragma once

#include "commands/command_host.h"
#include "commands/quote_command.h"

int RunRestartCommand(const QuoteCommand& command, const CommandHost& host);
