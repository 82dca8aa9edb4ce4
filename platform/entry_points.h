// The operating-system entry points that some Windows versions lack, resolved
// by name at run time. Every lookup goes through SystemLoader(), the one place
// that tests point at fakes to produce what the real system cannot.
#pragma once

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winsvc.h>

#include <string_view>

#include "platform/handles.h"

namespace platform {

struct Loader {
  HMODULE(WINAPI* GetModuleHandleA)(LPCSTR name);
  FARPROC(WINAPI* GetProcAddress)(HMODULE module, LPCSTR name);
  HMODULE(WINAPI* LoadLibraryA)(LPCSTR name);
};

// The loader every binding uses; tests may replace its members.
Loader& SystemLoader();
// Forgets every binding that was remembered, so the next call resolves again.
void ForgetBindings();
// Restores the real loader and forgets every binding.
void UseRealSystemLoader();

// ntdll.dll is mapped into every process; the entry point is looked up at
// every call and nothing is remembered. Null when it cannot be found.
using ZwQuerySystemInformationProc = LONG(WINAPI*)(ULONG informationClass, PVOID buffer,
                                                    ULONG bufferLength, PULONG returnLength);
ZwQuerySystemInformationProc FindZwQuerySystemInformation();
// ntdll.dll's NtQueryInformationProcess, looked up the same way.
using NtQueryInformationProcessProc = LONG(WINAPI*)(HANDLE process, ULONG informationClass,
                                                    PVOID buffer, ULONG bufferLength,
                                                    PULONG returnLength);
NtQueryInformationProcessProc FindNtQueryInformationProcess();
// ntdll.dll's NtSuspendProcess and NtResumeProcess (every thread of a process
// at once), looked up the same way; null on systems that lack them.
using NtSuspendOrResumeProcessProc = LONG(WINAPI*)(HANDLE process);
NtSuspendOrResumeProcessProc FindNtSuspendProcess();
NtSuspendOrResumeProcessProc FindNtResumeProcess();
// ntdll.dll's NtQueryObject (an object's name), looked up the same way.
using NtQueryObjectProc = LONG(WINAPI*)(HANDLE handle, ULONG informationClass, PVOID buffer, ULONG bufferLength,
                                        PULONG returnLength);
NtQueryObjectProc FindNtQueryObject();
// Whether a read of the system's whole handle table (information classes 16
// and 64) may bring the system down: Wine's server (ntdll exports
// wine_get_version there) runs off a process's table while that process has
// no handle yet, as every program has while it starts. Looked up at each call.
bool WholeHandleTableMayCrashTheSystem();
// kernel32's OpenThread, looked up at every call: null where the system lacks
// it (the oldest platforms of the ToolHelp back-end).
using OpenThreadProc = HANDLE(WINAPI*)(DWORD access, BOOL inheritHandle, DWORD threadId);
OpenThreadProc FindOpenThread();
// ntdll.dll's NtQueryInformationThread, looked up the same way.
using NtQueryInformationThreadProc = LONG(WINAPI*)(HANDLE thread, ULONG informationClass, PVOID buffer,
                                                   ULONG bufferLength, PULONG returnLength);
NtQueryInformationThreadProc FindNtQueryInformationThread();
// ntdll.dll's calls through which a 32-bit process under WOW64 sees a 64-bit
// one: its basic information with 64-bit addresses, and its memory at a
// 64-bit address. Looked up the same way; null where the system lacks them.
using NtWow64QueryInformationProcess64Proc = LONG(WINAPI*)(HANDLE process, ULONG informationClass,
                                                           PVOID buffer, ULONG bufferLength,
                                                           PULONG returnLength);
using NtWow64ReadVirtualMemory64Proc = LONG(WINAPI*)(HANDLE process, ULONGLONG address, PVOID buffer,
                                                     ULONGLONG length, PULONGLONG readLength);
NtWow64QueryInformationProcess64Proc FindNtWow64QueryInformationProcess64();
NtWow64ReadVirtualMemory64Proc FindNtWow64ReadVirtualMemory64();

// kernel32's ReadProcessMemory, looked up through the loader: every read of
// another process's memory goes through it, so that tests can feed what a
// process's memory holds (a refused read, a damaged module list). Callers
// look it up once for a whole walk.
using ReadProcessMemoryProc = BOOL(WINAPI*)(HANDLE process, LPCVOID address, LPVOID buffer, SIZE_T length,
                                            SIZE_T* readLength);
ReadProcessMemoryProc FindReadProcessMemory();

// kernel32's IsWow64Process, looked up at every call: FALSE where the system
// lacks it (a system without WOW64).
BOOL IsWow64Process(HANDLE process, PBOOL wow64);

// The PID of the process that the handle holds: kernel32's GetProcessId,
// looked up at every call, or where the system lacks it the kernel's basic
// information of the process; 0 when neither can tell.
DWORD ProcessIdOf(HANDLE process);

// The clock the rates are measured with: a steady count of 100-nanosecond
// units (the performance counter). Tests may replace it.
using ClockProc = LONGLONG (*)();
ClockProc& SteadyClock();
LONGLONG SteadyNow();
// A wait of the given milliseconds (Sleep); tests that set the clock replace
// it with one that moves their clock.
using PauseProc = void (*)(DWORD milliseconds);
PauseProc& Pauser();
void Pause(DWORD milliseconds);

// PSAPI.dll is loaded at the first call of any of these; a failed load is
// tried again at the next call, and the library is never unloaded. While it
// is not loaded, or lacks the function, each call returns 0.
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD arrayLength, LPDWORD neededLength);
// Every module of the process, a 32-bit (WOW64) process's too: EnumProcessModulesEx
// with LIST_MODULES_ALL, or EnumProcessModules where the system lacks the Ex call.
BOOL EnumAllProcessModules(HANDLE process, HMODULE* modules, DWORD arrayLength, LPDWORD neededLength);
constexpr DWORD ListModulesAll = 3;
DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR buffer, DWORD bufferLength);
DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR buffer, DWORD bufferLength);
BOOL GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO information,
                          DWORD informationLength);

