// The ToolHelp form of the process report. Every section appends its rows to
// one text; nothing built so far is copied again per row.
#include <cstring>
#include <string_view>

#include "backend/toolhelp/toolhelp_processes.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "report/format.h"
#include "report/path_file_name.h"
#include "report/table_layouts.h"
#include "report/version_strings.h"

namespace toolhelp {

thread_local SIZE_T ReportHeapTotal = 0;

namespace {

// A text field of a ToolHelp record ends at its first NUL, or at its end.
template <size_t Length>
std::string_view FieldText(const char (&field)[Length]) {
  return std::string_view(field, strnlen(field, Length));
}


const char HeadTemplate[] =
    "Module --------------------------| %s\r\n"
    "Full name -----------------------| %s\r\n"
    "File version --------------------| %s\r\n"
    "File description ----------------| %s\r\n"
    "Copyright -----------------------| %s\r\n"
    "\r\n"
    "PID -----------------------------| %0.8x\r\n"
    "Parent PID ----------------------| %0.8x  (%s)\r\n"
    "Priority ------------------------| %d\r\n"
    "Threads -------------------------| %d\r\n"
    "dwFlags -------------------------| %d\r\n";

const char ThreadHeader[] =
    "\r\n\r\n   ThreadID      BasePriority    DeltaPriority\r\n"
    "----------------------------------------------\r\n";
const char HeapHeader[] =
    "\r\n\r\n   HEAP ID      BlockID    Block Size\r\n"
    "-------------------------------------------------\r\n";

static_assert(sizeof(HeadTemplate) - 1 == 404);
static_assert(sizeof(ThreadHeader) - 1 == 100);
static_assert(sizeof(HeapHeader) - 1 == 94);

}  // namespace

std::string ToolHelpModuleSection(DWORD pid) {
  std::string text = report_layout::ToolHelpModuleTitles;
  text.append("\r\n");
  text.append(report_layout::ToolHelpModuleRule);
  text.append("\r\n");
  platform::ToolHelpSnapshot snapshot(platform::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
  if (snapshot) {
    MODULEENTRY32 module{};
    module.dwSize = sizeof(module);
    for (BOOL more = platform::Module32First(snapshot.Get(), &module); more;
         more = platform::Module32Next(snapshot.Get(), &module)) {
      AppendFormatted(text, report_layout::ToolHelpModuleRow,
                      {FieldText(module.szModule), module.modBaseAddr,
                       module.modBaseSize, module.hModule,
                       FieldText(module.szExePath)});
    }
  }
  return text;
}

std::string ToolHelpThreadSection(DWORD pid) {
  std::string text = ThreadHeader;
  // The thread snapshot holds the threads of every process.
  platform::ToolHelpSnapshot snapshot(platform::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, pid));
  if (snapshot) {
    THREADENTRY32 thread{};
    thread.dwSize = sizeof(thread);
    for (BOOL more = platform::Thread32First(snapshot.Get(), &thread); more;
         more = platform::Thread32Next(snapshot.Get(), &thread)) {
      if (thread.th32OwnerProcessID != pid) continue;
      AppendFormatted(text, "   %0.8x    |  %d           |  %d \r\n",
                      {thread.th32ThreadID, thread.tpBasePri, thread.tpDeltaPri});
    }
  }
  return text;
}

void HeapBlockList(DWORD pid, ULONG_PTR heapId, std::string& text) {
  SIZE_T sum = 0;
  HEAPENTRY32 block{};
  block.dwSize = sizeof(block);
  for (BOOL more = platform::Heap32First(&block, pid, heapId); more;
       more = platform::Heap32Next(&block)) {
    AppendFormatted(text, report_layout::ToolHelpBlockRow, {block.dwAddress, block.dwBlockSize});
    sum += block.dwBlockSize;
  }
  text.append("              --TotalSize      ");
  text.append(FormatByteCount(sum));
  text.append("\r\n");
  ReportHeapTotal += sum;
}

std::string ToolHelpHeapSection(DWORD pid) {
  ReportHeapTotal = 0;
  std::string text = HeapHeader;
  {
    platform::ToolHelpSnapshot snapshot(platform::CreateToolhelp32Snapshot(TH32CS_SNAPHEAPLIST, pid));
    if (snapshot) {
      HEAPLIST32 heap{};
      heap.dwSize = sizeof(heap);
      for (BOOL more = platform::Heap32ListFirst(snapshot.Get(), &heap); more;
           more = platform::Heap32ListNext(snapshot.Get(), &heap)) {
        AppendFormatted(text, report_layout::ToolHelpHeapRow, {heap.th32HeapID});
        HeapBlockList(pid, heap.th32HeapID, text);
        text.append("\r\n");
      }
    }
  }
  text.append("   Total Used Memory: ");
  text.append(FormatByteCount(ReportHeapTotal));
  text.append("\r\n");
  return text;
}

namespace {

// The report from the process's record and executable path; false when
// progress stopped it between two sections.
bool ReportOf(DWORD pid, const std::string& path, const PROCESSENTRY32& record, ProgressSteps& steps,
              std::string& report) {
  VersionStrings version = ReadVersionStrings(path);
  report.clear();
  AppendFormatted(report, HeadTemplate,
                  {PathFileName(path.c_str()), path, version.version, version.description,
                   version.copyright, pid, record.th32ParentProcessID,
                   GetProcessImagePath(record.th32ParentProcessID), record.pcPriClassBase,
                   record.cntThreads, record.dwFlags});
  if (!steps.At(report_progress::ProcessRead)) return false;
  std::string threads = ToolHelpThreadSection(pid);
  if (!steps.At(30)) return false;
  std::string heaps = ToolHelpHeapSection(pid);
  if (!steps.At(70)) return false;
  std::string modules = ToolHelpModuleSection(pid);
  if (!steps.At(report_progress::ModulesRead)) return false;
  // The frame's seven parts, each ended by CR LF; the NT-only parts are empty.
  AppendFormatted(report, "\r\n%s\r\n%s\r\n%s\r\n%s\r\n%s\r\n%s\r\n",
                  {"", "", modules, heaps, threads, ""});
  return true;
}

}  // namespace

std::string BuildProcessReport(DWORD pid) {
  std::string path = GetProcessImagePath(pid);
  PROCESSENTRY32 record;
  std::memset(&record, 0, sizeof(record));
  LookupProcessEntry(pid, record);
  ReportProgress none;
  ProgressSteps steps(none);
  std::string report;
  ReportOf(pid, path, record, steps, report);
  return report;
}

ReportOutcome BuildCheckedReport(DWORD pid, const ImageNameCheck& isExpected, const ReportGate& mayBuild,
                                 const ReportProgress& progress, std::string& report) {
  PROCESSENTRY32 record;
  std::memset(&record, 0, sizeof(record));
  switch (IdentifyListedProcess(pid, isExpected, &record)) {
    case ListedProcess::Same: break;
    case ListedProcess::Unknown: return ReportOutcome::NoProcessList;
    default: return ReportOutcome::ProcessGone;
  }
  if (mayBuild && !mayBuild()) return ReportOutcome::Declined;
  // The walk that found the process gave its path and its record at once.
  ProgressSteps steps(progress);
  if (!ReportOf(pid, std::string(FieldText(record.szExeFile)), record, steps, report)) {
    report.clear();
    return ReportOutcome::Stopped;
  }
  return ReportOutcome::Built;
}

}  // namespace toolhelp
