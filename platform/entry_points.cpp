// The run-time look-up of the optional entry points behind one loader, which
// tests replace, and the calls that fall back where a system lacks them.
#include "platform/entry_points.h"

#include <mutex>

#include "platform/process_parameters_layout.h"

namespace platform {
namespace {

// Finds system functions by name at run time, so that the program still starts where one is
// missing. A look-up asks the current loader for the module and passes it to Find, and the
// wrappers hand the pointer to CallIfBound, which answers a failure value for a null one. Four
// bindings are remembered, PSAPI, the file calls, ToolHelp and GetGuiResources, until
// ForgetBindings clears them; the other look-ups are done afresh at each call. The clock and the
// pause are replaceable in the same spirit, through references to function pointers.
Loader RealLoader() {
  return Loader{&::GetModuleHandleA, &::GetProcAddress, &::LoadLibraryA};
}

// The static inside the function is set up at first use, so a look-up made while other globals are
// being initialized already finds a filled loader. The reference lets a caller replace single
// members.
Loader& CurrentLoader() {
  static Loader loader = RealLoader();
  return loader;
}

// Null covers both a missing module and a missing export, and a null module does not reach the
// loader's GetProcAddress. Proc has to match the export's signature and calling convention, since
// the cast checks neither; the step through void* keeps compilers from warning about unlike
// function types.
template <typename Proc>
Proc Find(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(CurrentLoader().GetProcAddress(module, name)));
}

// Calls a bound entry point, or answers the failure value when it is missing.
template <typename Proc, typename Result, typename... Arguments>
Result CallIfBound(Proc proc, Result failure, Arguments... arguments) {
  // The result type is deduced from the failure value alone. That is why the wrappers returning
  // DWORD pass static_cast<DWORD>(0): a bare 0 would send their results through int.
  return proc != nullptr ? proc(arguments...) : failure;
}

// loaded tells that the library is there, not that every function is: a member can still be null
// afterwards and has to be tested by itself.
struct PsapiBinding {
  bool loaded = false;
  decltype(&::EnumProcessModules) enumProcessModules = nullptr;
  // The type is written out instead of taken with decltype, so the code builds without a header
  // that declares the Ex call.
  BOOL(WINAPI* enumProcessModulesEx)(HANDLE, HMODULE*, DWORD, LPDWORD, DWORD) = nullptr;
  decltype(&::GetModuleFileNameExA) getModuleFileNameExA = nullptr;
  decltype(&::GetModuleFileNameExW) getModuleFileNameExW = nullptr;
  decltype(&::GetModuleInformation) getModuleInformation = nullptr;
};
PsapiBinding psapi;

// Needs no flag beside it: null means not found so far, and FindGetGuiResources then looks again.
GetGuiResourcesProc getGuiResources = nullptr;

// resolved is set even when a function was not found, so an absence is remembered as well, until
// ForgetBindings.
struct FileBinding {
  bool resolved = false;
  decltype(&::WriteFile) writeFile = nullptr;
  decltype(&::MoveFileExW) moveFileExW = nullptr;
};
FileBinding files;

// Held while a binding below is looked at and filled: the host calls from
// several threads, and one that found a binding marked resolved before its
// entry points were in it would call none of them. Recursive: a loader of
// the tests' may look up another binding while one is filled.
std::recursive_mutex& BindingMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

const FileBinding& Files() {
  std::lock_guard<std::recursive_mutex> lock(BindingMutex());
  if (!files.resolved) {
    HMODULE kernel = CurrentLoader().GetModuleHandleA("kernel32.dll");
    files.writeFile = Find<decltype(files.writeFile)>(kernel, "WriteFile");
    files.moveFileExW = Find<decltype(files.moveFileExW)>(kernel, "MoveFileExW");
    files.resolved = true;
  }
  return files;
}

// The flag stands apart because ToolHelpFunctions, declared in the header, holds function pointers
// and nothing else.
bool toolHelpResolved = false;
ToolHelpFunctions toolHelp{};

const PsapiBinding& Psapi() {
  std::lock_guard<std::recursive_mutex> lock(BindingMutex());
  if (!psapi.loaded) {
    // PSAPI.dll need not be mapped yet, so it is loaded here, where the kernel32 look-ups merely
    // ask for the handle of a mapped module.
    HMODULE library = CurrentLoader().LoadLibraryA("PSAPI.dll");
    // A result below 32 is a failure; nothing is remembered, so the next call loads again.
    if (reinterpret_cast<ULONG_PTR>(library) >= 32) {
      psapi.enumProcessModules = Find<decltype(psapi.enumProcessModules)>(library, "EnumProcessModules");
      psapi.enumProcessModulesEx =
          Find<decltype(psapi.enumProcessModulesEx)>(library, "EnumProcessModulesEx");
      psapi.getModuleFileNameExA = Find<decltype(psapi.getModuleFileNameExA)>(library, "GetModuleFileNameExA");
      psapi.getModuleFileNameExW = Find<decltype(psapi.getModuleFileNameExW)>(library, "GetModuleFileNameExW");
      psapi.getModuleInformation = Find<decltype(psapi.getModuleInformation)>(library, "GetModuleInformation");
      psapi.loaded = true;
    }
  }
  return psapi;
}

const ToolHelpFunctions& ToolHelp() {
  std::lock_guard<std::recursive_mutex> lock(BindingMutex());
  if (!toolHelpResolved) {
    toolHelp = ToolHelpFunctions{};
    HMODULE kernel = CurrentLoader().GetModuleHandleA("kernel32.dll");
    auto create = Find<decltype(toolHelp.CreateToolhelp32Snapshot)>(kernel, "CreateToolhelp32Snapshot");
    // Without a snapshot there is nothing for the other functions to walk, so they stay null
    // together, even if the system exports some of them.
    if (create != nullptr) {
      toolHelp.CreateToolhelp32Snapshot = create;
      toolHelp.Process32First = Find<decltype(toolHelp.Process32First)>(kernel, "Process32First");
      toolHelp.Process32Next = Find<decltype(toolHelp.Process32Next)>(kernel, "Process32Next");
      toolHelp.Module32First = Find<decltype(toolHelp.Module32First)>(kernel, "Module32First");
      toolHelp.Module32Next = Find<decltype(toolHelp.Module32Next)>(kernel, "Module32Next");
      toolHelp.Thread32First = Find<decltype(toolHelp.Thread32First)>(kernel, "Thread32First");
      toolHelp.Thread32Next = Find<decltype(toolHelp.Thread32Next)>(kernel, "Thread32Next");
      toolHelp.Heap32ListFirst = Find<decltype(toolHelp.Heap32ListFirst)>(kernel, "Heap32ListFirst");
      toolHelp.Heap32ListNext = Find<decltype(toolHelp.Heap32ListNext)>(kernel, "Heap32ListNext");
      toolHelp.Heap32First = Find<decltype(toolHelp.Heap32First)>(kernel, "Heap32First");
      toolHelp.Heap32Next = Find<decltype(toolHelp.Heap32Next)>(kernel, "Heap32Next");
    }
    // Set on both paths: a system without ToolHelp is asked once, unlike a failed PSAPI load,
    // which is tried again.
    toolHelpResolved = true;
  }
  return toolHelp;
}

}  // namespace

