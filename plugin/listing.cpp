// The directory listing: one flat directory of the running processes.
#include "plugin/listing.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "backend/nt/system_process_list.h"
#include "backend/process_layer/process_actions.h"
#include "backend/process_layer/process_figures.h"
#include "backend/toolhelp/toolhelp_processes.h"
#include "hostpanel/memory_status_lines.h"
#include "platform/record_sizes.h"
#include "platform/text_encoding.h"
#include "host_interface/host_interface.h"
#include "listed_files/process_file_name.h"
#include "listed_files/back_end_choice.h"
#include "report/path_file_name.h"

static_assert(sizeof(WIN32_FIND_DATAA) == platform::FindDataRecordSize);
static_assert(sizeof(WIN32_FIND_DATAW) == platform::WideFindDataRecordSize);

namespace {

const HANDLE NtListingHandle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(100));

// The record's name field from the kernel's image name: through the ANSI
// code page for the ANSI record, unchanged for the Unicode one.
void WriteNtFileName(char (&fileName)[MAX_PATH], const nt::SystemProcessInformation& process) {
  // Converted on the stack: describing an entry costs one name build and one copy.
  char imageName[512];
  std::string longName;
  size_t length = nt::ImageNameInto(process, imageName, sizeof(imageName), longName);
  std::string_view name = !longName.empty() ? std::string_view(longName)
                          : length > 0      ? std::string_view(imageName, length)
                                            : std::string_view(nt::IdleProcessImageName);
  WriteProcessFileName(fileName, name, static_cast<DWORD>(process.UniqueProcessId));
}
void WriteNtFileName(WCHAR (&fileName)[MAX_PATH], const nt::SystemProcessInformation& process) {
  std::wstring_view name = nt::ImageNameView(process);
  if (name.empty()) name = nt::IdleProcessWideImageName;
  WriteProcessFileName(fileName, name, static_cast<DWORD>(process.UniqueProcessId));
}

// Describes one process of the NT snapshot in either find record.
template <typename FindData>
void DescribeNtProcess(const nt::SystemProcessInformation& process, FindData& record) {
  std::memset(&record, 0, sizeof(record));
  WriteNtFileName(record.cFileName, process);
  // The whole working set: a SIZE_T, so the 64-bit module fills the high half too.
  ULARGE_INTEGER size{};
  size.QuadPart = process.WorkingSetSize;
  record.nFileSizeLow = size.LowPart;
  record.nFileSizeHigh = size.HighPart;
  record.ftLastWriteTime.dwLowDateTime = process.CreateTime.LowPart;
  record.ftLastWriteTime.dwHighDateTime = static_cast<DWORD>(process.CreateTime.HighPart);
}

// The process that hosts the module and those that started it, as the first
// listing that finds the host names them: ancestors never change, and a PID
// that one of them leaves passes to a younger process, which the creation
// time tells apart (ToolHelp's records have none: there the PID alone).
class HostAndAncestors {
 public:
  bool IsKnown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return known_;
  }
  // Kept once a list holds the host; a list that lacks it leaves the host alone known.
  void Learn(const process_actions::ProcessList& list, bool final) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (known_) return;
    const process_actions::ProcessRecord* host = process_actions::FindProcess(list, GetCurrentProcessId());
    if (host == nullptr && !final) return;
    chain_.clear();
    for (DWORD pid : process_actions::HostAndAncestors(list)) {
      const process_actions::ProcessRecord* record = process_actions::FindProcess(list, pid);
      process_actions::ProcessRecord kept;
      kept.pid = pid;
      if (record != nullptr) kept.creationTime = record->creationTime;
      chain_.push_back(std::move(kept));
    }
    known_ = true;
  }
  bool Includes(DWORD pid, ULONGLONG creationTime) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid == GetCurrentProcessId()) return true;
    return std::any_of(chain_.begin(), chain_.end(), [&](const process_actions::ProcessRecord& record) {
      return record.pid == pid && (creationTime == 0 || record.creationTime == 0 || record.creationTime == creationTime);
    });
  }

 private:
  std::mutex mutex_;
  bool known_ = false;
  std::vector<process_actions::ProcessRecord> chain_;
};
HostAndAncestors Guarded;

// The ancestors from the listing's own snapshot, which costs no further
// list; ToolHelp's snapshot cannot be walked twice, so there a list of its
// own is taken, once.
void LearnHostAndAncestors() {
  if (Guarded.IsKnown()) return;
  if (!IsNtPlatform) {
    Guarded.Learn(process_actions::TakeProcessList(), true);
    return;
  }
  process_actions::ProcessList list;
  nt::VisitListingSnapshot([&list](const nt::SystemProcessInformation& record) {
    process_actions::ProcessRecord process;
    process.pid = static_cast<DWORD>(record.UniqueProcessId);
    process.parentPid = static_cast<DWORD>(record.InheritedFromUniqueProcessId);
    process.creationTime = static_cast<ULONGLONG>(record.CreateTime.QuadPart);
    list.push_back(std::move(process));
  });
  Guarded.Learn(list, false);
}

// A guarded entry is read-only, so that the host asks before it deletes it.
// Nothing is hidden or system: the host would not show it.
template <typename FindData>
void MarkGuarded(FindData& record, DWORD pid, ULONGLONG creationTime, bool critical) {
  if (critical || Guarded.Includes(pid, creationTime)) record.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
}

