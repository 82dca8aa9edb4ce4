// The module's start-up state, in one place that every subsystem can read.
#include "platform/module_state.h"

#include <string>

HINSTANCE ModuleInstance = nullptr;
bool IsNtPlatform = false;
HIMAGELIST WindowImageList = nullptr;
SetLayeredWindowAttributesFn SetLayeredWindowAttributesProc = nullptr;

platform::ModuleReference ReferenceThisModule() {
  static const char anchor = 0;
  MEMORY_BASIC_INFORMATION memory{};
  if (VirtualQuery(&anchor, &memory, sizeof(memory)) == 0 || memory.AllocationBase == nullptr) {
    return platform::ModuleReference();
  }
  auto module = static_cast<HMODULE>(memory.AllocationBase);
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return platform::ModuleReference();
  path.resize(length);
  platform::ModuleReference reference(LoadLibraryW(path.c_str()));
  if (reference.Get() != module) return platform::ModuleReference();
  return reference;
}
