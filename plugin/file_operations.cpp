// The host's file commands on a process file act on the process itself.
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

#include "inspector/inspector.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "platform/record_sizes.h"
#include "platform/text_encoding.h"
#include "plugin/fsplugin.h"
#include "plugin/local_files.h"
#include "plugin/plugin_state.h"
#include "plugin/process_file_name.h"
#include "plugin/typed_commands.h"
#include "plugin/winproc.h"
#include "report/path_file_name.h"

static_assert(sizeof(SHELLEXECUTEINFOA) == platform::ShellExecuteRecordSize);
static_assert(sizeof(SHELLEXECUTEINFOW) == platform::ShellExecuteRecordSize);

namespace {

void ReportProgress(char* remoteName, char* localName, int percentDone) {
  if (HostProgressCallback != nullptr) {
    HostProgressCallback(PluginNumber, remoteName, localName, percentDone);
  }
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

// The executable's first small icon, which the host then owns (2), or the
// module's shared icon resource 2 (1) when an empty path or the file gives none.
UINT ExtractIcons(const char* path, HICON* large, HICON* small) { return ExtractIconExA(path, 0, large, small, 1); }
UINT ExtractIcons(const WCHAR* path, HICON* large, HICON* small) { return ExtractIconExW(path, 0, large, small, 1); }
template <typename Char>
int HandOverIcon(const Char* path, HICON* icon) {
  if (path[0] != 0) {
    HICON largeIcon = nullptr;
    HICON smallIcon = nullptr;
    UINT count = ExtractIcons(path, &largeIcon, &smallIcon);
    // Whatever was extracted and not handed to the host is destroyed here.
    platform::IconHandle large(largeIcon);
    platform::IconHandle small(smallIcon);
    if (count >= 2 && count != static_cast<UINT>(-1) && small.IsValid()) {
      *icon = small.Release();
      return FsIconExtracted;
    }
  }
  *icon = LoadIconA(ModuleInstance, MAKEINTRESOURCEA(2));
  return FsIconShared;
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
// changes nothing: a copy never ends a process. Progress reaches 100 only
// for a report that was written or failed to be.
template <typename BuildReport, typename ReportDone>
int CopyListedProcess(const std::wstring* target, int copyFlags, std::string_view leadingBytes,
                      BuildReport build, ReportDone done) {
  bool replace = (copyFlags & FsCopyFlagOverwrite) != 0;
  std::string report;
  ReportOutcome outcome = build([&] { return replace || target == nullptr || !FileExists(*target); }, report);
  switch (outcome) {
    case ReportOutcome::ProcessGone:
      return FsGetFileNotFound;
    case ReportOutcome::NoProcessList:
      return FsGetFileReadError;
    case ReportOutcome::Declined:
      return FsGetFileExists;
    case ReportOutcome::Built:
      break;
  }
  report.append("\r\n");
  int result = target != nullptr ? WriteReportFile(*target, leadingBytes, report, replace) : FsGetFileWriteError;
  if (result != FsGetFileExists) done();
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
  void Report(int percentDone) {
    if (HostProgressCallbackW != nullptr) {
      HostProgressCallbackW(PluginNumber, remoteName_, localName_, percentDone);
    } else if (HostProgressCallback != nullptr) {
      HostProgressCallback(PluginNumber, remoteAnsi_.data(), localAnsi_.data(), percentDone);
    }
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

// The host's request callback: the interface's own, else the other one's
// with the texts converted. The host's answer; none when it gave neither.
std::optional<bool> RequestFromHost(bool wide, int requestType, const std::wstring& text) {
  static const wchar_t Title[] = L"Task manager";
  bool throughWide = HostRequestCallbackW != nullptr && (wide || HostRequestCallback == nullptr);
  if (throughWide) {
    std::wstring title(Title);
    std::wstring message(text);
    WCHAR returned[MAX_PATH] = {};
    return HostRequestCallbackW(PluginNumber, requestType, title.data(), message.data(), returned, MAX_PATH) != FALSE;
  }
  if (HostRequestCallback == nullptr) return std::nullopt;
  std::string title = platform::Utf16ToAnsi(Title);
  std::string message = platform::Utf16ToAnsi(text);
  char returned[MAX_PATH] = {};
  return HostRequestCallback(PluginNumber, requestType, title.data(), message.data(), returned, MAX_PATH) != FALSE;
}

// A text asked of the host (a folder): the host's answer, with defaultText
// offered; none when the user cancelled or there is no request callback.
std::optional<std::wstring> RequestTextFromHost(bool wide, int requestType, const std::wstring& text,
                                                const std::wstring& defaultText) {
  static const wchar_t Title[] = L"Task manager";
  constexpr size_t ReturnedLength = 32768;
  bool throughWide = HostRequestCallbackW != nullptr && (wide || HostRequestCallback == nullptr);
  if (throughWide) {
    std::wstring title(Title);
    std::wstring message(text);
    std::wstring returned(defaultText.substr(0, ReturnedLength - 1));
    returned.resize(ReturnedLength, L'\0');
    if (!HostRequestCallbackW(PluginNumber, requestType, title.data(), message.data(), returned.data(),
                              static_cast<int>(ReturnedLength))) {
      return std::nullopt;
    }
    return std::wstring(returned.c_str());
  }
  if (HostRequestCallback == nullptr) return std::nullopt;
  std::string title = platform::Utf16ToAnsi(Title);
  std::string message = platform::Utf16ToAnsi(text);
  std::string returned = platform::Utf16ToAnsi(defaultText).substr(0, ReturnedLength - 1);
  returned.resize(ReturnedLength, '\0');
  if (!HostRequestCallback(PluginNumber, requestType, title.data(), message.data(), returned.data(),
                           static_cast<int>(ReturnedLength))) {
    return std::nullopt;
  }
  return platform::AnsiToUtf16(returned.c_str());
}

CommandHost TypedCommandHost(bool wide) {
  CommandHost host;
  host.canRequest = HostRequestCallbackW != nullptr || HostRequestCallback != nullptr;
  host.askFolder = [wide](const std::wstring& text, const std::wstring& defaultFolder) {
    return RequestTextFromHost(wide, RequestTargetFolder, text, defaultFolder);
  };
  // What the host answers to a message means nothing: it was shown.
  host.showMessage = [wide](const std::wstring& text) {
    return RequestFromHost(wide, RequestMessageOk, text).has_value();
  };
  host.askYesNo = [wide](const std::wstring& text) {
    return RequestFromHost(wide, RequestMessageYesNo, text).value_or(false);
  };
  if (wide) {
    host.isListedFileName = [](std::wstring_view imageName, DWORD pid, const std::wstring& fileName) {
      return ListedNameCheck(pid, std::wstring_view(fileName))(imageName);
    };
  } else {
    // The ANSI line was widened as a whole; its names go back to the code page
    // they were typed in, which holds every one of them.
    host.isListedFileName = [](std::wstring_view imageName, DWORD pid, const std::wstring& fileName) {
      std::string ansiName = platform::Utf16ToAnsi(fileName);
      return ListedNameCheck(pid, std::string_view(ansiName))(imageName);
    };
  }
  return host;
}

int RunTypedLine(bool wide, std::wstring_view line, bool tooLong) {
  CommandHost host = TypedCommandHost(wide);
  if (tooLong) {
    host.showMessage(L"The command is longer than " + std::to_wstring(MaximumTypedLength) + L" characters.");
    return FsExecuteError;
  }
  return RunTypedCommand(line, host);
}

}  // namespace

extern "C" int WINAPI FsGetFile(char* remoteName, char* localName, int copyFlags,
                                void* /*remoteInformation*/) {
  try {
    ReportProgress(remoteName, localName, 0);
    std::wstring target;
    if (localName != nullptr) target = LocalFilePath(platform::AnsiToUtf16(localName));
    // The name as the listing gave it, without the leading backslash.
    std::string fileName = PathFileName(remoteName);
    DWORD pid = PidFromFileName(remoteName);
    return CopyListedProcess(
        localName != nullptr ? &target : nullptr, copyFlags, std::string_view(),
        [&](const ReportGate& mayBuild, std::string& report) {
          return BuildListedProcessReport(pid, fileName, mayBuild, report);
        },
        [&] { ReportProgress(remoteName, localName, 100); });
  } catch (...) {
    return FsGetFileReadError;
  }
}

extern "C" BOOL WINAPI FsDeleteFile(char* remoteName) {
  try {
    // The name as the listing gave it, without the leading backslash.
    std::string fileName = PathFileName(remoteName);
    return TerminateProcessById(PidFromFileName(remoteName), fileName) ? FsTrue : FALSE;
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
      return RunTypedLine(false, platform::AnsiToUtf16(std::string_view(typed, length)),
                          length > MaximumTypedLength);
    }
    bool open = std::strcmp(verb, "open") == 0;
    if (!open && std::strcmp(verb, "properties") != 0) return FsExecuteOk;
    DWORD pid = PidFromFileName(remoteName);
    // A PID that another image holds now reaches nothing of that process.
    std::string fileName = PathFileName(remoteName);
    if (IdentifyListedProcess(pid, fileName) == ListedProcess::Other) return FsExecuteError;
    if (open) {
      OpenWindowInspector(mainWindow, pid);
      return FsExecuteOk;
    }
    std::string path = GetProcessImagePath(pid);
    return ShowProperties<SHELLEXECUTEINFOA>(mainWindow, verb, path.c_str());
  } catch (...) {
    return FsExecuteError;
  }
}

extern "C" int WINAPI FsExtractCustomIcon(char* remoteName, int /*extractFlags*/, HICON* icon) {
  try {
    if (icon == nullptr) return FsIconNone;
    if (remoteName != nullptr && std::strcmp(remoteName, "\\..\\") == 0) return FsIconNone;
    DWORD pid = PidFromFileName(remoteName);
    std::string fileName = PathFileName(remoteName);
    // Not the icon of a process of another image that has the PID now; the
    // path in UTF-16 names the image as the listing does.
    if (IdentifyListedProcessByPath(pid, fileName, GetProcessImagePathW(pid)) == ListedProcess::Other) {
      return FsIconNone;
    }
    char path[MAX_PATH + 1];
    std::string imagePath = GetProcessImagePath(pid);
    size_t length = imagePath.size() < MAX_PATH ? imagePath.size() : MAX_PATH;
    std::memcpy(path, imagePath.data(), length);
    path[length] = '\0';
    return HandOverIcon(path, icon);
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
    progress.Report(0);
    std::wstring target = LocalFilePath(std::wstring(localName, localLength));
    std::wstring_view name(remoteName, remoteLength);
    DWORD pid = PidFromFileName(name);
    return CopyListedProcess(
        &target, copyFlags, std::string_view(Utf8ByteOrderMark, sizeof(Utf8ByteOrderMark) - 1),
        [&](const ReportGate& mayBuild, std::string& report) {
          return BuildListedProcessReportUtf8(pid, PathFileName(name), mayBuild, report);
        },
        [&] { progress.Report(100); });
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
    return TerminateProcessByIdW(PidFromFileName(name), PathFileName(name)) ? FsTrue : FALSE;
  } catch (...) {
    // An error is not a termination.
    return FALSE;
  }
}

extern "C" int WINAPI FsExecuteFileW(HWND mainWindow, WCHAR* remoteName, WCHAR* verb) {
  try {
    size_t length = 0;
    if (!IsAcceptedWideName(remoteName, length)) return FsExecuteError;
    if (verb == nullptr) return FsExecuteOk;
    if (std::wcsncmp(verb, QuoteVerbW, QuoteVerbLength) == 0) {
      const WCHAR* typed = verb + QuoteVerbLength;
      size_t typedLength = platform::BoundedLength(typed, MaximumTypedLength);
      return RunTypedLine(true, std::wstring_view(typed, typedLength > MaximumTypedLength ? 0 : typedLength),
                          typedLength > MaximumTypedLength);
    }
    bool open = std::wcscmp(verb, L"open") == 0;
    if (!open && std::wcscmp(verb, L"properties") != 0) return FsExecuteOk;
    std::wstring_view name(remoteName, length);
    DWORD pid = PidFromFileName(name);
    // A PID that another image holds now reaches nothing of that process.
    if (IdentifyListedProcess(pid, PathFileName(name)) == ListedProcess::Other) return FsExecuteError;
    if (open) {
      OpenWindowInspectorW(mainWindow, pid);
      return FsExecuteOk;
    }
    std::wstring path = GetProcessImagePathW(pid);
    return ShowProperties<SHELLEXECUTEINFOW>(mainWindow, verb, path.c_str());
  } catch (...) {
    return FsExecuteError;
  }
}

extern "C" int WINAPI FsExtractCustomIconW(WCHAR* remoteName, int /*extractFlags*/, HICON* icon) {
  try {
    size_t length = 0;
    if (icon == nullptr || !IsAcceptedWideName(remoteName, length)) return FsIconNone;
    if (std::wcscmp(remoteName, L"\\..\\") == 0) return FsIconNone;
    std::wstring_view name(remoteName, length);
    DWORD pid = PidFromFileName(name);
    std::wstring path = GetProcessImagePathW(pid);
    // Not the icon of a process of another image that has the PID now.
    if (IdentifyListedProcessByPath(pid, PathFileName(name), path) == ListedProcess::Other) return FsIconNone;
    return HandOverIcon(path.c_str(), icon);
  } catch (...) {
    return FsIconNone;
  }
}
