// Linked into every test program: its exit waits until every thread of the
// process has started. Wine's process exit ends the other threads by a
// signal, and a thread that is still starting then (its first call to
// Wine's server) crashes the whole process with SIGSEGV, after every test
// has passed. GoogleTest starts a thread that watches the main thread as the
// tests begin; a program whose tests take a few milliseconds can end, on a
// loaded machine, before that thread has run.
//
// A thread has started once it gets the attach notification, which the
// loader gives each new thread before it runs its own code; the program's
// TLS callback notes it.
#include <windows.h>
#include <tlhelp32.h>

namespace {

// The threads that have started and not ended, by ID: a fixed table that
// needs no construction (a thread may start before the program's
// constructors have run), each slot taken and given back atomically.
constexpr int MostThreads = 4096;
volatile LONG Started[MostThreads];

void Note(DWORD thread, bool started) {
  LONG from = started ? 0 : static_cast<LONG>(thread);
  LONG to = started ? static_cast<LONG>(thread) : 0;
  for (volatile LONG& slot : Started) {
    if (InterlockedCompareExchange(&slot, to, from) == from) return;
  }
}

bool HasStarted(DWORD thread) {
  for (volatile LONG& slot : Started) {
    if (slot == static_cast<LONG>(thread)) return true;
  }
  return false;
}

void NTAPI NoteThread(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH) Note(GetCurrentThreadId(), true);
  if (reason == DLL_THREAD_DETACH) Note(GetCurrentThreadId(), false);
}

// Whether every other thread that the system lists for this process has started.
bool AllThreadsStarted() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return true;
  bool all = true;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more && all; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId() && entry.th32ThreadID != GetCurrentThreadId()) {
      all = HasStarted(entry.th32ThreadID);
    }
  }
  CloseHandle(snapshot);
  return all;
}

// Destroyed as the program exits, before the system ends its other threads.
// A thread that never starts within a minute is not waited for longer.
struct WaitForThreadsToStart {
  ~WaitForThreadsToStart() {
    const DWORD giveUp = GetTickCount() + 60000;
    while (!AllThreadsStarted() && static_cast<LONG>(giveUp - GetTickCount()) > 0) Sleep(10);
  }
};
const WaitForThreadsToStart AtExit;

}  // namespace

// The loader calls the callbacks of this section for each thread that
// starts or ends.
extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK ThreadNotes = NoteThread;
