// "kill", "suspend", "resume", "priority CLASS" and "affinity MASK": one
// action on each target, and one message naming each target that failed.
#pragma once

#include "commands/command_host.h"
#include "commands/quote_command.h"

int RunProcessActionCommand(const QuoteCommand& command, const CommandHost& host);
