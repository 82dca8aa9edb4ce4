// Waits for a just-started child whose module list the test compares.
#pragma once

#include <windows.h>
#include <psapi.h>

namespace test_support {

// Waits until the child's loader has settled: the count of all its modules
// (the 32-bit ones of a WOW64 child too) stays the same over a few reads. A
// child whose modules cannot be read is taken as it is.
inline void WaitForLoadedModules(HANDLE process) {
  DWORD previous = 0;
  int steady = 0;
  for (int attempt = 0; attempt < 100 && steady < 3; ++attempt) {
    HMODULE modules[256];
    DWORD needed = 0;
    if (!EnumProcessModulesEx(process, modules, sizeof(modules), &needed, LIST_MODULES_ALL)) return;
    steady = needed == previous && needed > sizeof(HMODULE) * 2 ? steady + 1 : 0;
    previous = needed;
    Sleep(30);
  }
}

}  // namespace test_support
