// The processes that one answer to a question about many never ends: the
// file manager and the processes that started it, what the system needs (a
// process it marks critical, the service manager, a process that runs a
// service), and the processes of another session than the file manager's.
#pragma once

#include <windows.h>

#include <unordered_set>
#include <vector>

#include "backend/process_layer/process_actions.h"

namespace kept {

// Why a process is kept; the first that holds, in this order.
enum class Reason {
  None,                // one answer may end it
  FileManager,         // the process that hosts the module
  StartedFileManager,  // one of its ancestors
  Critical,            // the system marks it critical: Windows stops when it ends
  ServiceManager,
  RunsService,
  OtherSession,
};

// What the rules read of the system, once for a list: the host's ancestry
// and session, and the service manager's list of services.
class KeptProcesses {
 public:
  explicit KeptProcesses(const process_actions::ProcessList& list);

  Reason ReasonFor(const process_actions::ProcessRecord& record) const;

 private:
  std::vector<DWORD> hostAndAncestors_;
  std::unordered_set<DWORD> servicePids_;
  bool hostSessionKnown_ = false;
  DWORD hostSession_ = 0;
};

}  // namespace kept
