// Where the system's handle table may be read, one call gives every handle
// with its type. Under Wine that read may crash the server, so there each
// process's slots are walked: the process list gives the size of each
// process's table (its handle values are 4, 8, ... up to four times that).
#include "backend/process_layer/handle_candidates.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "backend/nt/system_process_list.h"
#include "platform/handle_table_layout.h"
#include "platform/handles.h"

namespace holders {
namespace {

using platform::HandleEntry;
using platform::HandleTableHeader;

constexpr ULONG ObjectTypeInformationClass = 2;
// The longest table asked for: far beyond any real system's.
constexpr ULONG LargestHandleTable = 256u << 20;
// A slot's handle value: slot k (from 0) holds the value 4 * (k + 1).
constexpr ULONG_PTR HandleValueStep = 4;
// More slots than any process is taken to have: a process list that says
// more is not believed beyond this.
constexpr ULONG LargestSlotCount = 1u << 24;

std::atomic<ULONG> LastTableBytes{0};

// A table the system fills: a header, then entries of Entry. Asked with room
// for length bytes, and again with more while the system says that was too
// little; null where it gives none. count: the entries that came.
template <typename Entry, typename Ask>
std::unique_ptr<std::byte[]> ReadTable(ULONG length, ULONG largest, const Ask& ask, size_t& count) {
  count = 0;
  while (length <= largest) {
    std::unique_ptr<std::byte[]> table(new std::byte[length]);
    ULONG needed = 0;
    LONG status = ask(table.get(), length, &needed);
    if (status == nt::StatusInfoLengthMismatch || status == nt::StatusBufferTooSmall) {
      length = needed > length ? needed + needed / 8 + 4096 : length * 2;
      continue;
    }
    if (status < 0 || length < sizeof(HandleTableHeader)) return nullptr;
    HandleTableHeader header;
    std::memcpy(&header, table.get(), sizeof(header));
    size_t fits = (length - sizeof(HandleTableHeader)) / sizeof(Entry);
    count = header.numberOfHandles < fits ? static_cast<size_t>(header.numberOfHandles) : fits;
    return table;
  }
  return nullptr;
}

// The handle table now; empty when the system gives none.
std::unique_ptr<std::byte[]> TakeHandleTable(size_t& count) {
  count = 0;
  platform::ZwQuerySystemInformationProc query = platform::FindZwQuerySystemInformation();
  if (query == nullptr) return nullptr;
  // The bytes the last table took: the next is asked with that and room to grow.
  ULONG last = LastTableBytes.load(std::memory_order_relaxed);
  ULONG length = last != 0 ? last + last / 8 + 4096 : 256u << 10;
  std::unique_ptr<std::byte[]> table = ReadTable<HandleEntry>(
      length, LargestHandleTable,
      [query](std::byte* buffer, ULONG bytes, ULONG* needed) {
        return query(platform::HandleTableInformationClass, buffer, bytes, needed);
      },
      count);
  if (table) {
    LastTableBytes.store(static_cast<ULONG>(sizeof(HandleTableHeader) + count * sizeof(HandleEntry)),
                         std::memory_order_relaxed);
  }
  return table;
}

// The file handles of the wanted processes, from the system's table.
HandleCandidates FromTheSystemTable(const std::vector<DWORD>& pids) {
  HandleCandidates candidates;
  platform::FileHandle probe = OpenTypeProbe();
  size_t count = 0;
  std::unique_ptr<std::byte[]> table = TakeHandleTable(count);
  if (!table) return candidates;
  candidates.read = true;
  const auto* entries = reinterpret_cast<const HandleEntry*>(table.get() + sizeof(HandleTableHeader));
  DWORD self = GetCurrentProcessId();
  auto probeValue = reinterpret_cast<ULONG_PTR>(probe.Get());
  // The type number the table gives file handles: that of the probe.
  USHORT fileType = 0;
  bool typed = false;
  for (size_t index = 0; probe && index < count && !typed; ++index) {
    if (entries[index].uniqueProcessId == self && entries[index].handleValue == probeValue) {
      fileType = entries[index].objectTypeIndex;
      typed = true;
    }
  }
  candidates.ofFileType = typed;
  std::unordered_set<DWORD> wanted(pids.begin(), pids.end());
  for (size_t index = 0; index < count; ++index) {
    const HandleEntry& entry = entries[index];
    if (typed && entry.objectTypeIndex != fileType) continue;
    auto pid = static_cast<DWORD>(entry.uniqueProcessId);
    if (pid == self && probe && entry.handleValue == probeValue) continue;
    if (!wanted.empty() && wanted.count(pid) == 0) continue;
    candidates.handles.push_back(HandleCandidate{pid, entry.handleValue});
  }
  return candidates;
}

// The slots of the wanted processes' tables; this process's own handles of
// the file type as they are now (the search's duplicates will take slots of
// its own).
HandleCandidates FromEachProcesssSlots(const std::vector<DWORD>& pids) {
  HandleCandidates candidates;
  platform::NtQueryObjectProc query = platform::FindNtQueryObject();
  std::unordered_set<DWORD> wanted(pids.begin(), pids.end());
  DWORD self = GetCurrentProcessId();
  ULONG ownSlots = 0;
  bool listed = nt::VisitOwnProcessList([&](const nt::SystemProcessInformation& record) {
    auto pid = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(record.UniqueProcessId));
    if (!wanted.empty() && wanted.count(pid) == 0) return;
    ULONG slots = std::min(record.HandleCount, LargestSlotCount);
    if (pid == self) {
      ownSlots = slots;
      return;
    }
    for (ULONG slot = 0; slot < slots; ++slot) {
      candidates.handles.push_back(HandleCandidate{pid, (slot + 1) * HandleValueStep});
    }
  });
  if (!listed) return candidates;
  candidates.read = true;
  for (ULONG slot = 0; slot < ownSlots && query != nullptr; ++slot) {
    ULONG_PTR value = (slot + 1) * HandleValueStep;
    if (IsOfFileType(query, reinterpret_cast<HANDLE>(value))) candidates.handles.push_back(HandleCandidate{self, value});
  }
  return candidates;
}

}  // namespace

