// The NT form of the process report: built by appending every section and
// every module row to one text.
#include <cstdint>
#include <cstring>

#include "backend/nt/debug_privilege_and_control.h"
#include "backend/nt/module_walk.h"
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

// After the general section's last line, for a process that runs services.
constexpr char ServicesLabel[] = "Services ------------------------| ";
static_assert(sizeof(ServicesLabel) - 1 == sizeof("HandleCount ---------------------| ") - 1);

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

// A module's full name as the report shows it: UTF-8, or ANSI cut as the
// ANSI entry point's buffer of MAX_PATH cuts it.
std::string ModuleNameText(const std::wstring& fullName, ReportText text) {
  if (text == ReportText::Utf8) return platform::Utf16ToUtf8(fullName);
  std::string name = platform::Utf16ToAnsi(fullName);
  if (name.size() > ModuleNameBufferLength - 1) name.resize(ModuleNameBufferLength - 1);
  return name;
}

// Appends the row of a module whose name was read.
void AppendModuleRow(std::string& report, uint64_t base, uint32_t sizeOfImage, uint64_t entryPoint,
                     ReportText text, const std::string& name) {
  std::string fileName = text == ReportText::Ansi ? PathFileName(name.c_str()) : Utf8PathFileName(name);
  // The column counts characters, and a UTF-8 character may take several bytes.
  if (text == ReportText::Utf8) {
    size_t characters = platform::Utf8CharacterCount(fileName);
    if (characters < ModuleNameColumnWidth) fileName.append(ModuleNameColumnWidth - characters, ' ');
  }
  // Addresses at the module's full width; a 32-bit process's fit either.
  AppendFormatted(report, report_layout::NtModuleRow,
                  {fileName, reinterpret_cast<const void*>(static_cast<uintptr_t>(base)),
                   static_cast<unsigned long>(sizeOfImage),
                   reinterpret_cast<const void*>(static_cast<uintptr_t>(entryPoint)), name});
}

// Appends one module row through the library's per-module calls; nothing
// when its name or information cannot be read.
void AppendModuleLine(std::string& report, HMODULE module, HANDLE process) {
  char buffer[ModuleNameBufferLength];
  if (platform::GetModuleFileNameExA(process, module, buffer, ModuleNameBufferLength) == 0) return;
  std::string name(buffer, strnlen(buffer, ModuleNameBufferLength - 1));
  MODULEINFO information{};
  if (name.empty() || !platform::GetModuleInformation(process, module, &information, sizeof(information))) return;
  AppendModuleRow(report, reinterpret_cast<uintptr_t>(information.lpBaseOfDll), information.SizeOfImage,
                  reinterpret_cast<uintptr_t>(information.EntryPoint), ReportText::Ansi, name);
}

// The report's one walk of the process's modules: the process opened once,
// its loader list read once. The executable's path is the first module's
// name from this walk, so the report reads no module twice.
struct ModuleWalk {
  platform::ProcessHandle process;
  ModuleList list;

  ModuleWalk(DWORD pid, ProgressSteps& steps) : process(platform::OpenProcessById(ReadAccess, pid)) {
    if (!process) return;
    // A long walk (the library's, where the list cannot be read) tells its progress and may be stopped.
    list = ReadModules(process.Get(), ModuleArrayLength, [&steps](size_t index, size_t count) {
      return count == 0 ? steps.At(report_progress::ProcessRead)
                        : steps.Within(report_progress::ProcessRead, report_progress::ModulesRead, index, count);
    });
  }
  // The first module's name; empty when it cannot be read.
  std::wstring ExecutableName() const { return list.modules.empty() ? std::wstring() : list.modules[0].fullName; }
};

// The walk's rows, each told to progress; false when progress stopped it.
bool AppendModuleList(std::string& report, const ModuleWalk& walk, ReportText text, ProgressSteps& steps) {
  if (!walk.process) return true;
  AppendModuleListHeader(report);
  if (steps.Stopped()) return false;
  const std::vector<LoadedModule>& modules = walk.list.modules;
  for (size_t index = 0; index < modules.size(); ++index) {
    if (!steps.Within(report_progress::ProcessRead, report_progress::ModulesRead, index, modules.size())) return false;
    // A row that cannot be read still leaves its line.
    report.append("\r\n");
    const LoadedModule& module = modules[index];
    if (module.fullName.empty()) continue;
    AppendModuleRow(report, module.base, module.sizeOfImage, module.entryPoint, text,
                    ModuleNameText(module.fullName, text));
  }
  return steps.At(report_progress::ModulesRead);
}

// The record is read in place in the caller's list. False, with no report,
// when progress stopped it.
bool BuildReport(const SystemProcessInformation& record, ReportText text, ProgressSteps& steps,
                 const ReportServices& servicesOf, std::string& report) {
  DWORD pid = static_cast<DWORD>(record.UniqueProcessId);
  // One bracket for the whole report: the path is read by the module walk,
  // which needs the privilege as the module list does.
  DebugPrivilegeScope privilege;
  ModuleWalk walk(pid, steps);
  if (steps.Stopped()) return false;
  std::string path;
  VersionStrings version;
  std::wstring executable = walk.ExecutableName();
  if (text == ReportText::Ansi) {
    path = !executable.empty() ? ModuleNameText(executable, text) : GetProcessImagePath(pid);
    version = ReadVersionStrings(path);
  } else {
    std::wstring widePath = !executable.empty() ? executable : GetProcessImagePathW(pid);
    path = platform::Utf16ToUtf8(widePath);
    version = ReadVersionStringsUtf8(widePath);
  }

  report.clear();
  if (!steps.At(report_progress::ProcessRead)) return false;
  AppendGeneralSection(report, record, path, version, text);
  std::wstring services = servicesOf ? servicesOf(pid) : std::wstring();
  if (!services.empty()) {
    report.append(ServicesLabel);
    report.append(text == ReportText::Ansi ? platform::Utf16ToAnsi(services) : platform::Utf16ToUtf8(services));
    report.append("\r\n");
  }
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
                            const ReportServices& servicesOf, std::string& report) {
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
  return BuildReport(*record, text, steps, servicesOf, report) ? ReportOutcome::Built : ReportOutcome::Stopped;
}

std::string AnyProcessReport(DWORD pid, ReportText text) {
  std::string report;
  CheckedReport(pid, [](std::wstring_view) { return true; }, 0, nullptr, nullptr, text, nullptr, report);
  return report;
}

}  // namespace

std::string BuildProcessReport(DWORD pid) { return AnyProcessReport(pid, ReportText::Ansi); }

std::string BuildProcessReportUtf8(DWORD pid) { return AnyProcessReport(pid, ReportText::Utf8); }

ReportOutcome BuildCheckedReport(DWORD pid, const ImageNameCheck& isExpected, LONGLONG createdAt,
                                 const ReportGate& mayBuild, const ReportProgress& progress, bool utf8,
                                 std::string& report, const ReportServices& servicesOf) {
  return CheckedReport(pid, isExpected, createdAt, mayBuild, progress, utf8 ? ReportText::Utf8 : ReportText::Ansi,
                       servicesOf, report);
}

std::string FormatModuleLine(HMODULE module, HANDLE process) {
  std::string row;
  AppendModuleLine(row, module, process);
  return row;
}

}  // namespace nt
