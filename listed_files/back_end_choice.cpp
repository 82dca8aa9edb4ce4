// Start-up, with the platform check that picks the NT or the ToolHelp
// back-end, and the calls that reach a listed process on the one chosen.
#include "listed_files/back_end_choice.h"

#include <commctrl.h>

#include "backend/nt/debug_privilege_and_control.h"
#include "backend/process_layer/process_actions.h"
#include "backend/process_layer/process_figures.h"
#include "backend/process_layer/running_services.h"
#include "backend/toolhelp/toolhelp_processes.h"
#include "hostpanel/memory_status_lines.h"
#include "platform/entry_points.h"
#include "platform/record_sizes.h"
#include "platform/text_encoding.h"
#include "listed_files/open_files_section.h"
#include "listed_files/process_file_name.h"
#include "report/format.h"
#include "report/path_file_name.h"

void StartUp(HINSTANCE instance) {
  ModuleInstance = instance;

  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof(version);
  static_assert(sizeof(OSVERSIONINFOA) == platform::VersionInformationRecordSize);
  IsNtPlatform = GetVersionExA(&version) != FALSE && version.dwPlatformId == VER_PLATFORM_WIN32_NT;

  WindowImageList = ImageList_Create(16, 16, ILC_COLORDDB | ILC_MASK, 0, 0);
  // Image 0: a window without child windows; image 1: one with.
  ImageList_ReplaceIcon(WindowImageList, -1, LoadIconA(instance, MAKEINTRESOURCEA(202)));
  ImageList_ReplaceIcon(WindowImageList, -1, LoadIconA(instance, MAKEINTRESOURCEA(200)));

  SetLayeredWindowAttributesProc = reinterpret_cast<SetLayeredWindowAttributesFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("User32.dll"), "SetLayeredWindowAttributes")));

  ReadDecimalSeparator();
  FindHostPanels();
}

namespace {

// ANSI names are compared as the UTF-16 names they stand for.
bool SameFileName(std::string_view a, std::string_view b) {
  return platform::SameNameIgnoringCase(platform::AnsiToUtf16(a), platform::AnsiToUtf16(b));
}

}  // namespace

ImageNameCheck ListedNameCheck(DWORD pid, std::string_view fileName) {
  // The ANSI listing named it through the ANSI code page, and so does the check.
  return [pid, fileName](std::wstring_view imageName) {
    return SameFileName(ProcessFileName(platform::Utf16ToAnsi(imageName), pid), fileName);
  };
}
ImageNameCheck ListedNameCheck(DWORD pid, std::wstring_view fileName) {
  return [pid, fileName](std::wstring_view imageName) {
    WCHAR listed[MAX_PATH];
    size_t length = WriteProcessFileName(listed, imageName, pid);
    return platform::SameNameIgnoringCase(std::wstring_view(listed, length), fileName);
  };
}

namespace {

template <typename FileName>
process_actions::ProcessIdentity IdentityOfListedFile(DWORD pid, FileName fileName, LONGLONG createdAt) {
  process_actions::ProcessIdentity identity;
  identity.pid = pid;
  identity.creationTime = static_cast<ULONGLONG>(createdAt);
  identity.isListedName = ListedNameCheck(pid, fileName);
  return identity;
}

template <typename FileName>
ListedProcess IdentifyByPath(DWORD pid, FileName fileName, std::wstring_view path, LONGLONG createdAt) {
  if (path.empty()) return IdentifyListedProcess(pid, fileName, createdAt);
  return ListedNameCheck(pid, fileName)(PathFileName(path)) ? ListedProcess::Same : ListedProcess::Other;
}

}  // namespace

namespace {

template <typename FileName>
std::optional<LONGLONG> CreationTimeInLastListing(DWORD pid, FileName fileName) {
  if (!IsNtPlatform) return 0;
  std::shared_ptr<const figures::Listing> listing = figures::LastListing();
  if (listing == nullptr) return 0;
  const figures::ProcessFigures* listed = figures::FindListedProcess(*listing, pid);
  if (listed == nullptr || !ListedNameCheck(pid, fileName)(figures::ListedImageName(*listing, *listed))) {
    return std::nullopt;
  }
  return listed->createTime;
}

}  // namespace

std::optional<LONGLONG> ListedCreationTime(DWORD pid, std::string_view fileName) {
  return CreationTimeInLastListing(pid, fileName);
}

std::optional<LONGLONG> ListedCreationTime(DWORD pid, std::wstring_view fileName) {
  return CreationTimeInLastListing(pid, fileName);
}

