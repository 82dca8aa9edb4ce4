// The directory listing: one flat directory of the running processes.
#include <windows.h>
#include <tlhelp32.h>

#include <cstring>

#include "backend/ntqip.h"
#include "backend/process_figures.h"
#include "backend/uproc.h"
#include "hostpanel/extfs.h"
#include "platform/record_sizes.h"
#include "plugin/fsplugin.h"
#include "plugin/process_file_name.h"
#include "plugin/winproc.h"

static_assert(sizeof(WIN32_FIND_DATAA) == platform::FindDataRecordSize);

namespace {

const HANDLE NtListingHandle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(100));

// Describes the next process of the NT snapshot; false at the end.
bool DescribeNextNtProcess(WIN32_FIND_DATAA& record) {
  const nt::SystemProcessInformation* process = nt::NextSystemProcess();
  if (process == nullptr) return false;
  // Converted on the stack: describing an entry costs one name build and one copy.
  char imageName[512];
  std::string longName;
  size_t length = nt::ImageNameInto(*process, imageName, sizeof(imageName), longName);
  std::string_view name = !longName.empty() ? std::string_view(longName)
                          : length > 0      ? std::string_view(imageName, length)
                                            : std::string_view("[System Process]");
  std::memset(&record, 0, sizeof(record));
  WriteProcessFileName(record.cFileName, name, static_cast<DWORD>(process->UniqueProcessId));
  figures::RecordProcess(*process);
  // The whole working set: a SIZE_T, so the 64-bit module fills the high half too.
  ULARGE_INTEGER size{};
  size.QuadPart = process->WorkingSetSize;
  record.nFileSizeLow = size.LowPart;
  record.nFileSizeHigh = size.HighPart;
  record.ftLastWriteTime.dwLowDateTime = process->CreateTime.LowPart;
  record.ftLastWriteTime.dwHighDateTime = static_cast<DWORD>(process->CreateTime.HighPart);
  return true;
}

void DescribeToolHelpProcess(const PROCESSENTRY32& entry, WIN32_FIND_DATAA& record) {
  char exeFile[MAX_PATH + 1];
  std::memcpy(exeFile, entry.szExeFile, MAX_PATH);
  exeFile[MAX_PATH] = '\0';
  std::memset(&record, 0, sizeof(record));
  WriteProcessFileName(record.cFileName, PathFileName(exeFile), entry.th32ProcessID);
  record.ftLastWriteTime.dwLowDateTime = NoTimeLow;
  record.ftLastWriteTime.dwHighDateTime = NoTimeHigh;
}

}  // namespace

extern "C" HANDLE WINAPI FsFindFirst(char* /*path*/, WIN32_FIND_DATAA* record) {
  try {
    if (IsNtPlatform) {
      if (!nt::TakeSystemProcessSnapshot()) return INVALID_HANDLE_VALUE;
      figures::BeginListing();
      if (record == nullptr || !DescribeNextNtProcess(*record)) return INVALID_HANDLE_VALUE;
      return NtListingHandle;
    }
    PROCESSENTRY32 entry{};
    toolhelp::FindFirstProcess(entry);
    if (entry.dwSize == 0 || record == nullptr) return INVALID_HANDLE_VALUE;
    DescribeToolHelpProcess(entry, *record);
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(entry.dwSize));
  } catch (...) {
    return INVALID_HANDLE_VALUE;
  }
}

extern "C" BOOL WINAPI FsFindNext(HANDLE /*handle*/, WIN32_FIND_DATAA* record) {
  try {
    if (record == nullptr) return FALSE;
    if (IsNtPlatform) return DescribeNextNtProcess(*record) ? FsTrue : FALSE;
    PROCESSENTRY32 entry{};
    toolhelp::FindNextProcess(entry);
    if (entry.dwSize == 0) return FALSE;
    DescribeToolHelpProcess(entry, *record);
    return FsTrue;
  } catch (...) {
    return FALSE;
  }
}

extern "C" int WINAPI FsFindClose(HANDLE /*handle*/) {
  int result = 0;
  try {
    if (IsNtPlatform) {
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
