/*
 * Gives each process-control call a fixed answer: nothing is terminated, paths are empty and
 * counts are 0.
 */
#include "backend/ntproc.h"

namespace nt {

void AcquireDebugPrivilege() {}
void ReleaseDebugPrivilege() {}
bool TerminateProcessById(DWORD) { return false; }
bool KillProcessAndWait(DWORD) { return false; }
std::string GetProcessImagePath(DWORD) { return std::string(); }
DWORD GetGuiObjectCount(DWORD, DWORD) { return 0; }

}  // namespace nt
