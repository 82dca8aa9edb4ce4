// Closing another process's handles to a file, so that the file is let go
// while the process runs on: each handle only while it still names the object
// that the search found, in the process that was chosen.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

#include "backend/process_layer/file_holders.h"
#include "backend/process_layer/process_actions.h"

namespace holders {

struct ReleaseResult {
  // Of the process: Done when it was reached (whatever became of its handles).
  process_actions::ActionResult result = process_actions::ActionResult::Done;
  size_t closed = 0;
  size_t changed = 0;  // closed by the process itself, or naming another object by now: left alone
  size_t failed = 0;   // the system refused to close it
};

// Closes the handles of holds (of the process that identity names, found with
// their duplicates kept) that still name the objects their duplicates name,
// each checked just before it is closed.
ReleaseResult ReleaseHandles(const process_actions::ProcessIdentity& identity, const std::vector<const Hold*>& holds);

}  // namespace holders
