// A fake ToolHelp table behind the platform loader, for what Wine cannot
// produce: heaps and their blocks, chosen priorities, vanished processes,
// ToolHelp missing. Each fake snapshot is a named event, so it is a real
// handle that CloseHandle closes, and whether it is still open can be seen.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/entry_points.h"

namespace test_support {

// Stands in for the ToolHelp functions by answering from one shared table that a test fills. A
// scope object empties the table and swaps the loader's GetProcAddress, so lookups of the ToolHelp
// names give the fakes below. Taking a snapshot logs it and sets up a read position for its
// handle; the First calls rewind that position and the Next calls move it on. Records are read
// from the table at each call, not copied when the snapshot is taken, so a change to the table
// shows in snapshots already open. Walking a heap's blocks uses no snapshot, just one cursor in
// the table.
struct FakeHeap {
  ULONG_PTR id = 0;
  std::vector<SIZE_T> blockSizes;
};

struct FakeToolHelp {
  // Read at each name lookup, so setting it does not take back an address already handed out.
  bool missing = false;           // kernel32 lacks CreateToolhelp32Snapshot
  bool invalidSnapshots = false;  // every snapshot is INVALID_HANDLE_VALUE
  std::vector<PROCESSENTRY32> processes;
  std::vector<THREADENTRY32> threads;  // of every process
  // The modules and heaps are those of one process; a module or heap
  // snapshot of any other is refused, as the system refuses a gone process.
  DWORD owner = 0;
  std::vector<MODULEENTRY32> modules;
  std::vector<FakeHeap> heaps;

  std::vector<std::string> snapshotNames;  // in the order they were taken
  // Refused snapshots are logged here too but get no name, so this list can be longer than
  // snapshotNames and their indexes need not match.
  std::vector<DWORD> snapshotFlags;

  // Read positions: per snapshot handle, and of the one heap walk.
  std::map<HANDLE, size_t> positions;
  // Points into heaps, so that vector must not change between Heap32First and the last Heap32Next.
  const FakeHeap* walkedHeap = nullptr;
  size_t walkedBlock = 0;
};

inline FakeToolHelp& TheFakeToolHelp() {
  static FakeToolHelp table;
  return table;
}

inline PROCESSENTRY32 FakeProcessEntry(DWORD pid, const char* exeFile, DWORD parentPid = 0,
                                       LONG priority = 8, DWORD threads = 1, DWORD flags = 0) {
  PROCESSENTRY32 entry;
  std::memset(&entry, 0, sizeof(entry));
  // FakeRead copies the whole record over the caller's, dwSize included, so the size has to be
  // right here.
  entry.dwSize = sizeof(entry);
  entry.th32ProcessID = pid;
  entry.th32ParentProcessID = parentPid;
  entry.pcPriClassBase = priority;
  entry.cntThreads = threads;
  entry.dwFlags = flags;
  // The last byte stays zero from the memset, so a name that is too long is cut but still
  // terminated.
  std::strncpy(entry.szExeFile, exeFile, sizeof(entry.szExeFile) - 1);
  return entry;
}

inline MODULEENTRY32 FakeModuleEntry(const char* name, ULONG_PTR base, DWORD size, const char* path) {
  MODULEENTRY32 entry;
  std::memset(&entry, 0, sizeof(entry));
  entry.dwSize = sizeof(entry);
  entry.modBaseAddr = reinterpret_cast<BYTE*>(base);
  entry.modBaseSize = size;
  // On Windows a module's handle is its load address, so both fields come from base.
  entry.hModule = reinterpret_cast<HMODULE>(base);
  std::strncpy(entry.szModule, name, sizeof(entry.szModule) - 1);
  std::strncpy(entry.szExePath, path, sizeof(entry.szExePath) - 1);
  return entry;
}

inline THREADENTRY32 FakeThreadEntry(DWORD threadId, DWORD ownerPid, LONG basePriority,
                                     LONG deltaPriority) {
  THREADENTRY32 entry;
  std::memset(&entry, 0, sizeof(entry));
  entry.dwSize = sizeof(entry);
  entry.th32ThreadID = threadId;
  entry.th32OwnerProcessID = ownerPid;
  entry.tpBasePri = basePriority;
  entry.tpDeltaPri = deltaPriority;
  return entry;
}

// Whether the fake snapshot of that name still has an open handle.
inline bool FakeSnapshotIsOpen(const std::string& name) {
  // A named event lives as long as some handle to it is open, so opening it by name succeeds only
  // while the snapshot is unclosed. The handle opened here must be closed again, or it would
  // itself keep the event alive.
  HANDLE opened = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
  if (opened == nullptr) return false;
  CloseHandle(opened);
  return true;
}

inline HANDLE WINAPI FakeCreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
  FakeToolHelp& table = TheFakeToolHelp();
  table.snapshotFlags.push_back(flags);
  if (table.invalidSnapshots) return INVALID_HANDLE_VALUE;
  // Process and thread snapshots ignore the PID. The comparison is literal: 0 does not stand for
  // the current process here, and matches only an owner of 0.
  if ((flags & (TH32CS_SNAPMODULE | TH32CS_SNAPHEAPLIST)) != 0 && processId != table.owner) {
    return INVALID_HANDLE_VALUE;
  }
  // The count of earlier names makes each name distinct within a table (the first ends in -0, the
  // next in -1), and the PID keeps test programs running side by side apart.
  std::string name = "ravlet-fake-snapshot-" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(table.snapshotNames.size());
  HANDLE snapshot = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  table.snapshotNames.push_back(name);
  // The system may reuse the value of a closed handle, so the position is set to 0 even if the map
  // already has one.
  table.positions[snapshot] = 0;
  return snapshot;
}

