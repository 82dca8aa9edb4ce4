// The NT form of the process report: built by appending every section and
// every module row to one text.
#include <cstdint>
#include <cstring>

#include "backend/nt/debug_privilege_and_control.h"
#include "backend/nt/system_process_list.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "platform/record_sizes.h"
#include "platform/text_encoding.h"
#include "report/format.h"
#include "report/path_file_name.h"
#include "report/table_layouts.h"
#include "report/version_strings.h"

namespace nt {
namespace {

constexpr DWORD ReadAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
constexpr DWORD ModuleArrayLength = 1024;
constexpr DWORD ModuleNameBufferLength = MAX_PATH;
constexpr DWORD WideModuleNameBufferLength = 32768;
constexpr size_t ModuleNameColumnWidth = 15;  // the row's "%-15s"

// The report's names and version strings: ANSI from the A entry points, or
// UTF-8 from the W ones. The templates are ASCII, so they serve both.
enum class ReportText { Ansi, Utf8 };

static_assert(sizeof(MODULEINFO) == platform::ModuleInformationRecordSize);

constexpr char GeneralTemplate[] =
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
    "HandleCount ---------------------| %d\r\n";
static_assert(sizeof(GeneralTemplate) - 1 == 404);

constexpr char TimesTemplate[] =
    "Created at ----------------------| %s   (%s)\r\n"
    "UserTime ------------------------| %s\r\n"
    "KernelTime ----------------------| %s\r\n";

constexpr char GuiObjectsTemplate[] =
    "GDI objects ---------------------| %d\r\n"
    "USER objects --------------------| %d\r\n";

constexpr char MemoryTemplate[] =
    "Working Set: --------------------| %s\r\n"
    "Working Set Peak: ---------------| %s\r\n"
    "Virtual: ------------------------| %s\r\n"
    "Virtual Peek: -------------------| %s\r\n"
    "Page File: ----------------------| %s\r\n"
    "Page File Peak: -----------------| %s\r\n"
    "Page Fault Count PerSec: --------| %d\r\n"
    "Quota Paged Pool: ---------------| %s\r\n"
    "Quota Paged Pool Peak: ----------| %s\r\n"
    "Quota NonPaged Pool: ------------| %s\r\n"
    "Quota NonPaged PoolPeak: --------| %s\r\n";
static_assert(sizeof(MemoryTemplate) - 1 == 429);

void AppendModuleListHeader(std::string& report) {
  report.append("\r\n");
  report.append(report_layout::NtModuleTitles);
  report.append("\r\n");
  report.append(report_layout::NtModuleRule);
}

FILETIME AsFileTime(const LARGE_INTEGER& value) {
  return FILETIME{value.LowPart, static_cast<DWORD>(value.HighPart)};
}


std::string ImagePathText(DWORD pid, ReportText text) {
  return text == ReportText::Ansi ? GetProcessImagePath(pid)
                                  : platform::Utf16ToUtf8(GetProcessImagePathW(pid));
}

void AppendGeneralSection(std::string& report, const SystemProcessInformation& record,
                          const std::string& path, const VersionStrings& version, ReportText text) {
  std::string imageName = text == ReportText::Ansi ? ImageNameOf(record)
                                                   : platform::Utf16ToUtf8(ImageNameView(record));
  AppendFormatted(report, GeneralTemplate,
                  {imageName, path, version.version, version.description,
                   version.copyright, record.UniqueProcessId, record.InheritedFromUniqueProcessId,
                   ImagePathText(static_cast<DWORD>(record.InheritedFromUniqueProcessId), text),
                   record.BasePriority, record.NumberOfThreads, record.HandleCount});
}

void AppendTimesSection(std::string& report, const SystemProcessInformation& record) {
  AppendFormatted(report, TimesTemplate,
                  {FormatTimeOfDay(AsFileTime(record.CreateTime), true),
                   FormatDayMonthYear(AsFileTime(record.CreateTime)),
                   FormatDuration(AsFileTime(record.UserTime)),
                   FormatDuration(AsFileTime(record.KernelTime))});
}

// Counted through the report's handle of the process; 0 without one.
void AppendGuiObjectsSection(std::string& report, HANDLE process) {
  DWORD gdiObjects = process != nullptr ? GetGuiObjectCount(process, GR_GDIOBJECTS) : 0;
  DWORD userObjects = process != nullptr ? GetGuiObjectCount(process, GR_USEROBJECTS) : 0;
  AppendFormatted(report, GuiObjectsTemplate, {gdiObjects, userObjects});
}

void AppendMemorySection(std::string& report, const SystemProcessInformation& record) {
  AppendFormatted(report, MemoryTemplate,
                  {FormatByteCount(record.WorkingSetSize), FormatByteCount(record.PeakWorkingSetSize),
                   FormatByteCount(record.VirtualSize), FormatByteCount(record.PeakVirtualSize),
                   FormatByteCount(record.PagefileUsage), FormatByteCount(record.PeakPagefileUsage),
                   record.PageFaultCount, FormatByteCount(record.QuotaPagedPoolUsage),
                   FormatByteCount(record.QuotaPeakPagedPoolUsage),
                   FormatByteCount(record.QuotaNonPagedPoolUsage),
                   FormatByteCount(record.QuotaPeakNonPagedPoolUsage)});
}

// A module's full name as UTF-8, read into the report's one buffer of the
// system's longest path; empty when it cannot be read.
std::string WideModuleName(HANDLE process, HMODULE module, std::wstring& buffer) {
  buffer.resize(WideModuleNameBufferLength);
  DWORD length = platform::GetModuleFileNameExW(process, module, buffer.data(), WideModuleNameBufferLength);
  if (length == 0 || length >= WideModuleNameBufferLength) return std::string();
  return platform::Utf16ToUtf8(std::wstring_view(buffer.data(), length));
}

// A module's full name as the report shows it; empty when it cannot be read.
std::string ModuleName(HANDLE process, HMODULE module, ReportText text, std::wstring& wideBuffer) {
  if (text == ReportText::Utf8) return WideModuleName(process, module, wideBuffer);
  char buffer[ModuleNameBufferLength];
  if (platform::GetModuleFileNameExA(process, module, buffer, ModuleNameBufferLength) == 0) return std::string();
  return std::string(buffer, strnlen(buffer, ModuleNameBufferLength - 1));
}

// Appends the row of a module whose name was read; nothing when its
// information cannot be read.
void AppendModuleRow(std::string& report, HMODULE module, HANDLE process, ReportText text,
                     const std::string& name) {
  MODULEINFO information{};
  if (!platform::GetModuleInformation(process, module, &information, sizeof(information))) return;
  std::string fileName = text == ReportText::Ansi ? PathFileName(name.c_str()) : Utf8PathFileName(name);
  // The column counts characters, and a UTF-8 character may take several bytes.
  if (text == ReportText::Utf8) {
    size_t characters = platform::Utf8CharacterCount(fileName);
    if (characters < ModuleNameColumnWidth) fileName.append(ModuleNameColumnWidth - characters, ' ');
  }
  AppendFormatted(report, report_layout::NtModuleRow,
                  {fileName, information.lpBaseOfDll,
                   information.SizeOfImage, information.EntryPoint, name});
}

// Appends one module row; nothing when its name or information cannot be read.
void AppendModuleLine(std::string& report, HMODULE module, HANDLE process, ReportText text,
                      std::wstring& wideBuffer) {
  std::string name = ModuleName(process, module, text, wideBuffer);
  if (!name.empty()) AppendModuleRow(report, module, process, text, name);
}

// The report's one walk of the process's modules: the process opened once,
// its module handles listed once. The executable's path is the first
// module's name from this walk, so the report reads no module twice.
struct ModuleWalk {
  platform::ProcessHandle process;
  HMODULE modules[ModuleArrayLength];
  DWORD count = 0;
  bool listed = false;
  std::string executableName;  // the first module's name; empty when it cannot be read
  std::wstring executableWideName;  // the same as read from the W entry points
  std::wstring wideBuffer;

