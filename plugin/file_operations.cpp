// The host's file commands on a process file act on the process itself.
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

#include "inspector/inspector.h"
#include "platform/handles.h"
#include "platform/record_sizes.h"
#include "platform/text_encoding.h"
#include "plugin/fsplugin.h"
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

bool WriteAll(HANDLE file, const char* data, size_t length) {
  while (length > 0) {
    DWORD chunk = length > 0x10000000u ? 0x10000000u : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    length -= written;
  }
  return true;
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

// The local name as the file system takes it: a path beyond MAX_PATH gets
// the extended-length prefix, after its relative parts are resolved.
std::wstring LocalFilePath(const WCHAR* name, size_t length) {
  std::wstring path(name, length);
  if (length < MAX_PATH) return path;
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path;
  DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return path;
  full.resize(written);
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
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

CommandHost TypedCommandHost(bool wide) {
  CommandHost host;
  // What the host answers to a message means nothing: it was shown.
  host.showMessage = [wide](const std::wstring& text) {
    return RequestFromHost(wide, RequestMessageOk, text).has_value();
  };
  host.askYesNo = [wide](const std::wstring& text) {
    return RequestFromHost(wide, RequestMessageYesNo, text).value_or(false);
  };
  if (wide) {
    host.isListedFileName = [](std::wstring_view imageName, DWORD pid, const std::wstring& fileName) {
      return IsListedFileName(imageName, pid, std::wstring_view(fileName));
    };
  } else {
    // The ANSI line was widened as a whole; its names go back to the code page
    // they were typed in, which holds every one of them.
    host.isListedFileName = [](std::wstring_view imageName, DWORD pid, const std::wstring& fileName) {
      return IsListedFileName(imageName, pid, std::string_view(platform::Utf16ToAnsi(fileName)));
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

extern "C" int WINAPI FsGetFile(char* remoteName, char* localName, int /*copyFlags*/,
                                void* /*remoteInformation*/) {
  try {
    ReportProgress(remoteName, localName, 0);
    // The report first: a copy that fails while it is built leaves an
    // existing local file as it was.
    std::string report = BuildProcessReport(PidFromFileName(remoteName));
    report.append("\r\n");
    bool written = false;
    {
      platform::FileHandle file;
      if (localName != nullptr) {
        file.Reset(CreateFileA(localName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
      }
      written = file.IsValid() && WriteAll(file.Get(), report.data(), report.size());
      written = file.Close() && written;
    }
    ReportProgress(remoteName, localName, 100);
    return written ? FsGetFileOk : FsGetFileWriteError;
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
    if (std::strcmp(verb, "open") == 0) {
      OpenWindowInspector(mainWindow, PidFromFileName(remoteName));
      return FsExecuteOk;
    }
    if (std::strcmp(verb, "properties") == 0) {
      std::string path = GetProcessImagePath(PidFromFileName(remoteName));
      return ShowProperties<SHELLEXECUTEINFOA>(mainWindow, verb, path.c_str());
    }
    if (std::strncmp(verb, QuoteVerb, QuoteVerbLength) == 0) {
      const char* typed = verb + QuoteVerbLength;
      size_t length = strnlen(typed, MaximumTypedLength + 1);
      return RunTypedLine(false, platform::AnsiToUtf16(std::string_view(typed, length)),
                          length > MaximumTypedLength);
    }
    return FsExecuteOk;
  } catch (...) {
    return FsExecuteError;
  }
}

extern "C" int WINAPI FsExtractCustomIcon(char* remoteName, int /*extractFlags*/, HICON* icon) {
  try {
    if (icon == nullptr) return FsIconNone;
    if (remoteName != nullptr && std::strcmp(remoteName, "\\..\\") == 0) return FsIconNone;
    char path[MAX_PATH + 1];
    std::string imagePath = GetProcessImagePath(PidFromFileName(remoteName));
    size_t length = imagePath.size() < MAX_PATH ? imagePath.size() : MAX_PATH;
    std::memcpy(path, imagePath.data(), length);
    path[length] = '\0';
    return HandOverIcon(path, icon);
  } catch (...) {
    return FsIconNone;
  }
}

extern "C" int WINAPI FsGetFileW(WCHAR* remoteName, WCHAR* localName, int /*copyFlags*/,
                                 void* /*remoteInformation*/) {
  try {
    size_t remoteLength = 0;
    size_t localLength = 0;
    if (!IsAcceptedWideName(remoteName, remoteLength)) return FsGetFileNotFound;
    if (!IsAcceptedWideName(localName, localLength)) return FsGetFileWriteError;
    WideCopyProgress progress(remoteName, localName);
    progress.Report(0);
    // The report first: a copy that fails while it is built leaves an
    // existing local file as it was.
    std::string report = BuildProcessReportUtf8(PidFromFileName(std::wstring_view(remoteName, remoteLength)));
    report.append("\r\n");
    bool written = false;
    {
      platform::FileHandle file(CreateFileW(LocalFilePath(localName, localLength).c_str(), GENERIC_WRITE, 0,
                                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      written = file.IsValid() && WriteAll(file.Get(), Utf8ByteOrderMark, sizeof(Utf8ByteOrderMark) - 1) &&
                WriteAll(file.Get(), report.data(), report.size());
      written = file.Close() && written;
    }
    progress.Report(100);
    return written ? FsGetFileOk : FsGetFileWriteError;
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
    DWORD pid = PidFromFileName(std::wstring_view(remoteName, length));
    if (std::wcscmp(verb, L"open") == 0) {
      OpenWindowInspectorW(mainWindow, pid);
      return FsExecuteOk;
    }
    if (std::wcscmp(verb, L"properties") == 0) {
      std::wstring path = GetProcessImagePathW(pid);
      return ShowProperties<SHELLEXECUTEINFOW>(mainWindow, verb, path.c_str());
    }
    if (std::wcsncmp(verb, QuoteVerbW, QuoteVerbLength) == 0) {
      const WCHAR* typed = verb + QuoteVerbLength;
      size_t length = platform::BoundedLength(typed, MaximumTypedLength);
      return RunTypedLine(true, std::wstring_view(typed, length > MaximumTypedLength ? 0 : length),
                          length > MaximumTypedLength);
    }
    return FsExecuteOk;
  } catch (...) {
    return FsExecuteError;
  }
}

extern "C" int WINAPI FsExtractCustomIconW(WCHAR* remoteName, int /*extractFlags*/, HICON* icon) {
  try {
    size_t length = 0;
    if (icon == nullptr || !IsAcceptedWideName(remoteName, length)) return FsIconNone;
    if (std::wcscmp(remoteName, L"\\..\\") == 0) return FsIconNone;
    std::wstring path = GetProcessImagePathW(PidFromFileName(std::wstring_view(remoteName, length)));
    return HandOverIcon(path.c_str(), icon);
  } catch (...) {
    return FsIconNone;
  }
}