// The record at the snapshot's position, which then moves on.
template <typename Entry>
BOOL FakeRead(HANDLE snapshot, const std::vector<Entry>& entries, Entry* entry, bool first) {
  // A handle that no fake snapshot returned, INVALID_HANDLE_VALUE included, has no position and
  // reads as an empty list.
  auto position = TheFakeToolHelp().positions.find(snapshot);
  if (position == TheFakeToolHelp().positions.end() || entry == nullptr) return FALSE;
  // The handle has one position for all kinds of record, so one list must be read to its end
  // before First starts another on the same snapshot.
  if (first) position->second = 0;
  if (position->second >= entries.size()) return FALSE;
  *entry = entries[position->second++];
  return TRUE;
}

inline BOOL WINAPI FakeProcess32First(HANDLE s, LPPROCESSENTRY32 e) { return FakeRead(s, TheFakeToolHelp().processes, e, true); }
inline BOOL WINAPI FakeProcess32Next(HANDLE s, LPPROCESSENTRY32 e) { return FakeRead(s, TheFakeToolHelp().processes, e, false); }
inline BOOL WINAPI FakeModule32First(HANDLE s, LPMODULEENTRY32 e) { return FakeRead(s, TheFakeToolHelp().modules, e, true); }
inline BOOL WINAPI FakeModule32Next(HANDLE s, LPMODULEENTRY32 e) { return FakeRead(s, TheFakeToolHelp().modules, e, false); }
inline BOOL WINAPI FakeThread32First(HANDLE s, LPTHREADENTRY32 e) { return FakeRead(s, TheFakeToolHelp().threads, e, true); }
inline BOOL WINAPI FakeThread32Next(HANDLE s, LPTHREADENTRY32 e) { return FakeRead(s, TheFakeToolHelp().threads, e, false); }

// Follows the steps of FakeRead, but builds the answer from a FakeHeap and sets just the ID and
// flags; the caller's other fields stay as they were.
inline BOOL FakeHeapList(HANDLE snapshot, LPHEAPLIST32 list, bool first) {
  auto position = TheFakeToolHelp().positions.find(snapshot);
  if (position == TheFakeToolHelp().positions.end() || list == nullptr) return FALSE;
  if (first) position->second = 0;
  const auto& heaps = TheFakeToolHelp().heaps;
  if (position->second >= heaps.size()) return FALSE;
  list->th32HeapID = heaps[position->second++].id;
  list->dwFlags = 0;
  return TRUE;
}
inline BOOL WINAPI FakeHeap32ListFirst(HANDLE s, LPHEAPLIST32 l) { return FakeHeapList(s, l, true); }
inline BOOL WINAPI FakeHeap32ListNext(HANDLE s, LPHEAPLIST32 l) { return FakeHeapList(s, l, false); }

