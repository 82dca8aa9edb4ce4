// One walk of a process's loader list, and the process-status library's walk
// where the list cannot be read. Each read of another process's memory is a
// call into the system's server (60-100 us under Wine): each entry and each
// name is read at most once, a page at a time, and the library's per-module
// calls, which each walk the list again from its head, run only where the
// list cannot be read.
#include "backend/nt/module_walk.h"

#include <cstring>
#include <cwchar>

#include "platform/entry_points.h"
#include "platform/loader_list_layout.h"
#include "platform/process_control.h"
#include "platform/wow64_folders.h"

namespace nt {
namespace {

// A module's full name is a UNICODE_STRING: at most 32767 characters.
constexpr DWORD LongestModuleName = 32767;

// Reads another process's memory at its own addresses, through the platform
// layer, a page at a time: a read that lies in one of the last pages read is
// served from it. The loader keeps entries and their names side by side, so
// several of them come with one call into the system.
class ProcessMemory {
 public:
  ProcessMemory(HANDLE process, platform::ReadProcessMemoryProc read) : process_(process), read_(read) {}

  bool Read(uint64_t address, void* buffer, size_t length) {
    if (address == 0 || length == 0 || address > UINTPTR_MAX - length) return false;
    const uint64_t page = address & ~uint64_t{PageSize - 1};
    // What spans pages is read by itself.
    if (((address + length - 1) & ~uint64_t{PageSize - 1}) != page) return ReadExactly(address, buffer, length);
    for (const Page& kept : pages_) {
      if (kept.read && kept.address == page) {
        std::memcpy(buffer, kept.bytes + (address - page), length);
        return true;
      }
    }
    Page& next = pages_[nextPage_];
    nextPage_ = (nextPage_ + 1) % KeptPages;
    next.read = ReadExactly(page, next.bytes, PageSize);
    next.address = page;
    // A page that cannot be read whole may still hold what is asked for.
    if (!next.read) return ReadExactly(address, buffer, length);
    std::memcpy(buffer, next.bytes + (address - page), length);
    return true;
  }

 private:
  static constexpr size_t PageSize = 0x1000;  // the system's page on x86 and x64
  static constexpr size_t KeptPages = 4;
  struct Page {
    uint64_t address = 0;
    bool read = false;
    BYTE bytes[PageSize];
  };

  bool ReadExactly(uint64_t address, void* buffer, size_t length) const {
    SIZE_T read = 0;
    return read_(process_, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)), buffer, length, &read) !=
               FALSE &&
           read == length;
  }

  HANDLE process_;
  platform::ReadProcessMemoryProc read_;
  std::vector<Page> pages_ = std::vector<Page>(KeptPages);
  size_t nextPage_ = 0;
};