// Describes the next process of the NT snapshot; false at the end.
template <typename FindData>
bool DescribeNextNtProcess(FindData& record) {
  const nt::SystemProcessInformation* process = nt::NextSystemProcess();
  if (process == nullptr) return false;
  DescribeNtProcess(*process, record);
  const figures::ProcessFigures* recorded = figures::RecordProcess(*process);
  MarkGuarded(record, static_cast<DWORD>(process->UniqueProcessId),
              static_cast<ULONGLONG>(process->CreateTime.QuadPart), recorded != nullptr && recorded->critical);
  return true;
}

// A host may close a listing before it has read it to its end (the user
// left the folder at once): the processes it was not handed are recorded
// all the same, from the same snapshot, so that the published listing
// still shows every process and a name shown earlier still reaches its
// process. Nothing is described or fetched for them.
void RecordUndescribedProcesses() {
  while (const nt::SystemProcessInformation* process = nt::NextSystemProcess()) {
    if (figures::RecordProcess(*process) == nullptr) return;
  }
}

// ToolHelp's names are ANSI; the Unicode record gets them widened.
void WriteToolHelpFileName(char (&fileName)[MAX_PATH], const char* exeFile, DWORD pid) {
  WriteProcessFileName(fileName, PathFileName(exeFile), pid);
}
void WriteToolHelpFileName(WCHAR (&fileName)[MAX_PATH], const char* exeFile, DWORD pid) {
  WriteProcessFileName(fileName, platform::AnsiToUtf16(PathFileName(exeFile)), pid);
}

template <typename FindData>
void DescribeToolHelpProcess(const PROCESSENTRY32& entry, FindData& record) {
  char exeFile[MAX_PATH + 1];
  std::memcpy(exeFile, entry.szExeFile, MAX_PATH);
  exeFile[MAX_PATH] = '\0';
  std::memset(&record, 0, sizeof(record));
  WriteToolHelpFileName(record.cFileName, exeFile, entry.th32ProcessID);
  record.ftLastWriteTime.dwLowDateTime = NoTimeLow;
  record.ftLastWriteTime.dwHighDateTime = NoTimeHigh;
  MarkGuarded(record, entry.th32ProcessID, 0, false);
}

// The host calls no FsFindClose after a failed FsFindFirst, so the failure
// releases the listing's list or snapshot itself.
HANDLE FailedListing() noexcept {
  if (IsNtPlatform) {
    nt::FreeSystemProcessSnapshot();
  } else {
    toolhelp::FindCloseProcesses();
  }
  return INVALID_HANDLE_VALUE;
}

// The listing's start and step for either find record.
template <typename FindData>
HANDLE FindFirst(FindData* record) {
  if (IsNtPlatform) {
    if (!nt::TakeSystemProcessSnapshot()) return FailedListing();
    LearnHostAndAncestors();
    figures::BeginListing();
    if (record == nullptr || !DescribeNextNtProcess(*record)) return FailedListing();
    return NtListingHandle;
  }
  LearnHostAndAncestors();
  PROCESSENTRY32 entry{};
  toolhelp::FindFirstProcess(entry);
  if (entry.dwSize == 0 || record == nullptr) return FailedListing();
  DescribeToolHelpProcess(entry, *record);
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(entry.dwSize));
}

template <typename FindData>
BOOL FindNext(FindData* record) {
  if (record == nullptr) return FALSE;
  if (IsNtPlatform) return DescribeNextNtProcess(*record) ? FsTrue : FALSE;
  PROCESSENTRY32 entry{};
  toolhelp::FindNextProcess(entry);
  if (entry.dwSize == 0) return FALSE;
  DescribeToolHelpProcess(entry, *record);
  return FsTrue;
}

}  // namespace

extern "C" HANDLE WINAPI FsFindFirst(char* /*path*/, WIN32_FIND_DATAA* record) {
  try {
    return FindFirst(record);
  } catch (...) {
    return FailedListing();
  }
}

extern "C" BOOL WINAPI FsFindNext(HANDLE /*handle*/, WIN32_FIND_DATAA* record) {
  try {
    return FindNext(record);
  } catch (...) {
    return FALSE;
  }
}

// The path is not consulted, but one that the host could not have sent is refused.
extern "C" HANDLE WINAPI FsFindFirstW(WCHAR* path, WIN32_FIND_DATAW* record) {
  try {
    if (path == nullptr || platform::BoundedLength(path, MaximumWidePathLength) > MaximumWidePathLength) {
      return INVALID_HANDLE_VALUE;
    }
    return FindFirst(record);
  } catch (...) {
    return FailedListing();
  }
}

extern "C" BOOL WINAPI FsFindNextW(HANDLE /*handle*/, WIN32_FIND_DATAW* record) {
  try {
    return FindNext(record);
  } catch (...) {
    return FALSE;
  }
}

extern "C" int WINAPI FsFindClose(HANDLE /*handle*/) {
  int result = 0;
  try {
    if (IsNtPlatform) {
      RecordUndescribedProcesses();
      nt::FreeSystemProcessSnapshot();
      figures::EndListing();
    } else {
      result = toolhelp::FindCloseProcesses() ? 0 : 1;
    }
  } catch (...) {
    result = 0;
  }
  // The memory lines are written at the end of every listing, whatever the close gave.
  try {
    UpdateHostMemoryStatus();
  } catch (...) {
    return 0;
  }
  return result;
}

std::vector<std::wstring> ListFileNamesNow() {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW record;
  WCHAR root[] = L"\\";
  HANDLE listing = FsFindFirstW(root, &record);
  if (listing == INVALID_HANDLE_VALUE) return names;
  do names.emplace_back(record.cFileName);
  while (FsFindNextW(listing, &record));
  FsFindClose(listing);
  return names;
}
