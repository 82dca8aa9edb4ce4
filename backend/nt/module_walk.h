// The modules of a process, read in one walk of its loader list: its basic
// information gives its environment block, that its loader data, and the
// load-order list chains the modules, each entry read once and its full name
// once. Where the list cannot be read, the process-status library lists them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nt {

// One module, as the module table shows it.
struct LoadedModule {
  uint64_t base = 0;
  uint32_t sizeOfImage = 0;
  uint64_t entryPoint = 0;
  std::wstring fullName;  // empty when the module could not be read: its row stays empty
  // A module of a 32-bit program on 64-bit Windows, named as the program
  // sees it: its 32-bit system files in the system folder
  // (platform/wow64_folders.h), whichever spelling its loader chose.
  bool ofThirtyTwoBitProgram = false;
};

enum class ModuleSource {
  None,           // neither could list the modules
  LoaderList,     // the process's own loader list
  ProcessStatus,  // the process-status library, where the list could not be read
};

struct ModuleList {
  std::vector<LoadedModule> modules;  // in load order, the executable first
  ModuleSource source = ModuleSource::None;
  bool Listed() const { return source != ModuleSource::None; }
};

// The most entries a walk reads: a list longer than any process has is damage.
constexpr size_t LongestModuleList = 16384;

// Told before each module is read: its index, and how many there are (0 while
// the walk cannot know). False stops the walk, which keeps what it read.
using ModuleStep = std::function<bool(size_t index, size_t count)>;

// The modules of a process opened with PROCESS_QUERY_INFORMATION and
// PROCESS_VM_READ, at most limit of them. A 32-bit process seen from the
// 64-bit module gets its 64-bit modules, then its 32-bit ones (the list of
// its WOW64 environment block), as the library lists all of them; a 64-bit
// process seen from the 32-bit module cannot be read. A list that changes
// while it is read (a module unloaded meanwhile), or that points back into
// itself, ends at the last entry read whole. The modules of a 32-bit process
// on 64-bit Windows are named as it sees them, for every reader alike.
ModuleList ReadModules(HANDLE process, size_t limit = LongestModuleList, const ModuleStep& step = nullptr);

}  // namespace nt
