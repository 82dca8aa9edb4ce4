// The host's file-system plugin interface, as far as this module uses it.
#pragma once

#include <windows.h>

// Host callbacks, all with the Windows calling convention.
using HostProgressProc = int(WINAPI*)(int pluginNumber, char* sourceName, char* targetName,
                                      int percentDone);
using HostLogProc = void(WINAPI*)(int pluginNumber, int messageType, char* logString);
using HostRequestProc = BOOL(WINAPI*)(int pluginNumber, int requestType, char* customTitle,
                                      char* customText, char* returnedText, int maxLength);
// The same callbacks of the Unicode interface; every text is UTF-16.
using HostProgressProcW = int(WINAPI*)(int pluginNumber, WCHAR* sourceName, WCHAR* targetName,
                                       int percentDone);
using HostLogProcW = void(WINAPI*)(int pluginNumber, int messageType, WCHAR* logString);
using HostRequestProcW = BOOL(WINAPI*)(int pluginNumber, int requestType, WCHAR* customTitle,
                                       WCHAR* customText, WCHAR* returnedText, int maxLength);

// Codes the host understands.
constexpr int FsGetFileOk = 0;
constexpr int FsGetFileExists = 1;
constexpr int FsGetFileNotFound = 2;
constexpr int FsGetFileReadError = 3;
constexpr int FsGetFileWriteError = 4;
constexpr int FsGetFileUserAbort = 5;
constexpr int FsFileNotSupported = 6;  // a put this module refuses: nothing was done
// What a progress callback answers when the user cancelled the copy.
constexpr int ProgressAbort = 1;
// The copy flags of FsGetFile: replace an existing target, resume one (a
// report cannot be resumed), move rather than copy.
constexpr int FsCopyFlagOverwrite = 1;
constexpr int FsCopyFlagResume = 2;
constexpr int FsCopyFlagMove = 4;
constexpr int FsExecuteOk = 0;
constexpr int FsExecuteError = 1;
// The icon flags: the host's view shows 16 px icons (else 32 px).
constexpr int FsIconFlagSmall = 1;
// The name buffer holds a path the panel goes to: a local folder, or one of the plugin.
constexpr int FsExecuteSymlink = -2;
// What FsStatusInfo tells: the start or end of an operation, and which one.
constexpr int FsStatusStart = 0;
constexpr int FsStatusEnd = 1;
// The operations that copy local files in: one, several, several in the
// background, and those of a folder synchronisation.
constexpr int FsStatusPutSingle = 4;
constexpr int FsStatusPutMulti = 5;
constexpr int FsStatusSyncPut = 17;
constexpr int FsStatusPutMultiThread = 20;
constexpr int FsIconNone = 0;
// An icon the module keeps: the host must not destroy it.
constexpr int FsIconShared = 1;
// An icon made for the call: the host destroys it after use.
constexpr int FsIconExtracted = 2;
// The operations the host may run on a thread of its own: copies out.
constexpr int BackgroundDownload = 1;
constexpr BOOL FsTrue = -1;  // a BOOL the module sets to true has all bits set
// The requests this module makes through the host's request callback.
constexpr int RequestTargetFolder = 6;  // a folder, the default in and the choice out; false means cancel
constexpr int RequestMessageOk = 8;     // a message with an OK button; the answer means nothing
constexpr int RequestMessageYesNo = 9;  // a yes/no question; true means yes
// The kinds of line this module writes through the host's log callback.
constexpr int LogMessageDetails = 3;
constexpr int LogMessageImportantError = 6;

// The longest path, in UTF-16 units without the NUL, that the host passes to
// a module with the Unicode interface; a longer one is refused.
constexpr size_t MaximumWidePathLength = 1023;

// The date the host shows for an entry without a time.
constexpr DWORD NoTimeLow = 0xFFFFFFFEu;
constexpr DWORD NoTimeHigh = 0xFFFFFFFFu;

extern "C" {
int WINAPI FsInit(int pluginNumber, HostProgressProc progress, HostLogProc log,
                  HostRequestProc request);
HANDLE WINAPI FsFindFirst(char* path, WIN32_FIND_DATAA* record);
BOOL WINAPI FsFindNext(HANDLE handle, WIN32_FIND_DATAA* record);
int WINAPI FsFindClose(HANDLE handle);
int WINAPI FsGetFile(char* remoteName, char* localName, int copyFlags, void* remoteInformation);
int WINAPI FsExecuteFile(HWND mainWindow, char* remoteName, char* verb);
BOOL WINAPI FsDeleteFile(char* remoteName);
void WINAPI FsGetDefRootName(char* buffer, int maximumLength);
void WINAPI FsStatusInfo(char* remoteDirectory, int startOrEnd, int operation);
int WINAPI FsExtractCustomIcon(char* remoteName, int extractFlags, HICON* icon);
int WINAPI FsGetBackgroundFlags(void);
// Local files copied into the directory: who holds them.
int WINAPI FsPutFile(char* localName, char* remoteName, int copyFlags);
BOOL WINAPI FsMkDir(char* path);

// The Unicode interface, exported by both modules. FsFindClose and
// FsGetDefRootName serve both interfaces.
int WINAPI FsInitW(int pluginNumber, HostProgressProcW progress, HostLogProcW log,
                   HostRequestProcW request);
HANDLE WINAPI FsFindFirstW(WCHAR* path, WIN32_FIND_DATAW* record);
BOOL WINAPI FsFindNextW(HANDLE handle, WIN32_FIND_DATAW* record);
int WINAPI FsGetFileW(WCHAR* remoteName, WCHAR* localName, int copyFlags, void* remoteInformation);
int WINAPI FsExecuteFileW(HWND mainWindow, WCHAR* remoteName, WCHAR* verb);
BOOL WINAPI FsDeleteFileW(WCHAR* remoteName);
void WINAPI FsStatusInfoW(WCHAR* remoteDirectory, int startOrEnd, int operation);
int WINAPI FsExtractCustomIconW(WCHAR* remoteName, int extractFlags, HICON* icon);
int WINAPI FsPutFileW(WCHAR* localName, WCHAR* remoteName, int copyFlags);
BOOL WINAPI FsMkDirW(WCHAR* path);
}
