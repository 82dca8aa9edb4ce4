// The handles a search of open files looks at, read in the way the system
// allows: its table of every process's handles, kept to the file type; or,
// where a read of that table may bring the system down, every slot of each
// process's own table, each slot's type told later by its duplicate.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/entry_points.h"
#include "platform/handles.h"

namespace holders {

struct HandleCandidate {
  DWORD pid = 0;
  ULONG_PTR value = 0;
};

struct HandleCandidates {
  std::vector<HandleCandidate> handles;  // each process's together
  // True: only handles of the file type. False: slots of the processes'
  // tables, any of which may be empty or hold another type; the type of
  // each must be asked of its duplicate (IsOfFileType).
  bool ofFileType = false;
  bool read = false;  // false: the system gave no handles
};

// The handles of the processes in pids (every process when empty) that may
// be files. This process's own are those it has now, of the file type.
HandleCandidates FileHandleCandidates(const std::vector<DWORD>& pids);

// Whether a handle of this process names an object of the file type (a
// file, a folder, a pipe, a device): asked of the object, which does not block.
bool IsOfFileType(platform::NtQueryObjectProc query, HANDLE handle);

// A handle of our own of the file type (to NUL), to tell that type's number
// in a table read while it is open.
platform::FileHandle OpenTypeProbe();

// A handle of one process's own table: its value and its type's number.
struct TableHandle {
  ULONG_PTR value;
  ULONG type;
};
// One process's handles from its own table (where the system has one);
// false where it has none or the process may not be asked it.
bool ReadProcessHandleTable(HANDLE process, std::vector<TableHandle>& handles);

}  // namespace holders
