// A restart: the process's executable, command line and current folder are
// read from the process, the process is ended as the typed kill ends it, and
// the executable is started again with both.
#pragma once

#include <windows.h>

#include <string>

#include "backend/process_layer/process_actions.h"

namespace process_restart {

enum class RestartResult {
  Restarted,
  NotRunning,    // no such process, or its PID now belongs to another one
  AccessDenied,  // the system refused to open or end it
  Unreadable,    // its executable, command line or current folder cannot be read
  NotEnded,      // the system refused to end it
  NotStarted,    // it was ended, and the executable did not start again (error says why)
};
struct RestartOutcome {
  RestartResult result = RestartResult::NotRunning;
  DWORD newPid = 0;
  DWORD error = 0;
};

RestartOutcome RestartProcess(const process_actions::ProcessIdentity& identity);

}  // namespace process_restart
