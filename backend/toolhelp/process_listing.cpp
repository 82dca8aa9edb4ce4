// The ToolHelp back-end's listing, look-ups by PID and termination, each on a
// snapshot of its own but for the listing's, which is the calling thread's.
#include "backend/toolhelp/toolhelp_processes.h"

#include <cstring>

#include "platform/entry_points.h"
#include "platform/handles.h"
#include "platform/per_thread.h"
#include "platform/process_control.h"
#include "platform/text_encoding.h"
#include "report/path_file_name.h"

namespace toolhelp {
namespace {

// The listing's state: its snapshot and the entry the snapshot is read into.
// Each listing thread has its own.
struct ToolHelpProcessCursor {
  platform::ToolHelpSnapshot snapshot;
  PROCESSENTRY32 entry{};
};
platform::PerThread<ToolHelpProcessCursor> ListingCursors;

void CopyEntry(const PROCESSENTRY32& entry, PROCESSENTRY32& record) {
  std::memcpy(&record, &entry, ProcessEntrySize);
}

// Walks a fresh process snapshot to the first record of the PID.
bool FindProcessEntry(DWORD pid, PROCESSENTRY32& found) {
  PROCESSENTRY32 entry{};
  entry.dwSize = ProcessEntrySize;
  platform::ToolHelpSnapshot snapshot(platform::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  for (BOOL more = platform::Process32First(snapshot.Get(), &entry); more;
       more = platform::Process32Next(snapshot.Get(), &entry)) {
    if (entry.th32ProcessID == pid) {
      CopyEntry(entry, found);
      return true;
    }
  }
  return false;
}

}  // namespace

void FindFirstProcess(PROCESSENTRY32& record) {
  ToolHelpProcessCursor& cursor = ListingCursors.Get();
  cursor.entry.dwSize = ProcessEntrySize;
  // A listing that was never closed gives its snapshot up first.
  cursor.snapshot.Reset();
  cursor.snapshot.Reset(platform::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (cursor.snapshot && platform::Process32First(cursor.snapshot.Get(), &cursor.entry)) {
    CopyEntry(cursor.entry, record);
  } else {
    record.dwSize = 0;
  }
}

void FindNextProcess(PROCESSENTRY32& record) {
  ToolHelpProcessCursor* cursor = ListingCursors.Find();
  if (cursor != nullptr && cursor->snapshot && platform::Process32Next(cursor->snapshot.Get(), &cursor->entry)) {
    CopyEntry(cursor->entry, record);
  } else {
    record.dwSize = 0;
  }
}

bool FindCloseProcesses() {
  // The cursor is forgotten once closed, so a second close cannot reach a
  // handle that has been given the same value since.
  std::unique_ptr<ToolHelpProcessCursor> cursor = ListingCursors.Take();
  return cursor != nullptr && cursor->snapshot.Close();
}

std::wstring ListedImageNameOf(const PROCESSENTRY32& entry) {
  std::string exeFile(entry.szExeFile, strnlen(entry.szExeFile, sizeof(entry.szExeFile)));
  return platform::AnsiToUtf16(PathFileName(exeFile.c_str()));
}

std::string GetProcessImagePath(DWORD pid) {
  PROCESSENTRY32 entry;
  if (!FindProcessEntry(pid, entry)) return std::string();
  return std::string(entry.szExeFile, strnlen(entry.szExeFile, sizeof(entry.szExeFile)));
}

void LookupProcessEntry(DWORD pid, PROCESSENTRY32& record) {
  PROCESSENTRY32 entry;
  if (FindProcessEntry(pid, entry)) CopyEntry(entry, record);
}

ListedProcess IdentifyListedProcess(DWORD pid, const ImageNameCheck& isExpected, PROCESSENTRY32* entry) {
  PROCESSENTRY32 walked{};
  walked.dwSize = ProcessEntrySize;
  platform::ToolHelpSnapshot snapshot(platform::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return ListedProcess::Unknown;
  for (BOOL more = platform::Process32First(snapshot.Get(), &walked); more;
       more = platform::Process32Next(snapshot.Get(), &walked)) {
    if (walked.th32ProcessID != pid) continue;
    if (!isExpected(ListedImageNameOf(walked))) return ListedProcess::Other;
    if (entry != nullptr) CopyEntry(walked, *entry);
    return ListedProcess::Same;
  }
  return ListedProcess::Gone;
}

bool TerminateProcessById(DWORD pid, const platform::HeldProcessCheck& isTheOne) {
  platform::EndResult result = platform::EndHeldProcess(pid, isTheOne);
  if (result.outcome == platform::EndOutcome::NotOpened) {
    MessageBoxA(nullptr, "Can not find the handle of the selected process!", nullptr, MB_OK | MB_ICONQUESTION);
  }
  return result.outcome == platform::EndOutcome::Ended;
}

}  // namespace toolhelp
