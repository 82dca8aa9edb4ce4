// The loader's entry point: start-up on attach, nothing else.
#include <windows.h>

#include "listed_files/back_end_choice.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    try {
      StartUp(instance);
    } catch (...) {
      // A start-up that fails half-way leaves the defaults; loading still succeeds.
    }
  }
  return TRUE;
}