// user32's GetGuiResources, remembered once found; looked for again at each
// call while it has not been found. Null when missing.
using GetGuiResourcesProc = DWORD(WINAPI*)(HANDLE process, DWORD flags);
GetGuiResourcesProc FindGetGuiResources();

// kernel32's GlobalMemoryStatusEx, looked up at every call: FALSE when the
// system lacks it, and then the caller falls back to GlobalMemoryStatus.
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status);

// kernel32's QueryFullProcessImageNameA, looked up at every call: FALSE when
// the system lacks it.
BOOL QueryFullProcessImageNameA(HANDLE process, DWORD flags, LPSTR path, PDWORD length);
BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR path, PDWORD length);

// kernel32's CompareStringOrdinal, looked up at every call. Where the system
// lacks it, an ordinal comparison of this module's own takes its place: unit
// by unit, each unit upper-cased by itself when case is ignored, nothing
// skipped or folded. A length of -1 stands for a NUL-terminated text.
// CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN; 0 for a null text.
int CompareStringOrdinal(const WCHAR* first, int firstLength, const WCHAR* second, int secondLength,
                         BOOL ignoreCase);
// Whether two names are the same through that comparison, ignoring case: a
// linguistic comparison would skip characters such as the soft hyphen, and
// take another name for this one.
bool SameNameIgnoringCase(std::wstring_view first, std::wstring_view second);

// user32's IsHungAppWindow and InternalGetWindowText for one walk over the
// windows: looked up at each call, null when the system lacks them.
// InternalGetWindowText reads the title the window manager keeps and sends
// no message to the window's thread.
using IsHungAppWindowProc = BOOL(WINAPI*)(HWND window);
IsHungAppWindowProc FindIsHungAppWindow();
using InternalGetWindowTextProc = int(WINAPI*)(HWND window, LPWSTR text, int capacity);
InternalGetWindowTextProc FindInternalGetWindowText();

// kernel32's IsWow64Process, looked up at each call; null where the system
// has no 32-bit layer of that kind.
using IsWow64ProcessProc = BOOL(WINAPI*)(HANDLE process, PBOOL isWow64);
IsWow64ProcessProc FindIsWow64Process();
// kernel32's GetSystemWow64DirectoryW, looked up the same way; null where
// the system lacks it (it fails on 32-bit Windows).
using GetSystemWow64DirectoryWProc = UINT(WINAPI*)(LPWSTR folder, UINT length);
GetSystemWow64DirectoryWProc FindGetSystemWow64DirectoryW();

// kernel32's file writing and replacing, resolved once (until the bindings
// are forgotten) through the loader, so that tests can make a write or a
// replacement fail as a full disk does.
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped);
BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags);

// dbghelp.dll's MiniDumpWriteDump, loaded through the loader at each call:
// the library stays loaded while library holds it. Null where the system has
// no dbghelp.dll or it lacks the function.
using MiniDumpWriteDumpProc = BOOL(WINAPI*)(HANDLE process, DWORD pid, HANDLE file, DWORD dumpType,
                                            PVOID exceptionParameter, PVOID userStreamParameter,
                                            PVOID callbackParameter);
MiniDumpWriteDumpProc LoadMiniDumpWriteDump(ModuleReference& library);
// ntdll.dll's NtQueryInformationFile and NtQueryVolumeInformationFile (how
// much of a file the disk holds, and the free space of its volume), looked up
// at each call; null outside the NT family. The status block is two pointers.
using NtQueryInformationFileProc = LONG(WINAPI*)(HANDLE file, PVOID ioStatusBlock, PVOID buffer, ULONG bufferLength,
                                                 ULONG informationClass);
NtQueryInformationFileProc FindNtQueryInformationFile();
NtQueryInformationFileProc FindNtQueryVolumeInformationFile();

// kernel32's calls that the oldest systems lack (the first Windows 95 and
// NT 4.0), looked up at each call: each answers failure (FALSE or 0) there.
BOOL GetProcessAffinityMask(HANDLE process, PDWORD_PTR processMask, PDWORD_PTR systemMask);
BOOL SetProcessAffinityMask(HANDLE process, DWORD_PTR mask);
DWORD QueryDosDeviceW(LPCWSTR device, LPWSTR target, DWORD length);
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD length);

