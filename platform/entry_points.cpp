#include "platform/entry_points.h"

namespace platform {
namespace {

Loader RealLoader() {
  return Loader{&::GetModuleHandleA, &::GetProcAddress, &::LoadLibraryA};
}

Loader& CurrentLoader() {
  static Loader loader = RealLoader();
  return loader;
}

template <typename Proc>
Proc Find(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(CurrentLoader().GetProcAddress(module, name)));
}

struct PsapiBinding {
  bool loaded = false;
  decltype(&::EnumProcessModules) enumProcessModules = nullptr;
  decltype(&::GetModuleFileNameExA) getModuleFileNameExA = nullptr;
  decltype(&::GetModuleInformation) getModuleInformation = nullptr;
};
PsapiBinding psapi;

GetGuiResourcesProc getGuiResources = nullptr;

bool toolHelpResolved = false;
ToolHelpFunctions toolHelp{};

const PsapiBinding& Psapi() {
  if (!psapi.loaded) {
    HMODULE library = CurrentLoader().LoadLibraryA("PSAPI.dll");
    // A result below 32 is a failure; nothing is remembered, so the next call loads again.
    if (reinterpret_cast<ULONG_PTR>(library) >= 32) {
      psapi.loaded = true;
      psapi.enumProcessModules = Find<decltype(psapi.enumProcessModules)>(library, "EnumProcessModules");
      psapi.getModuleFileNameExA = Find<decltype(psapi.getModuleFileNameExA)>(library, "GetModuleFileNameExA");
      psapi.getModuleInformation = Find<decltype(psapi.getModuleInformation)>(library, "GetModuleInformation");
    }
  }
  return psapi;
}

const ToolHelpFunctions& ToolHelp() {
  if (!toolHelpResolved) {
    toolHelpResolved = true;
    toolHelp = ToolHelpFunctions{};
    HMODULE kernel = CurrentLoader().GetModuleHandleA("kernel32.dll");
    auto create = Find<decltype(toolHelp.CreateToolhelp32Snapshot)>(kernel, "CreateToolhelp32Snapshot");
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
  }
  return toolHelp;
}

}  // namespace

Loader& SystemLoader() { return CurrentLoader(); }

void ForgetBindings() {
  psapi = PsapiBinding{};
  getGuiResources = nullptr;
  toolHelpResolved = false;
  toolHelp = ToolHelpFunctions{};
}

void UseRealSystemLoader() {
  CurrentLoader() = RealLoader();
  ForgetBindings();
}

ZwQuerySystemInformationProc FindZwQuerySystemInformation() {
  HMODULE ntdll = CurrentLoader().GetModuleHandleA("ntdll.dll");
  return Find<ZwQuerySystemInformationProc>(ntdll, "ZwQuerySystemInformation");
}

BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD arrayLength, LPDWORD neededLength) {
  auto proc = Psapi().enumProcessModules;
  return proc != nullptr ? proc(process, modules, arrayLength, neededLength) : FALSE;
}

DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR buffer, DWORD bufferLength) {
  auto proc = Psapi().getModuleFileNameExA;
  return proc != nullptr ? proc(process, module, buffer, bufferLength) : 0;
}

BOOL GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO information,
                          DWORD informationLength) {
  auto proc = Psapi().getModuleInformation;
  return proc != nullptr ? proc(process, module, information, informationLength) : FALSE;
}

GetGuiResourcesProc FindGetGuiResources() {
  if (getGuiResources == nullptr) {
    getGuiResources = Find<GetGuiResourcesProc>(CurrentLoader().GetModuleHandleA("user32.dll"),
                                                "GetGuiResources");
  }
  return getGuiResources;
}

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
  auto proc = ToolHelp().CreateToolhelp32Snapshot;
  return proc != nullptr ? proc(flags, processId) : nullptr;
}
BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry) {
  auto proc = ToolHelp().Process32First;
  return proc != nullptr ? proc(snapshot, entry) : FALSE;
}
BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry) {
  auto proc = ToolHelp().Process32Next;
  return proc != nullptr ? proc(snapshot, entry) : FALSE;
}
BOOL Module32First(HANDLE snapshot, LPMODULEENTRY32 entry) {
  auto proc = ToolHelp().Module32First;
  return proc != nullptr ? proc(snapshot, entry) : FALSE;
}
BOOL Module32Next(HANDLE snapshot, LPMODULEENTRY32 entry) {
  auto proc = ToolHelp().Module32Next;
  return proc != nullptr ? proc(snapshot, entry) : FALSE;
}
BOOL Thread32First(HANDLE snapshot, LPTHREADENTRY32 entry) {
  auto proc = ToolHelp().Thread32First;
  return proc != nullptr ? proc(snapshot, entry) : FALSE;
}
BOOL Thread32Next(HANDLE snapshot, LPTHREADENTRY32 entry) {
  auto proc = ToolHelp().Thread32Next;
  return proc != nullptr ? proc(snapshot, entry) : FALSE;
}
BOOL Heap32ListFirst(HANDLE snapshot, LPHEAPLIST32 list) {
  auto proc = ToolHelp().Heap32ListFirst;
  return proc != nullptr ? proc(snapshot, list) : FALSE;
}
BOOL Heap32ListNext(HANDLE snapshot, LPHEAPLIST32 list) {
  auto proc = ToolHelp().Heap32ListNext;
  return proc != nullptr ? proc(snapshot, list) : FALSE;
}
BOOL Heap32First(LPHEAPENTRY32 entry, DWORD processId, ULONG_PTR heapId) {
  auto proc = ToolHelp().Heap32First;
  return proc != nullptr ? proc(entry, processId, heapId) : FALSE;
}
BOOL Heap32Next(LPHEAPENTRY32 entry) {
  auto proc = ToolHelp().Heap32Next;
  return proc != nullptr ? proc(entry) : FALSE;
}

}  // namespace platform
