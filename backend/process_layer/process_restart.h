// A restart: the process's executable, command line and current folder are
// read from the process, a new process of that executable is made with both,
// suspended, then the old process is ended as the typed kill ends it, and
// only then does the new one run. What cannot be done before the old process
// ends leaves it running.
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
  NotEnded,      // the system refused to end it; the new process was let go before it ran
  NotStarted,    // the new process could not be made (error says why); the old one runs on
  NotResumed,    // it was ended, and the new process could not be let run (error says why)
};
struct RestartOutcome {
  RestartResult result = RestartResult::NotRunning;
  DWORD newPid = 0;
  DWORD error = 0;
};

RestartOutcome RestartProcess(const process_actions::ProcessIdentity& identity);

}  // namespace process_restart