platform::FileHandle OpenTypeProbe() {
  return platform::FileHandle(CreateFileW(L"NUL", 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
}

bool ReadProcessHandleTable(HANDLE process, std::vector<TableHandle>& handles) {
  // The longest table asked for: far beyond any real process's.
  constexpr ULONG LargestProcessTable = 64u << 20;
  platform::NtQueryInformationProcessProc query = platform::FindNtQueryInformationProcess();
  if (query == nullptr) return false;
  size_t count = 0;
  std::unique_ptr<std::byte[]> table = ReadTable<platform::ProcessHandleEntry>(
      16384, LargestProcessTable,
      [query, process](std::byte* buffer, ULONG bytes, ULONG* needed) {
        return query(process, platform::ProcessHandleTableInformationClass, buffer, bytes, needed);
      },
      count);
  if (!table) return false;
  auto entries = reinterpret_cast<const platform::ProcessHandleEntry*>(table.get() + sizeof(HandleTableHeader));
  handles.clear();
  handles.reserve(count);
  for (size_t index = 0; index < count; ++index) {
    handles.push_back(TableHandle{reinterpret_cast<ULONG_PTR>(entries[index].handleValue),
                                  entries[index].objectTypeIndex});
  }
  return true;
}

HandleCandidates FileHandleCandidates(const std::vector<DWORD>& pids) {
  return platform::WholeHandleTableMayCrashTheSystem() ? FromEachProcesssSlots(pids) : FromTheSystemTable(pids);
}

bool IsOfFileType(platform::NtQueryObjectProc query, HANDLE handle) {
  // The type's name, a UNICODE_STRING at the start, and the rest of the record.
  alignas(8) std::byte buffer[512];
  ULONG returned = 0;
  if (query == nullptr || query(handle, ObjectTypeInformationClass, buffer, sizeof(buffer), &returned) < 0) return false;
  nt::UnicodeStringRecord name;
  std::memcpy(&name, buffer, sizeof(name));
  static constexpr WCHAR File[] = L"File";
  constexpr USHORT FileBytes = sizeof(File) - sizeof(WCHAR);
  auto begin = reinterpret_cast<const std::byte*>(name.Buffer);
  if (name.Buffer == nullptr || name.Length != FileBytes || begin < buffer ||
      begin + name.Length > buffer + sizeof(buffer)) {
    return false;
  }
  return std::memcmp(name.Buffer, File, FileBytes) == 0;
}

}  // namespace holders
