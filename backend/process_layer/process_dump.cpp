// The minidump writer: the process opened and checked while it is held, then
// dbghelp asked to write it, then the file checked for all it should hold.
#include "backend/process_layer/process_dump.h"

#include <dbghelp.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "backend/nt/debug_privilege_and_control.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "platform/module_state.h"
#include "platform/process_control.h"

namespace process_dump {
namespace {

// MINIDUMP_TYPE: the threads, modules and their memory; or all of the memory with handle data.
constexpr DWORD DumpNormal = 0x0;
constexpr DWORD DumpWithFullMemory = 0x2;
constexpr DWORD DumpWithHandleData = 0x4;

// The minidump's header and its directory entries, as the file holds them.
constexpr DWORD DumpSignature = 0x504D444D;  // "MDMP"
constexpr DWORD DumpVersion = 0xA793;        // the low word of the header's version
struct DumpHeader {
  DWORD signature;
  DWORD version;
  DWORD numberOfStreams;
  DWORD streamDirectoryRva;
  DWORD checkSum;
  DWORD timeDateStamp;
  ULONGLONG flags;
};
static_assert(sizeof(DumpHeader) == 32);
struct DumpDirectoryEntry {
  DWORD streamType;  // 0: an unused entry
  DWORD dataSize;
  DWORD rva;
};
static_assert(sizeof(DumpDirectoryEntry) == 12);

constexpr ULONG FileStandardInformation = 5;
constexpr ULONG FileFsSizeInformation = 3;
struct FileStandard {
  LARGE_INTEGER allocationSize;
  LARGE_INTEGER endOfFile;
  ULONG numberOfLinks;
  BOOLEAN deletePending;
  BOOLEAN directory;
};
struct VolumeSize {
  LARGE_INTEGER totalAllocationUnits;
  LARGE_INTEGER availableAllocationUnits;
  ULONG sectorsPerAllocationUnit;
  ULONG bytesPerSector;
};
struct StatusBlock {
  ULONG_PTR status;
  ULONG_PTR information;
};

bool ReadAt(HANDLE file, ULONGLONG offset, void* buffer, DWORD length) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (SetFilePointer(file, static_cast<LONG>(position.LowPart), &position.HighPart, FILE_BEGIN) ==
          INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR) {
    return false;
  }
  DWORD read = 0;
  return ReadFile(file, buffer, length, &read, nullptr) && read == length;
}

// Bytes of the file that the disk holds; none where the system cannot tell.
std::optional<ULONGLONG> AllocatedBytes(HANDLE file) {
  platform::NtQueryInformationFileProc query = platform::FindNtQueryInformationFile();
  FileStandard standard{};
  StatusBlock status{};
  if (query == nullptr || query(file, &status, &standard, sizeof(standard), FileStandardInformation) < 0) {
    return std::nullopt;
  }
  return static_cast<ULONGLONG>(standard.allocationSize.QuadPart);
}

// The free bytes of the file's volume, and its allocation unit; none where
// the system cannot tell.
struct FreeSpace {
  ULONGLONG bytes;
  ULONGLONG unit;
};
std::optional<FreeSpace> FreeSpaceOf(HANDLE file) {
  platform::NtQueryInformationFileProc query = platform::FindNtQueryVolumeInformationFile();
  VolumeSize size{};
  StatusBlock status{};
  if (query == nullptr || query(file, &status, &size, sizeof(size), FileFsSizeInformation) < 0) return std::nullopt;
  ULONGLONG unit = ULONGLONG{size.sectorsPerAllocationUnit} * size.bytesPerSector;
  return FreeSpace{static_cast<ULONGLONG>(size.availableAllocationUnits.QuadPart) * unit, unit};
}

// Where the bytes that a stream points at end: the threads' stacks and
// contexts, the memory ranges of either memory list; the stream's own end
// for the others. None when the stream cannot be read.
std::optional<ULONGLONG> EndOfPointedBytes(HANDLE file, const DumpDirectoryEntry& entry) {
  constexpr DWORD ThreadListStream = 3;
  constexpr DWORD MemoryListStream = 5;
  constexpr DWORD Memory64ListStream = 9;
  ULONGLONG end = ULONGLONG{entry.rva} + entry.dataSize;
  if (entry.streamType != ThreadListStream && entry.streamType != MemoryListStream &&
      entry.streamType != Memory64ListStream) {
    return end;
  }
  std::vector<BYTE> stream(entry.dataSize);
  if (entry.dataSize < 4 || !ReadAt(file, entry.rva, stream.data(), entry.dataSize)) return std::nullopt;
  auto read32 = [&stream](size_t at) {
    DWORD value = 0;
    std::memcpy(&value, stream.data() + at, sizeof(value));
    return ULONGLONG{value};
  };
  auto read64 = [&stream](size_t at) {
    ULONGLONG value = 0;
    std::memcpy(&value, stream.data() + at, sizeof(value));
    return value;
  };
  auto reach = [&end](ULONGLONG rva, ULONGLONG size) { end = std::max(end, rva + size); };
  if (entry.streamType == Memory64ListStream) {
    // The count, the base of all the ranges' bytes, then each range's start and size.
    if (stream.size() < 16) return std::nullopt;
    ULONGLONG count = read64(0);
    if (count > (stream.size() - 16) / 16) return std::nullopt;
    ULONGLONG total = 0;
    for (ULONGLONG index = 0; index < count; ++index) total += read64(16 + static_cast<size_t>(index) * 16 + 8);
    reach(read64(8), total);
    return end;
  }
  // A memory list: the count, then each range's start, size and place.
  // A thread list: the count, then 48 bytes a thread, whose stack's size and
  // place are at 32 and whose context's are at 40.
  bool threads = entry.streamType == ThreadListStream;
  size_t recordSize = threads ? 48 : 16;
  ULONGLONG count = read32(0);
  if (count > (stream.size() - 4) / recordSize) return std::nullopt;
  for (ULONGLONG index = 0; index < count; ++index) {
    size_t at = 4 + static_cast<size_t>(index) * recordSize;
    if (threads) {
      reach(read32(at + 36), read32(at + 32));
      reach(read32(at + 44), read32(at + 40));
    } else {
      reach(read32(at + 12), read32(at + 8));
    }
  }
  return end;
}

// Whether what the file lacks is the disk's fault: a file with holes on a
// disk that has no room for them, or a file cut short on a disk without a
// free allocation unit.
DumpOutcome Incomplete(HANDLE file, ULONGLONG missingBytes) {
  std::optional<FreeSpace> free = FreeSpaceOf(file);
  bool full = free && free->bytes < (missingBytes > free->unit ? missingBytes : free->unit);
  return {DumpResult::Incomplete, full ? static_cast<DWORD>(ERROR_DISK_FULL) : 0};
}

// What the file holds once the writer said it wrote the dump, which some
// writers say when their writes failed: a header, a directory within the
// file, every stream within the file, and the disk's space for every byte
// (a write that failed on a full disk leaves a hole that reads as zeros).
// A file whose allocation falls short while the disk has room for the rest
// is one the file system packs, and whole.
DumpOutcome CheckWrittenDump(HANDLE file) {
  LARGE_INTEGER size{};
  size.LowPart = GetFileSize(file, reinterpret_cast<DWORD*>(&size.HighPart));
  if (size.LowPart == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return {DumpResult::Failed, GetLastError()};
  ULONGLONG fileSize = static_cast<ULONGLONG>(size.QuadPart);
  std::optional<ULONGLONG> allocated = AllocatedBytes(file);
  if (allocated && *allocated < fileSize) {
    DumpOutcome holes = Incomplete(file, fileSize - *allocated);
    if (holes.error == ERROR_DISK_FULL) return holes;
  }
  DumpHeader header{};
  if (fileSize < sizeof(header) || !ReadAt(file, 0, &header, sizeof(header)) ||
      header.signature != DumpSignature || (header.version & 0xFFFF) != DumpVersion) {
    return Incomplete(file, 0);
  }
  ULONGLONG directoryEnd =
      static_cast<ULONGLONG>(header.streamDirectoryRva) + ULONGLONG{header.numberOfStreams} * sizeof(DumpDirectoryEntry);
  if (header.numberOfStreams == 0 || directoryEnd > fileSize) {
    return Incomplete(file, directoryEnd > fileSize ? directoryEnd - fileSize : 0);
  }
  std::vector<DumpDirectoryEntry> directory(header.numberOfStreams);
  if (!ReadAt(file, header.streamDirectoryRva, directory.data(),
              static_cast<DWORD>(directory.size() * sizeof(DumpDirectoryEntry)))) {
    return Incomplete(file, 0);
  }
  for (const DumpDirectoryEntry& entry : directory) {
    ULONGLONG end = ULONGLONG{entry.rva} + entry.dataSize;
    if (entry.streamType != 0 && end > fileSize) return Incomplete(file, end - fileSize);
  }
  // The memory the streams point at lies after them: a writer that stopped
  // at the disk's end wrote the lists whole and the memory in part.
  for (const DumpDirectoryEntry& entry : directory) {
    std::optional<ULONGLONG> end = EndOfPointedBytes(file, entry);
    if (!end) return Incomplete(file, 0);
    if (*end > fileSize) return Incomplete(file, *end - fileSize);
  }
  return {DumpResult::Written, 0};
}

// The writer's questions as it goes: where it asks whether to stop, it is
// told to keep asking, and to stop once the caller wants it to. What it
// would include, it includes; every other question keeps its own answer.
BOOL CALLBACK AnswerWriter(PVOID parameter, PMINIDUMP_CALLBACK_INPUT input, PMINIDUMP_CALLBACK_OUTPUT output) {
  auto* cancel = static_cast<DumpCancel*>(parameter);
  switch (input->CallbackType) {
    case CancelCallback:
      cancel->writerAsks.store(true, std::memory_order_release);
      output->Cancel = cancel->requested->load(std::memory_order_acquire) ? TRUE : FALSE;
      output->CheckCancel = TRUE;
      return TRUE;
    case IncludeThreadCallback:
    case IncludeModuleCallback:
    case ThreadCallback:
    case ThreadExCallback:
    case ModuleCallback:
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

DumpOutcome WriteProcessDump(const process_actions::ProcessIdentity& identity, bool fullMemory, HANDLE file,
                             DumpCancel* cancel) {
  platform::ModuleReference library;
  platform::MiniDumpWriteDumpProc write = platform::LoadMiniDumpWriteDump(library);
  if (write == nullptr) return {DumpResult::NoDbghelp, 0};
  std::optional<nt::DebugPrivilegeScope> privilege;
  if (IsNtPlatform) privilege.emplace();
  platform::ProcessHandle process =
      platform::OpenWithQuery(identity.pid, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE);
  if (!process) {
    DWORD error = GetLastError();
    return {error == ERROR_ACCESS_DENIED ? DumpResult::AccessDenied : DumpResult::NotRunning, error};
  }
  if (!process_actions::IsTheProcess(process.Get(), identity)) return {DumpResult::NotRunning, 0};
  if (platform::IsSixtyFourBitProcessSeenFromWow64(process.Get())) return {DumpResult::TooWide, 0};
  DWORD type = fullMemory ? DumpWithFullMemory | DumpWithHandleData : DumpNormal;
  MINIDUMP_CALLBACK_INFORMATION answers{&AnswerWriter, cancel};
  bool asks = cancel != nullptr && cancel->requested != nullptr;
  if (!write(process.Get(), identity.pid, file, type, nullptr, nullptr, asks ? &answers : nullptr)) {
    DWORD error = GetLastError();
    if (asks && cancel->writerAsks.load() && cancel->requested->load()) return {DumpResult::Cancelled, error};
    return {DumpResult::Failed, error};
  }
  return CheckWrittenDump(file);
}

}  // namespace process_dump
