// The host's file commands on a process file act on the process itself.
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>

#include "inspector/inspector.h"
#include "platform/handles.h"
#include "platform/record_sizes.h"
#include "plugin/fsplugin.h"
#include "plugin/plugin_state.h"
#include "plugin/process_file_name.h"
#include "plugin/winproc.h"
#include "report/path_file_name.h"

static_assert(sizeof(SHELLEXECUTEINFOA) == platform::ShellExecuteRecordSize);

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
      SHELLEXECUTEINFOA execute;
      std::memset(&execute, 0, sizeof(execute));
      execute.cbSize = sizeof(execute);
      execute.fMask = SEE_MASK_INVOKEIDLIST;
      execute.hwnd = mainWindow;
      execute.lpVerb = verb;
      execute.lpFile = path.c_str();
      execute.nShow = SW_SHOW;
      return ShellExecuteExA(&execute) ? FsExecuteOk : FsExecuteError;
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
    if (path[0] != '\0') {
      HICON largeIcon = nullptr;
      HICON smallIcon = nullptr;
      UINT count = ExtractIconExA(path, 0, &largeIcon, &smallIcon, 1);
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
  } catch (...) {
    return FsIconNone;
  }
}
