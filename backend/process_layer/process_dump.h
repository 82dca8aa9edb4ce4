// A minidump of a running process, through dbghelp's MiniDumpWriteDump,
// which is looked up at run time: the module imports only what every system
// has. The process goes on running.
#pragma once

#include <windows.h>

#include "backend/process_layer/process_actions.h"

namespace process_dump {

enum class DumpResult {
  Written,
  NotRunning,    // no such process, or its PID now belongs to another one
  AccessDenied,  // the system refused to open it
  NoDbghelp,     // the system has no dbghelp.dll with MiniDumpWriteDump
  TooWide,       // a 64-bit process, seen from a 32-bit module under WOW64: its writer cannot read it
  Failed,        // the writer failed (error says why: a full disk, say)
  Incomplete,    // the writer said it wrote the dump, but the file does not hold it all
                 // (error is ERROR_DISK_FULL where the disk had no room for it, else 0)
};
struct DumpOutcome {
  DumpResult result;
  DWORD error;
};

// Writes the dump into file (open for reading and writing, at its start):
// the threads, modules and the memory they need, or with fullMemory all of
// its memory. Written only when the file then holds the whole dump.
DumpOutcome WriteProcessDump(const process_actions::ProcessIdentity& identity, bool fullMemory, HANDLE file);

}  // namespace process_dump