// Blocks lie one after another from the heap's ID upwards.
inline BOOL FakeHeapBlock(LPHEAPENTRY32 entry) {
  FakeToolHelp& table = TheFakeToolHelp();
  if (table.walkedHeap == nullptr || table.walkedBlock >= table.walkedHeap->blockSizes.size()) {
    return FALSE;
  }
  // The next address comes from the caller's own entry, which must therefore come back unchanged.
  // With ID 0x1000 and sizes 0x20 and 0x30, the blocks lie at 0x1000 and 0x1020. This must run
  // before the next line overwrites the previous size.
  entry->dwAddress = table.walkedBlock == 0 ? table.walkedHeap->id : entry->dwAddress + entry->dwBlockSize;
  entry->dwBlockSize = table.walkedHeap->blockSizes[table.walkedBlock++];
  entry->th32HeapID = table.walkedHeap->id;
  return TRUE;
}
inline BOOL WINAPI FakeHeap32First(LPHEAPENTRY32 entry, DWORD, ULONG_PTR heapId) {
  FakeToolHelp& table = TheFakeToolHelp();
  // Cleared first, so an unknown heap ID yields FALSE rather than blocks of the heap walked
  // before.
  table.walkedHeap = nullptr;
  table.walkedBlock = 0;
  for (const FakeHeap& heap : table.heaps) {
    if (heap.id == heapId) table.walkedHeap = &heap;
  }
  return FakeHeapBlock(entry);
}
inline BOOL WINAPI FakeHeap32Next(LPHEAPENTRY32 entry) { return FakeHeapBlock(entry); }

template <typename Proc>
FARPROC AsFarProc(Proc proc) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(proc));
}

inline FARPROC WINAPI FakeToolHelpGetProcAddress(HMODULE module, LPCSTR name) {
  // A name whose high word is 0 is an ordinal, not a string, and must not be read as text.
  if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0) {
    static const std::map<std::string, FARPROC> fakes = {
        {"CreateToolhelp32Snapshot", AsFarProc(&FakeCreateToolhelp32Snapshot)},
        {"Process32First", AsFarProc(&FakeProcess32First)},
        {"Process32Next", AsFarProc(&FakeProcess32Next)},
        {"Module32First", AsFarProc(&FakeModule32First)},
        {"Module32Next", AsFarProc(&FakeModule32Next)},
        {"Thread32First", AsFarProc(&FakeThread32First)},
        {"Thread32Next", AsFarProc(&FakeThread32Next)},
        {"Heap32ListFirst", AsFarProc(&FakeHeap32ListFirst)},
        {"Heap32ListNext", AsFarProc(&FakeHeap32ListNext)},
        {"Heap32First", AsFarProc(&FakeHeap32First)},
        {"Heap32Next", AsFarProc(&FakeHeap32Next)},
    };
    auto fake = fakes.find(name);
    // When missing is set, every name in the map is refused, not just the snapshot function.
    if (fake != fakes.end()) return TheFakeToolHelp().missing ? nullptr : fake->second;
  }
  return ::GetProcAddress(module, name);
}

// Points the system loader at the fake table for one scope.
class FakeToolHelpScope {
 public:
  FakeToolHelpScope() {
    // The table is emptied here, so a test fills it after creating the scope.
    TheFakeToolHelp() = FakeToolHelp{};
    platform::SystemLoader().GetProcAddress = &FakeToolHelpGetProcAddress;
    // Comes after the swap, so that entry points are looked up again through the fake.
    platform::ForgetBindings();
  }
  FakeToolHelpScope(const FakeToolHelpScope&) = delete;
  FakeToolHelpScope& operator=(const FakeToolHelpScope&) = delete;
  // The table keeps its contents until the next scope, so the logged names can still be checked
  // afterwards.
  ~FakeToolHelpScope() { platform::UseRealSystemLoader(); }
  FakeToolHelp& Table() { return TheFakeToolHelp(); }
};

}  // namespace test_support
