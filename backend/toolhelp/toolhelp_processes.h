// The ToolHelp back-end, used outside the NT family: listing, lookups by PID,
// termination and the process report, all from ToolHelp snapshots.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "backend/image_name_check.h"
#include "backend/report_progress.h"
#include "platform/process_control.h"
#include "platform/record_sizes.h"

namespace toolhelp {

constexpr DWORD ProcessEntrySize = platform::ProcessEntryRecordSize;
static_assert(sizeof(PROCESSENTRY32) == ProcessEntrySize);
static_assert(sizeof(MODULEENTRY32) == platform::ModuleEntryRecordSize);
static_assert(sizeof(THREADENTRY32) == platform::ThreadEntryRecordSize);
static_assert(sizeof(HEAPLIST32) == platform::HeapListRecordSize);
static_assert(sizeof(HEAPENTRY32) == platform::HeapEntryRecordSize);

// The listing: dwSize of the record is ProcessEntrySize (296 in the 32-bit
// build) when it holds a process, 0 when not (then nothing else of the record
// is written). One listing at a time; its snapshot is ToolHelpProcessCursor's.
void FindFirstProcess(PROCESSENTRY32& record);
void FindNextProcess(PROCESSENTRY32& record);
// True when the listing's snapshot was closed; false when none was open.
bool FindCloseProcesses();

// The name under which the listing shows a record: the file part of its
// executable, widened from the ANSI code page.
std::wstring ListedImageNameOf(const PROCESSENTRY32& entry);

// Each takes a snapshot of its own, so they may run during a listing.
std::string GetProcessImagePath(DWORD pid);
// Overwrites the record when the PID is found; leaves it unchanged otherwise.
void LookupProcessEntry(DWORD pid, PROCESSENTRY32& record);
// Walks a fresh snapshot to the PID and asks isExpected about the file part
// of its executable, the name the listing shows; entry gets the record when
// the answer is Same.
ListedProcess IdentifyListedProcess(DWORD pid, const ImageNameCheck& isExpected, PROCESSENTRY32* entry);
// True when TerminateProcess succeeded. A process that cannot be opened is
// told to the user in a message box. Once it is opened, a process that
// isTheOne refuses is left alone (false, no message).
bool TerminateProcessById(DWORD pid, const platform::HeldProcessCheck& isTheOne);

// The report and its sections. The first reports any PID, with a record of
// zero values for one that no process has.
std::string BuildProcessReport(DWORD pid);
// The report of the listed process: built only while the PID carries a name
// that isExpected accepts and mayBuild agrees; the process's record is read
// once. progress hears each section and may stop the report.
ReportOutcome BuildCheckedReport(DWORD pid, const ImageNameCheck& isExpected, const ReportGate& mayBuild,
                                 const ReportProgress& progress, std::string& report);
std::string ToolHelpModuleSection(DWORD pid);
std::string ToolHelpThreadSection(DWORD pid);
std::string ToolHelpHeapSection(DWORD pid);
// Appends the rows of one heap's blocks and its "--TotalSize" line to text,
// and adds the heap's sum to ReportHeapTotal.
void HeapBlockList(DWORD pid, ULONG_PTR heapId, std::string& text);

// Sum of the block sizes of the heap section being built; a SIZE_T, so it
// wraps at the build's pointer width. Each thread builds its own report.
extern thread_local SIZE_T ReportHeapTotal;

}  // namespace toolhelp