// A module's full name in one read; empty when its lengths are not a name's or it cannot be read.
template <typename Text>
std::wstring ReadName(ProcessMemory& memory, const Text& name) {
  if (name.length == 0 || name.length % sizeof(WCHAR) != 0 || name.length > name.maximumLength) {
    return std::wstring();
  }
  std::wstring text(name.length / sizeof(WCHAR), L'\0');
  if (!memory.Read(name.buffer, text.data(), name.length)) return std::wstring();
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

// Appends the modules of the loader list that the environment block at
// environmentBlock points to, in the layout of its width. False, with
// nothing appended, when the list cannot be reached (no loader data yet, the
// memory refused, a first entry that cannot be read); a walk stopped by step
// still counts as read.
template <typename Layout>
bool WalkLoaderList(ProcessMemory& memory, uint64_t environmentBlock, size_t limit, const ModuleStep& step,
                    std::vector<LoadedModule>& modules) {
  using EnvironmentBlock = typename Layout::EnvironmentBlock;
  using LoaderData = typename Layout::LoaderData;
  decltype(EnvironmentBlock::loaderData) loaderData = 0;
  if (environmentBlock == 0 ||
      !memory.Read(environmentBlock + offsetof(EnvironmentBlock, loaderData), &loaderData, sizeof(loaderData)) ||
      loaderData == 0) {
    return false;
  }
  const uint64_t head = uint64_t{loaderData} + offsetof(LoaderData, loadOrder);
  typename Layout::ListLinks links{};
  if (!memory.Read(head, &links, sizeof(links))) return false;
  // Each entry must name the one it was reached from as its previous one.
  // A list that points back into itself fails that at the first entry it
  // reaches again, and so does one that changed since the last entry was
  // read; the walk ends there with the entries read whole.
  uint64_t previous = head;
  uint64_t at = links.next;
  const size_t first = modules.size();
  while (at != head && modules.size() < limit) {
    if (step && !step(modules.size(), 0)) return true;
    typename Layout::ModuleEntry entry{};
    // The load-order links open the entry: the entry lies at their address.
    if (!memory.Read(at, &entry, sizeof(entry)) || entry.loadOrder.previous != previous) {
      // A list whose first entry cannot be read is not read at all.
      return modules.size() != first;
    }
    modules.push_back(LoadedModule{entry.base, entry.sizeOfImage, entry.entryPoint, ReadName(memory, entry.fullName)});
    previous = at;
    at = entry.loadOrder.next;
  }
  return true;
}

// The process's own list, and a 32-bit process's list under WOW64 after it;
// false when neither can be read.
bool ReadLoaderLists(HANDLE process, size_t limit, const ModuleStep& step, std::vector<LoadedModule>& modules) {
  // The module's own pointers cannot reach a 64-bit process's memory.
  if (!platform::ReadsWow64LoaderList && platform::IsSixtyFourBitProcessSeenFromWow64(process)) return false;
  platform::NtQueryInformationProcessProc query = platform::FindNtQueryInformationProcess();
  platform::ReadProcessMemoryProc read = platform::FindReadProcessMemory();
  if (query == nullptr || read == nullptr) return false;
  platform::ProcessBasicInformation basic{};
  if (query(process, platform::ProcessBasicInformationClass, &basic, sizeof(basic), nullptr) < 0) return false;
  ProcessMemory memory(process, read);
  bool listed = WalkLoaderList<platform::NativeLoader>(memory, basic.PebBaseAddress, limit, step, modules);
  if (platform::ReadsWow64LoaderList) {
    // The system gives the WOW64 block's address; Wine 8 answers only that
    // there is one (the value 1), and keeps it in the page after the native one.
    ULONG_PTR wow64 = 0;
    if (query(process, platform::ProcessWow64InformationClass, &wow64, sizeof(wow64), nullptr) >= 0 && wow64 != 0) {
      uint64_t block = wow64 != 1 ? wow64 : basic.PebBaseAddress + platform::Wow64BlockAfterNativeBlock;
      listed = WalkLoaderList<platform::ThirtyTwoBitLoader>(memory, block, limit, step, modules) || listed;
    }
  }
  return listed;
}

// The library's walk: the module handles, then each one's name and figures.
ModuleList ReadWithProcessStatus(HANDLE process, size_t limit, const ModuleStep& step) {
  ModuleList list;
  std::vector<HMODULE> handles(256);
  DWORD needed = 0;
  auto listHandles = [&] {
    return platform::EnumAllProcessModules(process, handles.data(), static_cast<DWORD>(handles.size() * sizeof(HMODULE)),
                                           &needed) != FALSE;
  };
  bool listed = listHandles();
  if (listed && needed > handles.size() * sizeof(HMODULE) && handles.size() < limit) {
    handles.resize(needed / sizeof(HMODULE) + 16);
    listed = listHandles();
  }
  if (!listed) return list;
  list.source = ModuleSource::ProcessStatus;
  size_t count = needed / sizeof(HMODULE);
  if (count > handles.size()) count = handles.size();
  if (count > limit) count = limit;
  std::wstring name(LongestModuleName + 1, L'\0');
  for (size_t index = 0; index < count; ++index) {
    if (step && !step(index, count)) break;
    LoadedModule module;
    DWORD length = platform::GetModuleFileNameExW(process, handles[index], name.data(), LongestModuleName + 1);
    MODULEINFO information{};
    if (length != 0 && length <= LongestModuleName &&
        platform::GetModuleInformation(process, handles[index], &information, sizeof(information))) {
      module.base = reinterpret_cast<uintptr_t>(information.lpBaseOfDll);
      module.sizeOfImage = information.SizeOfImage;
      module.entryPoint = reinterpret_cast<uintptr_t>(information.EntryPoint);
      module.fullName.assign(name.data(), length);
    }
    list.modules.push_back(std::move(module));
  }
  return list;
}

// A 32-bit process under WOW64 names its 32-bit system files in the system
// folder or in the 32-bit one, as its loader found them (in the folder of
// the program that it runs, first): each gets the name the process sees.
// Its 32-bit modules lie below 4 GB, its 64-bit ones (the layer's own) above.
void NameAsThirtyTwoBitProgramSees(HANDLE process, std::vector<LoadedModule>& modules) {
  BOOL underWow64 = FALSE;
  if (!platform::IsWow64Process(process, &underWow64) || !underWow64) return;
  const platform::Wow64Folders& folders = platform::Wow64Folders::OfThisSystem();
  for (LoadedModule& module : modules) {
    if (module.base > 0xFFFFFFFFull) continue;
    module.ofThirtyTwoBitProgram = true;
    if (!module.fullName.empty()) module.fullName = folders.AsNamedBy32BitProgram(module.fullName);
  }
}

}  // namespace

ModuleList ReadModules(HANDLE process, size_t limit, const ModuleStep& step) {
  ModuleList list;
  if (process == nullptr || limit == 0) return list;
  if (ReadLoaderLists(process, limit, step, list.modules)) {
    list.source = ModuleSource::LoaderList;
  } else {
    list = ReadWithProcessStatus(process, limit, step);
  }
  NameAsThirtyTwoBitProgramSees(process, list.modules);
  return list;
}

}  // namespace nt
