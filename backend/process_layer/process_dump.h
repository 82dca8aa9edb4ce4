// A minidump of a running process, through dbghelp's MiniDumpWriteDump,
// which is looked up at run time: the module imports only what every system
// has. The process goes on running.
#pragma once

#include <windows.h>

#include <atomic>

#include "backend/process_layer/process_actions.h"

namespace process_dump {

enum class DumpResult {
  Written,
  NotRunning,    // no such process, or its PID now belongs to another one
  AccessDenied,  // the system refused to open it
  NoDbghelp,     // the system has no dbghelp.dll with MiniDumpWriteDump
  TooWide,       // a 64-bit process, seen from a 32-bit module under WOW64: its writer cannot read it
  Cancelled,     // the writer stopped when it was told to
  Failed,        // the writer failed (error says why: a full disk, say)
  Incomplete,    // the writer said it wrote the dump, but the file does not hold it all
                 // (error is ERROR_DISK_FULL where the disk had no room for it, else 0)
};
struct DumpOutcome {
  DumpResult result;
  DWORD error;
};

// How a dump hears that it should stop. The system's writer asks its caller
// whether to stop as it goes, where it does so at all (Wine's never asks):
// writerAsks says whether it has asked, and so whether it will stop when told.
struct DumpCancel {
  const std::atomic<bool>* requested = nullptr;  // set when the dump should stop
  std::atomic<bool> writerAsks{false};
};

// Writes the dump into file (open for reading and writing, at its start):
// the threads, modules and the memory they need, or with fullMemory all of
// its memory. Written only when the file then holds the whole dump;
// Cancelled when cancel's request stopped the writer.
DumpOutcome WriteProcessDump(const process_actions::ProcessIdentity& identity, bool fullMemory, HANDLE file,
                             DumpCancel* cancel = nullptr);

}  // namespace process_dump
