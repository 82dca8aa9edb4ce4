// "kill -t TARGET...": each target and every process below it, children
// first, after one yes/no question that names them.
#pragma once

#include "commands/command_host.h"
#include "commands/quote_command.h"

int RunKillTreeCommand(const QuoteCommand& command, const CommandHost& host);
