// "service start|stop|restart NAME": a service, named by its short or display
// name, or the services of a listed process file, started, stopped or
// restarted, each waited for under the progress window; stop asks once,
// naming the running services that depend on it and stop with it.
#pragma once

#include "commands/command_host.h"
#include "commands/quote_command.h"

int RunServiceCommand(const QuoteCommand& command, const CommandHost& host);
