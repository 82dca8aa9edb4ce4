// "holds PATH...": the processes that hold a file or anything in a folder,
// named with what each holds in one question, "End them?".
#pragma once

#include "plugin/quote_command.h"
#include "plugin/command_host.h"

int RunHoldsCommand(const QuoteCommand& command, const CommandHost& host);