  ModuleWalk(DWORD pid, ReportText text) : process(platform::OpenProcessById(ReadAccess, pid)) {
    if (!process) return;
    DWORD needed = 0;
    listed = platform::EnumAllProcessModules(process.Get(), modules, sizeof(modules), &needed) != FALSE;
    if (!listed) return;
    count = needed / sizeof(HMODULE);
    if (count > ModuleArrayLength) count = ModuleArrayLength;
    if (count == 0) return;
    if (text == ReportText::Ansi) {
      executableName = ModuleName(process.Get(), modules[0], text, wideBuffer);
      return;
    }
    // The version block is read through the W entry points from the path as read.
    wideBuffer.resize(WideModuleNameBufferLength);
    DWORD length =
        platform::GetModuleFileNameExW(process.Get(), modules[0], wideBuffer.data(), WideModuleNameBufferLength);
    if (length == 0 || length >= WideModuleNameBufferLength) return;
    executableWideName.assign(wideBuffer.data(), length);
    executableName = platform::Utf16ToUtf8(executableWideName);
  }
};

// The walk's rows, each told to progress before it is read; false when
// progress stopped it.
bool AppendModuleList(std::string& report, ModuleWalk& walk, ReportText text, ProgressSteps& steps) {
  if (!walk.process) return true;
  AppendModuleListHeader(report);
  if (!walk.listed) return true;
  for (DWORD index = 0; index < walk.count; ++index) {
    if (!steps.Within(report_progress::ProcessRead, report_progress::ModulesRead, index, walk.count)) return false;
    // A row that cannot be read still leaves its line.
    report.append("\r\n");
    if (index == 0) {
      if (!walk.executableName.empty()) {
        AppendModuleRow(report, walk.modules[0], walk.process.Get(), text, walk.executableName);
      }
    } else {
      AppendModuleLine(report, walk.modules[index], walk.process.Get(), text, walk.wideBuffer);
    }
  }
  return steps.At(report_progress::ModulesRead);
}

// The record is read in place in the caller's list. False, with no report,
// when progress stopped it.
bool BuildReport(const SystemProcessInformation& record, ReportText text, ProgressSteps& steps,
                 std::string& report) {
  DWORD pid = static_cast<DWORD>(record.UniqueProcessId);
  // One bracket for the whole report: the path is read by the module walk,
  // which needs the privilege as the module list does.
  DebugPrivilegeScope privilege;
  ModuleWalk walk(pid, text);
  std::string path;
  VersionStrings version;
  if (text == ReportText::Ansi) {
    path = !walk.executableName.empty() ? walk.executableName : GetProcessImagePath(pid);
    version = ReadVersionStrings(path);
  } else {
    std::wstring widePath = !walk.executableWideName.empty() ? walk.executableWideName : GetProcessImagePathW(pid);
    path = platform::Utf16ToUtf8(widePath);
    version = ReadVersionStringsUtf8(widePath);
  }

  report.clear();
  if (!steps.At(report_progress::ProcessRead)) return false;
  AppendGeneralSection(report, record, path, version, text);
  report.append("\r\n");
  report.append("\r\n");  // the empty second part
  AppendTimesSection(report, record);
  report.append("\r\n");
  AppendGuiObjectsSection(report, walk.process.Get());
  report.append("\r\n");
  AppendMemorySection(report, record);
  report.append("\r\n");
  if (!AppendModuleList(report, walk, text, steps)) {
    report.clear();
    return false;
  }
  report.append("\r\n");
  report.append("\r\n");  // the empty last part
  return true;
}

ReportOutcome CheckedReport(DWORD pid, const ImageNameCheck& isExpected, LONGLONG createdAt,
                            const ReportGate& mayBuild, const ReportProgress& progress, ReportText text,
                            std::string& report) {
  // A list of the report's own: a listing that is open goes on, and the
  // same list answers which process has the PID.
  SystemProcessSnapshot list;
  if (!TakeProcessList(list)) return ReportOutcome::NoProcessList;
  const SystemProcessInformation* record = nullptr;
  if (IdentifyListedProcess(list, pid, isExpected, &record) != ListedProcess::Same) {
    return ReportOutcome::ProcessGone;
  }
  // The listed process has ended when another one of its image took its PID since.
  if (createdAt != 0 && record->CreateTime.QuadPart != createdAt) return ReportOutcome::ProcessGone;
  if (mayBuild && !mayBuild()) return ReportOutcome::Declined;
  ProgressSteps steps(progress);
  return BuildReport(*record, text, steps, report) ? ReportOutcome::Built : ReportOutcome::Stopped;
}

std::string AnyProcessReport(DWORD pid, ReportText text) {
  std::string report;
  CheckedReport(pid, [](std::wstring_view) { return true; }, 0, nullptr, nullptr, text, report);
  return report;
}

}  // namespace

std::string BuildProcessReport(DWORD pid) { return AnyProcessReport(pid, ReportText::Ansi); }

std::string BuildProcessReportUtf8(DWORD pid) { return AnyProcessReport(pid, ReportText::Utf8); }

ReportOutcome BuildCheckedReport(DWORD pid, const ImageNameCheck& isExpected, LONGLONG createdAt,
                                 const ReportGate& mayBuild, const ReportProgress& progress, bool utf8,
                                 std::string& report) {
  return CheckedReport(pid, isExpected, createdAt, mayBuild, progress, utf8 ? ReportText::Utf8 : ReportText::Ansi,
                       report);
}

std::string FormatModuleLine(HMODULE module, HANDLE process) {
  std::string row;
  std::wstring unused;
  AppendModuleLine(row, module, process, ReportText::Ansi, unused);
  return row;
}

}  // namespace nt
