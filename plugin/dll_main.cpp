// The loader's entry point: start-up on attach; on an unload (not the
// process's end) the window class the module registered goes with it.
#include <windows.h>

#include "commands/command_progress.h"
#include "listed_files/back_end_choice.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    try {
      StartUp(instance);
    } catch (...) {
      // A start-up that fails half-way leaves the defaults; loading still succeeds.
    }
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    UnregisterProgressClass();
  }
  return TRUE;
}
