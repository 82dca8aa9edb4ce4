// The host's file commands on a process file act on the process itself.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

#include "backend/process_layer/process_actions.h"
#include "backend/process_layer/process_figures.h"
#include "backend/report_progress.h"
#include "inspector/inspector.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "platform/process_control.h"
#include "platform/record_sizes.h"
#include "platform/text_encoding.h"
#include "commands/command_host.h"
#include "commands/command_texts.h"
#include "plugin/content_fields.h"
#include "plugin/listing.h"
#include "host_interface/host_interface.h"
#include "host_interface/local_files.h"
#include "host_interface/host_callbacks.h"
#include "listed_files/process_file_name.h"
#include "plugin/program_icons.h"
#include "commands/quote_command.h"
#include "commands/typed_commands.h"
#include "listed_files/back_end_choice.h"
#include "report/path_file_name.h"
#include "report/version_strings.h"

static_assert(sizeof(SHELLEXECUTEINFOA) == platform::ShellExecuteRecordSize);
static_assert(sizeof(SHELLEXECUTEINFOW) == platform::ShellExecuteRecordSize);

namespace {

// Tells the host how far a copy has come; false when the host's answer
// stops it (the user cancelled).
bool TellProgress(char* remoteName, char* localName, int percentDone) {
  if (HostProgressCallback == nullptr) return true;
  return HostProgressCallback(PluginNumber, remoteName, localName, percentDone) == 0;
}

// The shell's property sheet of the executable, owned by the host's window;
// the verb is passed on as received. An empty path is passed as it is.
BOOL ExecuteShellVerb(SHELLEXECUTEINFOA& execute) { return ShellExecuteExA(&execute); }
BOOL ExecuteShellVerb(SHELLEXECUTEINFOW& execute) { return ShellExecuteExW(&execute); }
template <typename ExecuteInfo, typename Text>
int ShowProperties(HWND mainWindow, Text* verb, const Text* path) {
  ExecuteInfo execute;
  std::memset(&execute, 0, sizeof(execute));
  execute.cbSize = sizeof(execute);
  execute.fMask = SEE_MASK_INVOKEIDLIST;
  execute.hwnd = mainWindow;
  execute.lpVerb = verb;
  execute.lpFile = path;
  execute.nShow = SW_SHOW;
  return ExecuteShellVerb(execute) ? FsExecuteOk : FsExecuteError;
}

// The module's icon resource 2 in the size asked, loaded once per size and
// kept for the module's life.
HICON ModuleIcon(IconSize size) {
  static const HICON Small = static_cast<HICON>(LoadImageA(ModuleInstance, MAKEINTRESOURCEA(2), IMAGE_ICON,
                                                           GetSystemMetrics(SM_CXSMICON),
                                                           GetSystemMetrics(SM_CYSMICON), 0));
  static const HICON Large = static_cast<HICON>(LoadImageA(ModuleInstance, MAKEINTRESOURCEA(2), IMAGE_ICON,
                                                           GetSystemMetrics(SM_CXICON),
                                                           GetSystemMetrics(SM_CYICON), 0));
  return size == IconSize::Small ? Small : Large;
}

// The icon's key: the executable's path for the small icon, and the path
// with "|32" for the large one, so that a host that asks both keeps both.
// No file name holds "|".
std::wstring IconKeyOf(const std::wstring& path, IconSize size) {
  return size == IconSize::Small ? path : path + L"|32";
}

// The host's buffer of the name holds MAX_PATH characters with the NUL.
bool WriteIconKey(char* remoteName, const std::wstring& path, IconSize size) {
  std::string ansiPath = platform::Utf16ToAnsi(path);
  // A path that the code page cannot hold could name another program's icon.
  if (platform::AnsiToUtf16(ansiPath) != path) return false;
  std::string key = platform::Utf16ToAnsi(IconKeyOf(path, size));
  if (key.size() >= MAX_PATH) return false;
  std::memcpy(remoteName, key.c_str(), key.size() + 1);
  return true;
}
bool WriteIconKey(WCHAR* remoteName, const std::wstring& path, IconSize size) {
  std::wstring key = IconKeyOf(path, size);
  if (key.size() >= MAX_PATH) return false;
  std::wmemcpy(remoteName, key.c_str(), key.size() + 1);
  return true;
}

// The icon of a listed file in the size the host shows: its executable's
// first small icon with the small flag, else its large one, which the module
// keeps for every process of that program, or the module's icon resource 2
// in that size when the file gives none or the process has no path. Either
// is the module's: the host must not destroy it (1). The icon's key (the
// executable's path, marked for the large size) is written back into the
// remote name when it fits the host's buffer, so that a host that caches
// icons by that name keeps one per program and size. A PID that another
// image holds now gets none (0).
template <typename Char>
int ProgramIconOf(Char* remoteName, std::basic_string_view<Char> name, int extractFlags, HICON* icon) {
  IconSize size = (extractFlags & FsIconFlagSmall) != 0 ? IconSize::Small : IconSize::Large;
  DWORD pid = PidFromFileName(remoteName);
  auto fileName = PathFileName(remoteName);
  LONGLONG createdAt = 0;
  std::wstring path;
  // The listing's kept path and time cost nothing at a reread; a name it does
  // not hold is asked of the system, only of the process that started then.
  if (!ListedExecutablePath(name, path, createdAt)) {
    std::optional<LONGLONG> listed = ListedCreationTime(pid, fileName);
    if (!listed) return FsIconNone;
    createdAt = *listed;
    path = GetProcessImagePathW(pid, createdAt);
  }
  // Not the icon of another process that has the PID now.
  if (IdentifyListedProcessByPath(pid, fileName, path, createdAt) == ListedProcess::Other) return FsIconNone;
  if (path.empty()) {
    *icon = ModuleIcon(size);
    return FsIconShared;
  }
  HICON kept = KeptProgramIcon(path, size);
  *icon = kept != nullptr ? kept : ModuleIcon(size);
  WriteIconKey(remoteName, path, size);
  return FsIconShared;
}


// The process the inspector opens for, as "open" found it: the PID, the name
// check of the listed file name (whose text lives until the modal dialog has
// closed), and the creation time of the listing, else the one it has now.
template <typename FileName>
process_actions::ProcessIdentity InspectedIdentity(DWORD pid, FileName fileName, LONGLONG createdAt) {
  process_actions::ProcessIdentity identity = ListedFileIdentity(pid, fileName, createdAt);
  if (identity.creationTime == 0) {
    platform::ProcessHandle process = platform::OpenWithQuery(pid, 0);
    if (process && process_actions::IsTheProcess(process.Get(), identity)) {
      identity.creationTime = static_cast<ULONGLONG>(platform::CreationTimeOf(process.Get()).value_or(0));
    }
  }
  return identity;
}

// What the Unicode report file begins with, so that editors read it as UTF-8.
constexpr char Utf8ByteOrderMark[] = "\xEF\xBB\xBF";

// A name of the Unicode interface: its length when it is there and within
// the host's limit.
bool IsAcceptedWideName(const WCHAR* name, size_t& length) {
  if (name == nullptr) return false;
  length = platform::BoundedLength(name, MaximumWidePathLength);
  return length <= MaximumWidePathLength;
}

// A copy after its names are taken: the process is looked for first (gone,
// or its PID held by another image: not found), then the target (one that
// exists is left alone without the overwrite flag; resume alone does not
// allow it), and only then is the report built and written. The move flag
// changes nothing: a copy never ends a process. tell hears the copy's
// progress, 0 first and 100 only for a report that was written or failed to
// be; its false stops the copy wherever it is, before the new file takes the
// target's place, and the host hears that the user stopped it.
template <typename BuildReport, typename Tell>
int CopyListedProcess(const std::wstring* target, int copyFlags, std::string_view leadingBytes,
                      BuildReport build, Tell tell) {
  if (!tell(0)) return FsGetFileUserAbort;
  bool replace = (copyFlags & FsCopyFlagOverwrite) != 0;
  std::string report;
  ReportProgress progress = [&tell](int percent) { return tell(percent); };
  ReportOutcome outcome =
      build([&] { return replace || target == nullptr || !FileExists(*target); }, progress, report);
  switch (outcome) {
    case ReportOutcome::ProcessGone:
      return FsGetFileNotFound;
    case ReportOutcome::NoProcessList:
      return FsGetFileReadError;
    case ReportOutcome::Declined:
      return FsGetFileExists;
    case ReportOutcome::Stopped:
      return FsGetFileUserAbort;
    case ReportOutcome::Built:
      break;
  }
  report.append("\r\n");
  int result = target != nullptr ? WriteReportFile(*target, leadingBytes, report, replace,
                                                   [&tell] { return tell(report_progress::FileWritten); })
                                 : FsGetFileWriteError;
  // Once the file is in place the copy is done, whatever the host answers.
  if (result != FsGetFileExists && result != FsGetFileUserAbort) tell(100);
  return result;
}

// The progress calls of a Unicode copy: the W callback when the host gave
// one, otherwise the ANSI one with both names converted once, so that both
// calls get the same pointers.
class WideCopyProgress {
 public:
  WideCopyProgress(WCHAR* remoteName, WCHAR* localName) : remoteName_(remoteName), localName_(localName) {
    if (HostProgressCallbackW == nullptr && HostProgressCallback != nullptr) {
      remoteAnsi_ = platform::Utf16ToAnsi(remoteName);
      localAnsi_ = platform::Utf16ToAnsi(localName);
    }
  }
  // False when the host's answer stops the copy.
  bool Tell(int percentDone) {
    if (HostProgressCallbackW != nullptr) {
      return HostProgressCallbackW(PluginNumber, remoteName_, localName_, percentDone) == 0;
    }
    if (HostProgressCallback != nullptr) {
      return HostProgressCallback(PluginNumber, remoteAnsi_.data(), localAnsi_.data(), percentDone) == 0;
    }
    return true;
  }