// Changing a member here does not touch the bindings already remembered. ForgetBindings has to
// follow for PSAPI, ToolHelp, the file calls and GetGuiResources; the look-ups that remember
// nothing see the change at their next call.
Loader& SystemLoader() { return CurrentLoader(); }

// The lock covers the reset alone, while the wrappers read their function pointers after Files,
// Psapi or ToolHelp has released it. Call this while no other thread is using the bindings.
void ForgetBindings() {
  std::lock_guard<std::recursive_mutex> lock(BindingMutex());
  psapi = PsapiBinding{};
  getGuiResources = nullptr;
  files = FileBinding{};
  toolHelpResolved = false;
  toolHelp = ToolHelpFunctions{};
}

void UseRealSystemLoader() {
  // The loader goes back first. In the other order, a call arriving between the two steps would
  // fill a binding from the replaced loader, and it would stay remembered.
  CurrentLoader() = RealLoader();
  ForgetBindings();
}

// GetModuleHandleA adds no reference to the module, so neither this nor the look-ups like it have
// anything to release.
ZwQuerySystemInformationProc FindZwQuerySystemInformation() {
  HMODULE ntdll = CurrentLoader().GetModuleHandleA("ntdll.dll");
  return Find<ZwQuerySystemInformationProc>(ntdll, "ZwQuerySystemInformation");
}

