// The processor affinity of a process: which processors its threads may run on.
#pragma once

#include <windows.h>

#include <cstdint>

#include "backend/process_layer/process_actions.h"

namespace process_affinity {

// The processors the system has, as a mask of the module's width.
uint64_t SystemMask();

// Sets the mask, after the identity check while the process is held. The
// mask must be one the system has: not 0, no bit beyond SystemMask().
process_actions::ActionResult SetAffinityOf(const process_actions::ProcessIdentity& identity, uint64_t mask);

}  // namespace process_affinity