// kernelbase's CompareObjectHandles (Windows 10 and later): whether two
// handles name the same kernel object. Looked up at each call; null where the
// system lacks it.
using CompareObjectHandlesProc = BOOL(WINAPI*)(HANDLE first, HANDLE second);
CompareObjectHandlesProc FindCompareObjectHandles();

// shell32's SHGetFolderPathW, looked up at each call; null where the system lacks it.
using SHGetFolderPathWProc = HRESULT(WINAPI*)(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
SHGetFolderPathWProc FindSHGetFolderPathW();

// advapi32's service manager calls, looked up through the loader at each
// call (advapi32 is loaded wherever this module is), so that tests can feed
// the services a system runs. A member is null where the system lacks it.
struct ServiceManagerFunctions {
  SC_HANDLE(WINAPI* OpenSCManagerW)(LPCWSTR machine, LPCWSTR database, DWORD access);
  BOOL(WINAPI* EnumServicesStatusExW)(SC_HANDLE manager, SC_ENUM_TYPE level, DWORD serviceType, DWORD serviceState,
                                      LPBYTE services, DWORD length, LPDWORD needed, LPDWORD returned,
                                      LPDWORD resumeHandle, LPCWSTR groupName);
  BOOL(WINAPI* CloseServiceHandle)(SC_HANDLE handle);
  SC_HANDLE(WINAPI* OpenServiceW)(SC_HANDLE manager, LPCWSTR serviceName, DWORD access);
  BOOL(WINAPI* QueryServiceStatusEx)(SC_HANDLE service, SC_STATUS_TYPE level, LPBYTE buffer, DWORD length,
                                     LPDWORD needed);
  BOOL(WINAPI* QueryServiceConfigW)(SC_HANDLE service, LPQUERY_SERVICE_CONFIGW config, DWORD length, LPDWORD needed);
  BOOL(WINAPI* ControlService)(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
  BOOL(WINAPI* StartServiceW)(SC_HANDLE service, DWORD argumentCount, LPCWSTR* arguments);
  BOOL(WINAPI* GetServiceKeyNameW)(SC_HANDLE manager, LPCWSTR displayName, LPWSTR serviceName, LPDWORD length);
};
ServiceManagerFunctions ServiceManager();

// A handle of the service manager or of one service, closed through the
// look-up above (a fed service manager's handles go back to it).
struct ServiceHandleTraits {
  using Type = SC_HANDLE;
  static Type Empty() noexcept { return nullptr; }
  static bool IsEmpty(Type h) noexcept { return h == nullptr; }
  static bool Close(Type h) noexcept {
    auto close = ServiceManager().CloseServiceHandle;
    return close != nullptr && close(h) != FALSE;
  }
};
using ServiceHandle = UniqueResource<ServiceHandleTraits>;

// The ToolHelp functions of kernel32.dll, resolved when first needed. They
// are available when kernel32.dll and CreateToolhelp32Snapshot are found; a
// function that is not available reports failure (a null handle or FALSE).
struct ToolHelpFunctions {
  HANDLE(WINAPI* CreateToolhelp32Snapshot)(DWORD flags, DWORD processId);
  BOOL(WINAPI* Process32First)(HANDLE snapshot, LPPROCESSENTRY32 entry);
  BOOL(WINAPI* Process32Next)(HANDLE snapshot, LPPROCESSENTRY32 entry);
  BOOL(WINAPI* Module32First)(HANDLE snapshot, LPMODULEENTRY32 entry);
  BOOL(WINAPI* Module32Next)(HANDLE snapshot, LPMODULEENTRY32 entry);
  BOOL(WINAPI* Thread32First)(HANDLE snapshot, LPTHREADENTRY32 entry);
  BOOL(WINAPI* Thread32Next)(HANDLE snapshot, LPTHREADENTRY32 entry);
  BOOL(WINAPI* Heap32ListFirst)(HANDLE snapshot, LPHEAPLIST32 list);
  BOOL(WINAPI* Heap32ListNext)(HANDLE snapshot, LPHEAPLIST32 list);
  BOOL(WINAPI* Heap32First)(LPHEAPENTRY32 entry, DWORD processId, ULONG_PTR heapId);
  BOOL(WINAPI* Heap32Next)(LPHEAPENTRY32 entry);
};
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry);
BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry);
BOOL Module32First(HANDLE snapshot, LPMODULEENTRY32 entry);
BOOL Module32Next(HANDLE snapshot, LPMODULEENTRY32 entry);
BOOL Thread32First(HANDLE snapshot, LPTHREADENTRY32 entry);
BOOL Thread32Next(HANDLE snapshot, LPTHREADENTRY32 entry);
BOOL Heap32ListFirst(HANDLE snapshot, LPHEAPLIST32 list);
BOOL Heap32ListNext(HANDLE snapshot, LPHEAPLIST32 list);
BOOL Heap32First(LPHEAPENTRY32 entry, DWORD processId, ULONG_PTR heapId);
BOOL Heap32Next(LPHEAPENTRY32 entry);

}  // namespace platform