 private:
  WCHAR* remoteName_;
  WCHAR* localName_;
  std::string remoteAnsi_;
  std::string localAnsi_;
};

// The verb of a line typed into the host's command line, and the longest
// line taken (in characters, without the verb); a longer one is refused.
constexpr char QuoteVerb[] = "quote ";
constexpr wchar_t QuoteVerbW[] = L"quote ";
constexpr size_t QuoteVerbLength = sizeof(QuoteVerb) - 1;
constexpr size_t MaximumTypedLength = 32767;

// The plugin's own box, for "properties" on the directory itself (the
// host's Configure button): its name, version and the typed commands. It
// goes through the host's request callback; before FsInit, or without one,
// a plain message box owned by the host's window shows it.
int ShowPluginBox(bool wide, HWND mainWindow) {
  std::wstring text = L"Task manager (ravlet)";
  WCHAR modulePath[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(ModuleInstance, modulePath, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    std::wstring version = ReadFileVersionTextsW(modulePath).fileVersion;
    if (!version.empty()) text += L" " + version;
  }
  text += L"\nThe running processes as the files of one directory.\n\n";
  text += QuoteCommandHelp;
  if (CommandHostFor(wide).showMessage(text)) return FsExecuteOk;
  MessageBoxW(mainWindow, text.c_str(), L"Task manager", MB_OK | MB_ICONINFORMATION);
  return FsExecuteOk;
}

// The directory itself, as the host names it: "\" (an empty name too).
template <typename Char>
bool IsTheDirectory(const Char* remoteName) {
  return remoteName == nullptr || remoteName[0] == 0 || (remoteName[0] == '\\' && remoteName[1] == 0);
}

// The delete's line in the host's log: the process file ended, or why not.
std::wstring WideText(std::string_view text) { return platform::AnsiToUtf16(text); }
std::wstring WideText(std::wstring_view text) { return std::wstring(text); }
template <typename FileName>
void LogDeletion(bool wide, DWORD pid, FileName fileName, std::optional<LONGLONG> createdAt, bool ended) {
  CommandHost host = CommandHostFor(wide);
  if (ended) {
    host.writeLog(LogKind::Details, L"Ended " + WideText(fileName));
    return;
  }
  const wchar_t* why = !createdAt ? L"the last listing does not show it"
                      : IdentifyListedProcess(pid, fileName, *createdAt) == ListedProcess::Same ? L"the system refused"
                                                                                                : L"not running";
  host.writeLog(LogKind::ImportantError, L"Could not end " + WideText(fileName) + L": " + why);
}

// What the inspector changed, in the host's log, naming the process file.
template <typename FileName>
ProcessChangeLog InspectorLogOf(bool wide, FileName fileName) {
  std::wstring name = WideText(fileName);
  return [wide, name](DWORD priorityClass, process_actions::ActionResult result) {
    std::wstring change = L"the priority class of " + name + L" to " + PriorityClassWord(priorityClass);
    if (result == process_actions::ActionResult::Done) {
      CommandHostFor(wide).writeLog(LogKind::Details, L"Set " + change);
    } else {
      CommandHostFor(wide).writeLog(LogKind::ImportantError, L"Could not set " + change + L": " + ResultText(result));
    }
  };
}

// The host's name buffer, into which a command may write a path for the
// panel to go to (FsExecuteSymlink): MAX_PATH characters with the NUL.
PanelPath WritePanelPath(char* buffer, const std::wstring& path) {
  if (buffer == nullptr) return PanelPath::NoBuffer;
  std::string text = platform::Utf16ToAnsi(path);
  // A path that the code page cannot hold would lead the panel elsewhere.
  if (platform::AnsiToUtf16(text) != path) return PanelPath::NotInCodePage;
  if (text.size() >= MAX_PATH) return PanelPath::TooLong;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return PanelPath::Written;
}
PanelPath WritePanelPath(WCHAR* buffer, const std::wstring& path) {
  if (buffer == nullptr) return PanelPath::NoBuffer;
  if (path.size() >= MAX_PATH) return PanelPath::TooLong;
  std::wmemcpy(buffer, path.c_str(), path.size() + 1);
  return PanelPath::Written;
}

template <typename Char>
int RunTypedLine(bool wide, HWND mainWindow, std::wstring_view line, bool tooLong, Char* nameBuffer) {
  CommandHost host = CommandHostFor(wide);
  host.window = mainWindow;
  host.showPathInPanel = [nameBuffer](const std::wstring& path) { return WritePanelPath(nameBuffer, path); };
  host.listFileNames = ListFileNamesNow;
  if (tooLong) {
    bool told =
        host.showMessage(L"The command is longer than " + std::to_wstring(MaximumTypedLength) + L" characters.");
    return told ? FsExecuteOk : FsExecuteError;
  }
  return RunTypedCommand(line, host);
}

}  // namespace

extern "C" int WINAPI FsGetFile(char* remoteName, char* localName, int copyFlags,
                                void* /*remoteInformation*/) {
  try {
    std::wstring target;
    if (localName != nullptr) target = LocalFilePath(platform::AnsiToUtf16(localName));
    // The name as the listing gave it, without the leading backslash.
    std::string fileName = PathFileName(remoteName);
    DWORD pid = PidFromFileName(remoteName);
    return CopyListedProcess(
        localName != nullptr ? &target : nullptr, copyFlags, std::string_view(),
        [&](const ReportGate& mayBuild, const ReportProgress& progress, std::string& report) {
          std::optional<LONGLONG> createdAt = ListedCreationTime(pid, fileName);
          if (!createdAt) return ReportOutcome::ProcessGone;
          return BuildListedProcessReport(pid, fileName, mayBuild, progress, report, *createdAt);
        },
        [&](int percent) { return TellProgress(remoteName, localName, percent); });
  } catch (...) {
    return FsGetFileReadError;
  }
}

extern "C" BOOL WINAPI FsDeleteFile(char* remoteName) {
  try {
    // The name as the listing gave it, without the leading backslash.
    std::string fileName = PathFileName(remoteName);
    DWORD pid = PidFromFileName(remoteName);
    std::optional<LONGLONG> createdAt = ListedCreationTime(pid, fileName);
    bool ended = createdAt && TerminateProcessById(pid, fileName, *createdAt);
    LogDeletion(false, pid, std::string_view(fileName), createdAt, ended);
    return ended ? FsTrue : FALSE;
  } catch (...) {
    // An error is not a termination.
    return FALSE;
  }
}

extern "C" int WINAPI FsExecuteFile(HWND mainWindow, char* remoteName, char* verb) {
  try {
    if (verb == nullptr) return FsExecuteOk;
    // A typed line names its own targets: the remote name is the directory.
    if (std::strncmp(verb, QuoteVerb, QuoteVerbLength) == 0) {
      const char* typed = verb + QuoteVerbLength;
      size_t length = strnlen(typed, MaximumTypedLength + 1);
      return RunTypedLine(false, mainWindow, platform::AnsiToUtf16(std::string_view(typed, length)),
                          length > MaximumTypedLength, remoteName);
    }
    bool open = std::strcmp(verb, "open") == 0;
    if (!open && std::strcmp(verb, "properties") != 0) return FsExecuteOk;
    if (!open && IsTheDirectory(remoteName)) return ShowPluginBox(false, mainWindow);
    DWORD pid = PidFromFileName(remoteName);
    // A PID that another image holds now reaches nothing of that process.
    std::string fileName = PathFileName(remoteName);
    std::optional<LONGLONG> listed = ListedCreationTime(pid, fileName);
    if (!listed) return FsExecuteError;
    LONGLONG createdAt = *listed;
    if (IdentifyListedProcess(pid, fileName, createdAt) == ListedProcess::Other) return FsExecuteError;
    if (open) {
      return OpenWindowInspector(mainWindow, InspectedIdentity(pid, std::string_view(fileName), createdAt),
                                 InspectorLogOf(false, std::string_view(fileName)))
                 ? FsExecuteOk
                 : FsExecuteError;
    }
    std::string path = GetProcessImagePath(pid, createdAt);
    return ShowProperties<SHELLEXECUTEINFOA>(mainWindow, verb, path.c_str());
  } catch (...) {
    return FsExecuteError;
  }
}

extern "C" int WINAPI FsExtractCustomIcon(char* remoteName, int extractFlags, HICON* icon) {
  try {
    if (icon == nullptr || remoteName == nullptr) return FsIconNone;
    size_t length = strnlen(remoteName, MAX_PATH);
    if (length >= MAX_PATH || std::strcmp(remoteName, "\\..\\") == 0) return FsIconNone;
    return ProgramIconOf(remoteName, std::string_view(remoteName, length), extractFlags, icon);
  } catch (...) {
    return FsIconNone;
  }
}

extern "C" int WINAPI FsGetFileW(WCHAR* remoteName, WCHAR* localName, int copyFlags,
                                 void* /*remoteInformation*/) {
  try {
    size_t remoteLength = 0;
    size_t localLength = 0;
    if (!IsAcceptedWideName(remoteName, remoteLength)) return FsGetFileNotFound;
    if (!IsAcceptedWideName(localName, localLength)) return FsGetFileWriteError;
    WideCopyProgress progress(remoteName, localName);
    std::wstring target = LocalFilePath(std::wstring(localName, localLength));
    std::wstring_view name(remoteName, remoteLength);
    DWORD pid = PidFromFileName(name);
    return CopyListedProcess(
        &target, copyFlags, std::string_view(Utf8ByteOrderMark, sizeof(Utf8ByteOrderMark) - 1),
        [&](const ReportGate& mayBuild, const ReportProgress& hear, std::string& report) {
          std::wstring_view fileName = PathFileName(name);
          std::optional<LONGLONG> createdAt = ListedCreationTime(pid, fileName);
          if (!createdAt) return ReportOutcome::ProcessGone;
          return BuildListedProcessReportUtf8(pid, fileName, mayBuild, hear, report, *createdAt);
        },
        [&](int percent) { return progress.Tell(percent); });
  } catch (...) {
    return FsGetFileReadError;
  }
}

extern "C" BOOL WINAPI FsDeleteFileW(WCHAR* remoteName) {
  try {
    size_t length = 0;
    if (!IsAcceptedWideName(remoteName, length)) return FALSE;
    std::wstring_view name(remoteName, length);
    // The name as the listing gave it, without the leading backslash.
    std::wstring_view fileName = PathFileName(name);
    DWORD pid = PidFromFileName(name);
    std::optional<LONGLONG> createdAt = ListedCreationTime(pid, fileName);
    bool ended = createdAt && TerminateProcessByIdW(pid, fileName, *createdAt);
    LogDeletion(true, pid, fileName, createdAt, ended);
    return ended ? FsTrue : FALSE;
  } catch (...) {
    // An error is not a termination.
    return FALSE;
  }
}

extern "C" int WINAPI FsExecuteFileW(HWND mainWindow, WCHAR* remoteName, WCHAR* verb) {
  try {
    if (verb != nullptr && std::wcscmp(verb, L"properties") == 0 && IsTheDirectory(remoteName)) {
      return ShowPluginBox(true, mainWindow);
    }
    size_t length = 0;
    if (!IsAcceptedWideName(remoteName, length)) return FsExecuteError;
    if (verb == nullptr) return FsExecuteOk;
    if (std::wcsncmp(verb, QuoteVerbW, QuoteVerbLength) == 0) {
      const WCHAR* typed = verb + QuoteVerbLength;
      size_t typedLength = platform::BoundedLength(typed, MaximumTypedLength);
      return RunTypedLine(true, mainWindow,
                          std::wstring_view(typed, typedLength > MaximumTypedLength ? 0 : typedLength),
                          typedLength > MaximumTypedLength, remoteName);
    }
    bool open = std::wcscmp(verb, L"open") == 0;
    if (!open && std::wcscmp(verb, L"properties") != 0) return FsExecuteOk;
    std::wstring_view name(remoteName, length);
    DWORD pid = PidFromFileName(name);
    std::wstring_view fileName = PathFileName(name);
    std::optional<LONGLONG> listed = ListedCreationTime(pid, fileName);
    if (!listed) return FsExecuteError;
    LONGLONG createdAt = *listed;
    // A PID that another process holds now reaches nothing of that process.
    if (IdentifyListedProcess(pid, fileName, createdAt) == ListedProcess::Other) return FsExecuteError;
    if (open) {
      return OpenWindowInspectorW(mainWindow, InspectedIdentity(pid, fileName, createdAt),
                                  InspectorLogOf(true, fileName)) ? FsExecuteOk
                                                                                        : FsExecuteError;
    }
    std::wstring path = GetProcessImagePathW(pid, createdAt);
    return ShowProperties<SHELLEXECUTEINFOW>(mainWindow, verb, path.c_str());
  } catch (...) {
    return FsExecuteError;
  }
}

extern "C" int WINAPI FsExtractCustomIconW(WCHAR* remoteName, int extractFlags, HICON* icon) {
  try {
    size_t length = 0;
    if (icon == nullptr || !IsAcceptedWideName(remoteName, length)) return FsIconNone;
    if (std::wcscmp(remoteName, L"\\..\\") == 0) return FsIconNone;
    return ProgramIconOf(remoteName, std::wstring_view(remoteName, length), extractFlags, icon);
  } catch (...) {
    return FsIconNone;
  }
}