NtQueryInformationProcessProc FindNtQueryInformationProcess() {
  HMODULE ntdll = CurrentLoader().GetModuleHandleA("ntdll.dll");
  return Find<NtQueryInformationProcessProc>(ntdll, "NtQueryInformationProcess");
}

NtSuspendOrResumeProcessProc FindNtSuspendProcess() {
  return Find<NtSuspendOrResumeProcessProc>(CurrentLoader().GetModuleHandleA("ntdll.dll"), "NtSuspendProcess");
}

NtSuspendOrResumeProcessProc FindNtResumeProcess() {
  return Find<NtSuspendOrResumeProcessProc>(CurrentLoader().GetModuleHandleA("ntdll.dll"), "NtResumeProcess");
}

NtQueryObjectProc FindNtQueryObject() {
  return Find<NtQueryObjectProc>(CurrentLoader().GetModuleHandleA("ntdll.dll"), "NtQueryObject");
}

// The presence of the export is the whole answer. It is not called, so a plain FARPROC is enough.
bool WholeHandleTableMayCrashTheSystem() {
  return Find<FARPROC>(CurrentLoader().GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// The returned pointer is good only as long as library keeps the module loaded, so the caller must
// let library outlive its use.
MiniDumpWriteDumpProc LoadMiniDumpWriteDump(ModuleReference& library) {
  HMODULE loaded = CurrentLoader().LoadLibraryA("dbghelp.dll");
  if (reinterpret_cast<ULONG_PTR>(loaded) < 32) return nullptr;
  // Handed over before the look-up, so the module has an owner even when the export is missing and
  // null is returned. A failed load has returned above and leaves library as it was.
  library.Reset(loaded);
  return Find<MiniDumpWriteDumpProc>(loaded, "MiniDumpWriteDump");
}

NtQueryInformationFileProc FindNtQueryInformationFile() {
  return Find<NtQueryInformationFileProc>(CurrentLoader().GetModuleHandleA("ntdll.dll"), "NtQueryInformationFile");
}

// Shares the type of FindNtQueryInformationFile because both calls take the same parameters; the
// information classes they accept are different sets.
NtQueryInformationFileProc FindNtQueryVolumeInformationFile() {
  return Find<NtQueryInformationFileProc>(CurrentLoader().GetModuleHandleA("ntdll.dll"),
                                          "NtQueryVolumeInformationFile");
}

// Where the function is missing, FALSE comes back and neither mask is written, so the result has
// to be checked before the masks are read.
BOOL GetProcessAffinityMask(HANDLE process, PDWORD_PTR processMask, PDWORD_PTR systemMask) {
  HMODULE kernel = CurrentLoader().GetModuleHandleA("kernel32.dll");
  return CallIfBound(Find<BOOL(WINAPI*)(HANDLE, PDWORD_PTR, PDWORD_PTR)>(kernel, "GetProcessAffinityMask"), FALSE,
                     process, processMask, systemMask);
}

BOOL SetProcessAffinityMask(HANDLE process, DWORD_PTR mask) {
  HMODULE kernel = CurrentLoader().GetModuleHandleA("kernel32.dll");
  return CallIfBound(Find<BOOL(WINAPI*)(HANDLE, DWORD_PTR)>(kernel, "SetProcessAffinityMask"), FALSE, process, mask);
}

// 0 stands for a missing function as well as a failed call. In the first case nothing here sets
// the last error, so GetLastError would then tell of some earlier call.
DWORD QueryDosDeviceW(LPCWSTR device, LPWSTR target, DWORD length) {
  HMODULE kernel = CurrentLoader().GetModuleHandleA("kernel32.dll");
  return CallIfBound(Find<DWORD(WINAPI*)(LPCWSTR, LPWSTR, DWORD)>(kernel, "QueryDosDeviceW"), static_cast<DWORD>(0),
                     device, target, length);
}

DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD length) {
  HMODULE kernel = CurrentLoader().GetModuleHandleA("kernel32.dll");
  return CallIfBound(Find<DWORD(WINAPI*)(LPCWSTR, LPWSTR, DWORD)>(kernel, "GetLongPathNameW"), static_cast<DWORD>(0),
                     shortPath, longPath, length);
}

// The module itself can be missing here: kernelbase.dll came with Windows 7.
CompareObjectHandlesProc FindCompareObjectHandles() {
  HMODULE kernelBase = CurrentLoader().GetModuleHandleA("kernelbase.dll");
  return kernelBase != nullptr ? Find<CompareObjectHandlesProc>(kernelBase, "CompareObjectHandles") : nullptr;
}

// Looks in shell32.dll only if it is already mapped and does not load it, so null can also mean
// that the process has not loaded shell32 yet.
SHGetFolderPathWProc FindSHGetFolderPathW() {
  return Find<SHGetFolderPathWProc>(CurrentLoader().GetModuleHandleA("shell32.dll"), "SHGetFolderPathW");
}

// Builds the table anew and returns it by value, so a later change of the loader does not reach a
// copy a caller holds. Each member is looked up by itself and has to be tested by itself. Closing
// a ServiceHandle comes through here too, and so does all nine look-ups for the one it uses.
ServiceManagerFunctions ServiceManager() {
  HMODULE advapi = CurrentLoader().GetModuleHandleA("advapi32.dll");
  ServiceManagerFunctions calls{};
  calls.OpenSCManagerW = Find<decltype(calls.OpenSCManagerW)>(advapi, "OpenSCManagerW");
  calls.EnumServicesStatusExW = Find<decltype(calls.EnumServicesStatusExW)>(advapi, "EnumServicesStatusExW");
  calls.CloseServiceHandle = Find<decltype(calls.CloseServiceHandle)>(advapi, "CloseServiceHandle");
  calls.OpenServiceW = Find<decltype(calls.OpenServiceW)>(advapi, "OpenServiceW");
  calls.QueryServiceStatusEx = Find<decltype(calls.QueryServiceStatusEx)>(advapi, "QueryServiceStatusEx");
  calls.QueryServiceConfigW = Find<decltype(calls.QueryServiceConfigW)>(advapi, "QueryServiceConfigW");
  calls.ControlService = Find<decltype(calls.ControlService)>(advapi, "ControlService");
  calls.StartServiceW = Find<decltype(calls.StartServiceW)>(advapi, "StartServiceW");
  calls.GetServiceKeyNameW = Find<decltype(calls.GetServiceKeyNameW)>(advapi, "GetServiceKeyNameW");
  return calls;
}

OpenThreadProc FindOpenThread() {
  return Find<OpenThreadProc>(CurrentLoader().GetModuleHandleA("kernel32.dll"), "OpenThread");
}

NtQueryInformationThreadProc FindNtQueryInformationThread() {
  HMODULE ntdll = CurrentLoader().GetModuleHandleA("ntdll.dll");
  return Find<NtQueryInformationThreadProc>(ntdll, "NtQueryInformationThread");
}

NtWow64QueryInformationProcess64Proc FindNtWow64QueryInformationProcess64() {
  HMODULE ntdll = CurrentLoader().GetModuleHandleA("ntdll.dll");
  return Find<NtWow64QueryInformationProcess64Proc>(ntdll, "NtWow64QueryInformationProcess64");
}

NtWow64ReadVirtualMemory64Proc FindNtWow64ReadVirtualMemory64() {
  HMODULE ntdll = CurrentLoader().GetModuleHandleA("ntdll.dll");
  return Find<NtWow64ReadVirtualMemory64Proc>(ntdll, "NtWow64ReadVirtualMemory64");
}

ReadProcessMemoryProc FindReadProcessMemory() {
  return Find<ReadProcessMemoryProc>(CurrentLoader().GetModuleHandleA("kernel32.dll"), "ReadProcessMemory");
}

// FALSE tells that there is no answer, not that the process is a 64-bit one. Where the function is
// missing, wow64 is left unwritten, so a caller should set it beforehand.
BOOL IsWow64Process(HANDLE process, PBOOL wow64) {
  HMODULE kernel = CurrentLoader().GetModuleHandleA("kernel32.dll");
  return CallIfBound(Find<BOOL(WINAPI*)(HANDLE, PBOOL)>(kernel, "IsWow64Process"), FALSE, process, wow64);
}

DWORD ProcessIdOf(HANDLE process) {
  HMODULE kernel = CurrentLoader().GetModuleHandleA("kernel32.dll");
  auto getProcessId = Find<DWORD(WINAPI*)(HANDLE)>(kernel, "GetProcessId");
  // Where GetProcessId exists its answer is final: a 0 from it is returned and the query below is
  // not tried.
  if (getProcessId != nullptr) return getProcessId(process);
  NtQueryInformationProcessProc query = FindNtQueryInformationProcess();
  if (query == nullptr) return 0;
  ProcessBasicInformation basic{};
  ULONG returned = 0;
  // An NTSTATUS below zero is a warning or an error, so the structure is used only after success
  // or an informational status.
  if (query(process, ProcessBasicInformationClass, &basic, sizeof(basic), &returned) < 0) return 0;
  return static_cast<DWORD>(basic.UniqueProcessId);
}

namespace {

// Reads the frequency at each call, which is cheap because it stays fixed while the system runs.
LONGLONG PerformanceCounterNow() {
  LARGE_INTEGER frequency{}, counter{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  // Keeps the divisions below from dividing by zero; frequency starts at zero and stays so if the
  // query fails.
  if (frequency.QuadPart <= 0) return 0;
  // Whole seconds and the rest apart, so that the product cannot overflow.
  LONGLONG seconds = counter.QuadPart / frequency.QuadPart;
  // With a frequency of 3000000 and a counter of 7500000, seconds is 2 and rest is 1500000, which
  // gives 20000000 + 5000000 = 25000000 units, or 2.5 seconds. rest stays below the frequency, so
  // its product remains small however long the system has run.
  LONGLONG rest = counter.QuadPart % frequency.QuadPart;
  return seconds * 10000000 + rest * 10000000 / frequency.QuadPart;
}

}  // namespace

// Returned by reference so that it can be assigned. SteadyNow reads it at each call and so follows
// a replacement at once.
ClockProc& SteadyClock() {
  static ClockProc clock = &PerformanceCounterNow;
  return clock;
}

LONGLONG SteadyNow() { return SteadyClock()(); }

namespace {
// Sleep cannot be stored in a PauseProc directly on 32-bit x86, where its WINAPI calling
// convention differs from the default one; this function bridges the two.
void SleepFor(DWORD milliseconds) { Sleep(milliseconds); }
}  // namespace

PauseProc& Pauser() {
  static PauseProc pause = &SleepFor;
  return pause;
}

void Pause(DWORD milliseconds) { Pauser()(milliseconds); }

BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD arrayLength, LPDWORD neededLength) {
  return CallIfBound(Psapi().enumProcessModules, FALSE, process, modules, arrayLength, neededLength);
}

// The choice depends on whether the Ex call exists, not on how it fares: when it is there and
// fails, its FALSE is returned and EnumProcessModules is not tried.
BOOL EnumAllProcessModules(HANDLE process, HMODULE* modules, DWORD arrayLength, LPDWORD neededLength) {
  const PsapiBinding& binding = Psapi();
  if (binding.enumProcessModulesEx != nullptr) {
    return binding.enumProcessModulesEx(process, modules, arrayLength, neededLength, ListModulesAll);
  }
  return CallIfBound(binding.enumProcessModules, FALSE, process, modules, arrayLength, neededLength);
}

DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR buffer, DWORD bufferLength) {
  return CallIfBound(Psapi().getModuleFileNameExA, static_cast<DWORD>(0), process, module, buffer,
                     bufferLength);
}

DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR buffer, DWORD bufferLength) {
  return CallIfBound(Psapi().getModuleFileNameExW, static_cast<DWORD>(0), process, module, buffer,
                     bufferLength);
}

BOOL GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO information,
                          DWORD informationLength) {
  return CallIfBound(Psapi().getModuleInformation, FALSE, process, module, information,
                     informationLength);
}

GetGuiResourcesProc FindGetGuiResources() {
  // user32.dll may be mapped later than the first call, so a miss is not remembered; a hit is kept
  // until ForgetBindings.
  if (getGuiResources == nullptr) {
    getGuiResources = Find<GetGuiResourcesProc>(CurrentLoader().GetModuleHandleA("user32.dll"),
                                                "GetGuiResources");
  }
  return getGuiResources;
}

// status goes through unchanged, so the caller has to set its dwLength first, as the system call
// demands.
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) {
  HMODULE kernel = CurrentLoader().GetModuleHandleA("kernel32.dll");
  return CallIfBound(Find<decltype(&::GlobalMemoryStatusEx)>(kernel, "GlobalMemoryStatusEx"), FALSE,
                     status);
}

// length works both ways: the buffer's capacity in characters on entry, the length of the path
// without its NUL after success. It has to be set again before a buffer is reused.
BOOL QueryFullProcessImageNameA(HANDLE process, DWORD flags, LPSTR path, PDWORD length) {
  HMODULE kernel = CurrentLoader().GetModuleHandleA("kernel32.dll");
  return CallIfBound(
      Find<BOOL(WINAPI*)(HANDLE, DWORD, LPSTR, PDWORD)>(kernel, "QueryFullProcessImageNameA"), FALSE,
      process, flags, path, length);
}

BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR path, PDWORD length) {
  HMODULE kernel = CurrentLoader().GetModuleHandleA("kernel32.dll");
  return CallIfBound(
      Find<BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD)>(kernel, "QueryFullProcessImageNameW"), FALSE,
      process, flags, path, length);
}

namespace {

// ASCII is settled without a system call: 'q' (0x71) less 0x20 is 'Q' (0x51), and the other units
// below 0x80 have no upper case. The rest go to user32 one at a time, so a text keeps its length
// and units can be compared position by position.
WCHAR UpperCaseUnit(WCHAR unit) {
  if (unit >= L'a' && unit <= L'z') return static_cast<WCHAR>(unit - (L'a' - L'A'));
  if (unit < 0x80) return unit;
  // The system's simple mapping of the one unit: no pair, no ignorable characters.
  CharUpperBuffW(&unit, 1);
  return unit;
}

// The first unlike unit decides by its numeric value. If there is none, the shorter text comes
// first: "ab" against "abc" agrees over the 2 common units and gives CSTR_LESS_THAN. Both lengths
// have to be real counts here; TextLength resolves -1 beforehand.
int CompareUnitsOrdinally(const WCHAR* first, int firstLength, const WCHAR* second, int secondLength,
                          bool ignoreCase) {
  int common = firstLength < secondLength ? firstLength : secondLength;
  for (int at = 0; at < common; ++at) {
    WCHAR a = ignoreCase ? UpperCaseUnit(first[at]) : first[at];
    WCHAR b = ignoreCase ? UpperCaseUnit(second[at]) : second[at];
    if (a != b) return a < b ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  if (firstLength == secondLength) return CSTR_EQUAL;
  return firstLength < secondLength ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}

// A length of zero or more is taken as given, even if the text holds a NUL earlier. A negative one
// requires a terminated text, since the count runs until it meets the NUL.
int TextLength(const WCHAR* text, int length) {
  if (length >= 0) return length;
  int counted = 0;
  while (text[counted] != L'\0') ++counted;
  return counted;
}

}  // namespace

int CompareStringOrdinal(const WCHAR* first, int firstLength, const WCHAR* second, int secondLength,
                         BOOL ignoreCase) {
  // Checked before the look-up, so a null text gives 0 whether the system's function or the
  // replacement would have done the work.
  if (first == nullptr || second == nullptr) return 0;
  HMODULE kernel = CurrentLoader().GetModuleHandleA("kernel32.dll");
  auto compare = Find<int(WINAPI*)(const WCHAR*, int, const WCHAR*, int, BOOL)>(kernel, "CompareStringOrdinal");
  if (compare != nullptr) return compare(first, firstLength, second, secondLength, ignoreCase);
  return CompareUnitsOrdinally(first, TextLength(first, firstLength), second, TextLength(second, secondLength),
                               ignoreCase != FALSE);
}

bool SameNameIgnoringCase(std::wstring_view first, std::wstring_view second) {
  // Case is ignored unit by unit, so names of other lengths always differ.
  if (first.size() != second.size()) return false;
  // The data pointer of an empty view may be null, and CompareStringOrdinal answers 0 for that,
  // which would make two empty names differ.
  if (first.empty()) return true;
  // The lengths are passed because a view need not end in a NUL. The result has to be compared
  // with CSTR_EQUAL: an unequal pair gives a nonzero value as well, so it cannot serve as a truth
  // value.
  return CompareStringOrdinal(first.data(), static_cast<int>(first.size()), second.data(),
                              static_cast<int>(second.size()), TRUE) == CSTR_EQUAL;
}

IsHungAppWindowProc FindIsHungAppWindow() {
  return Find<IsHungAppWindowProc>(CurrentLoader().GetModuleHandleA("user32.dll"), "IsHungAppWindow");
}

InternalGetWindowTextProc FindInternalGetWindowText() {
  return Find<InternalGetWindowTextProc>(CurrentLoader().GetModuleHandleA("user32.dll"), "InternalGetWindowText");
}

// Hands out the pointer where the wrapper IsWow64Process hides it, so a caller can tell a system
// without the function from a call that failed.
IsWow64ProcessProc FindIsWow64Process() {
  return Find<IsWow64ProcessProc>(CurrentLoader().GetModuleHandleA("kernel32.dll"), "IsWow64Process");
}

GetSystemWow64DirectoryWProc FindGetSystemWow64DirectoryW() {
  return Find<GetSystemWow64DirectoryWProc>(CurrentLoader().GetModuleHandleA("kernel32.dll"),
                                            "GetSystemWow64DirectoryW");
}

// Where the function is missing, FALSE comes back with written untouched, so the count means
// nothing unless the call succeeded.
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped) {
  return CallIfBound(Files().writeFile, FALSE, file, data, length, written, overlapped);
}

BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags) {
  return CallIfBound(Files().moveFileExW, FALSE, existingName, newName, flags);
}

// There are two failure values to test for: null when ToolHelp is missing, and
// INVALID_HANDLE_VALUE when the system's own call fails.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
  return CallIfBound(ToolHelp().CreateToolhelp32Snapshot, static_cast<HANDLE>(nullptr), flags,
                     processId);
}
// The caller sets the entry's dwSize first, as with the other First calls of this family. FALSE
// means a missing function, a failure or an empty list alike.
BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry) {
  return CallIfBound(ToolHelp().Process32First, FALSE, snapshot, entry);
}
BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry) {
  return CallIfBound(ToolHelp().Process32Next, FALSE, snapshot, entry);
}
BOOL Module32First(HANDLE snapshot, LPMODULEENTRY32 entry) {
  return CallIfBound(ToolHelp().Module32First, FALSE, snapshot, entry);
}
BOOL Module32Next(HANDLE snapshot, LPMODULEENTRY32 entry) {
  return CallIfBound(ToolHelp().Module32Next, FALSE, snapshot, entry);
}
// A thread snapshot takes in the threads of the whole system whatever PID it was made with, so a
// caller after one process has to compare the owner's PID in each entry.
BOOL Thread32First(HANDLE snapshot, LPTHREADENTRY32 entry) {
  return CallIfBound(ToolHelp().Thread32First, FALSE, snapshot, entry);
}
BOOL Thread32Next(HANDLE snapshot, LPTHREADENTRY32 entry) {
  return CallIfBound(ToolHelp().Thread32Next, FALSE, snapshot, entry);
}
BOOL Heap32ListFirst(HANDLE snapshot, LPHEAPLIST32 list) {
  return CallIfBound(ToolHelp().Heap32ListFirst, FALSE, snapshot, list);
}
BOOL Heap32ListNext(HANDLE snapshot, LPHEAPLIST32 list) {
  return CallIfBound(ToolHelp().Heap32ListNext, FALSE, snapshot, list);
}
// Takes the PID and the heap's identifier, as found in a HEAPLIST32, in place of a snapshot
// handle.
BOOL Heap32First(LPHEAPENTRY32 entry, DWORD processId, ULONG_PTR heapId) {
  return CallIfBound(ToolHelp().Heap32First, FALSE, entry, processId, heapId);
}
// The position of the walk is kept in entry itself, so the structure filled by Heap32First has to
// be passed on unchanged.
BOOL Heap32Next(LPHEAPENTRY32 entry) {
  return CallIfBound(ToolHelp().Heap32Next, FALSE, entry);
}

}  // namespace platform
