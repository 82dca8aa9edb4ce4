// "restart TARGET": the process ended and its executable started again, with
// the command line and current folder it had.
#pragma once

#include "backend/process_layer/process_actions.h"
#include "plugin/typed_commands.h"

// A success's note names the new PID.
TargetAnswer RestartChosenProcess(const process_actions::ProcessRecord& record);