process_actions::ProcessIdentity ListedFileIdentity(DWORD pid, std::string_view fileName, LONGLONG createdAt) {
  return IdentityOfListedFile(pid, fileName, createdAt);
}

process_actions::ProcessIdentity ListedFileIdentity(DWORD pid, std::wstring_view fileName, LONGLONG createdAt) {
  return IdentityOfListedFile(pid, fileName, createdAt);
}

ListedProcess IdentifyListedProcess(DWORD pid, std::string_view fileName, LONGLONG createdAt) {
  return process_actions::IdentifyProcess(IdentityOfListedFile(pid, fileName, createdAt));
}

ListedProcess IdentifyListedProcess(DWORD pid, std::wstring_view fileName, LONGLONG createdAt) {
  return process_actions::IdentifyProcess(IdentityOfListedFile(pid, fileName, createdAt));
}

ListedProcess IdentifyListedProcessByPath(DWORD pid, std::string_view fileName, std::wstring_view path,
                                          LONGLONG createdAt) {
  return IdentifyByPath(pid, fileName, path, createdAt);
}

ListedProcess IdentifyListedProcessByPath(DWORD pid, std::wstring_view fileName, std::wstring_view path,
                                          LONGLONG createdAt) {
  return IdentifyByPath(pid, fileName, path, createdAt);
}

bool TerminateProcessById(DWORD pid, std::string_view fileName, LONGLONG createdAt) {
  return process_actions::TerminateCheckedProcess(IdentityOfListedFile(pid, fileName, createdAt));
}

bool TerminateProcessByIdW(DWORD pid, std::wstring_view fileName, LONGLONG createdAt) {
  return process_actions::TerminateCheckedProcess(IdentityOfListedFile(pid, fileName, createdAt));
}

namespace {

// The report's "Services" line: each service the process runs, by its short
// and its display name, from one list of the service manager's.
std::wstring ServicesLineOf(DWORD pid) {
  std::wstring line;
  for (const services::RunningService& service : services::ListRunningServices()) {
    if (service.pid != pid || pid == 0) continue;
    if (!line.empty()) line += L", ";
    line += service.name;
    if (!service.displayName.empty()) line += L" (" + service.displayName + L")";
  }
  return line;
}

}  // namespace

ReportOutcome BuildListedProcessReport(DWORD pid, std::string_view fileName, const ReportGate& mayBuild,
                                       const ReportProgress& progress, std::string& report, LONGLONG createdAt) {
  ImageNameCheck isExpected = ListedNameCheck(pid, fileName);
  ReportOutcome outcome = IsNtPlatform ? nt::BuildCheckedReport(pid, isExpected, createdAt, mayBuild, progress, false,
                                                                report, &ServicesLineOf)
                                       : toolhelp::BuildCheckedReport(pid, isExpected, mayBuild, progress, report);
  if (outcome == ReportOutcome::Built) AppendOpenFilesSection(report, pid, createdAt, SectionText::Ansi);
  return outcome;
}

// ToolHelp's records hold ANSI names; they are widened once, here.
ReportOutcome BuildListedProcessReportUtf8(DWORD pid, std::wstring_view fileName, const ReportGate& mayBuild,
                                           const ReportProgress& progress, std::string& report,
                                           LONGLONG createdAt) {
  ImageNameCheck isExpected = ListedNameCheck(pid, fileName);
  ReportOutcome outcome;
  if (IsNtPlatform) {
    outcome = nt::BuildCheckedReport(pid, isExpected, createdAt, mayBuild, progress, true, report, &ServicesLineOf);
  } else {
    outcome = toolhelp::BuildCheckedReport(pid, isExpected, mayBuild, progress, report);
    if (outcome == ReportOutcome::Built) report = platform::AnsiToUtf8(report);
  }
  if (outcome == ReportOutcome::Built) AppendOpenFilesSection(report, pid, createdAt, SectionText::Utf8);
  return outcome;
}

std::string GetProcessImagePath(DWORD pid, LONGLONG createdAt) {
  return IsNtPlatform ? nt::GetProcessImagePath(pid, createdAt) : toolhelp::GetProcessImagePath(pid);
}

std::wstring GetProcessImagePathW(DWORD pid, LONGLONG createdAt) {
  return IsNtPlatform ? nt::GetProcessImagePathW(pid, createdAt)
                      : platform::AnsiToUtf16(toolhelp::GetProcessImagePath(pid));
}
