// "dump [-f] TARGET [FOLDER]": a minidump of the process, named
// IMAGE.PID-YYYYMMDD-HHMMSS.dmp, in the folder given or asked for.
#pragma once

#include "backend/process_layer/process_actions.h"
#include "plugin/quote_command.h"
#include "plugin/typed_commands.h"

// The dump of the chosen process; a success's note names the file and its size.
TargetAnswer DumpChosenProcess(const process_actions::ProcessRecord& record, const QuoteCommand& command,
                               const CommandHost& host);
