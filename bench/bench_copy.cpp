// The copy of a real process's report through FsGetFile beside one walk of
// the same process's loader list, and where the copy's time goes beyond that
// walk; the process-status library's walk, which the report made before,
// beside them.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backend/nt/debug_privilege_and_control.h"
#include "backend/nt/module_walk.h"
#include "backend/nt/system_process_list.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "platform/loader_list_layout.h"
#include "host_interface/host_interface.h"
#include "listed_files/process_file_name.h"
#include "listed_files/back_end_choice.h"
#include "report/version_strings.h"
#include "bench/bench_timing.h"

namespace {

volatile DWORD CopySink;

// Five rounds: the copy's own runs are slow.
template <typename Work>
double BestOf(int runs, Work work) {
  return BestTimePerRun(runs, work, 5);
}

// The time of one call.
template <typename Work>
double TimeOf(Work work) {
  double start = Seconds();
  work();
  return Seconds() - start;
}

// One walk of the process's loader list, each entry and its name read once,
// with the open of the process: what any reader of its modules must do.
void LoaderListWalk(DWORD pid) {
  platform::ProcessHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process) return;
  CopySink = CopySink + static_cast<DWORD>(nt::ReadModules(process.Get(), 1024).modules.size());
}

// One walk of the loader list with two calls into the system per module: its
// entry read by itself, then its name; the measure the walk was first held to.
template <typename Layout>
size_t WalkEntryByEntry(HANDLE process, uint64_t environmentBlock) {
  auto read = [&](uint64_t address, void* buffer, size_t length) {
    SIZE_T done = 0;
    return address != 0 &&
           ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)), buffer, length,
                             &done) &&
           done == length;
  };
  decltype(Layout::EnvironmentBlock::loaderData) loaderData = 0;
  if (!read(environmentBlock + offsetof(typename Layout::EnvironmentBlock, loaderData), &loaderData,
            sizeof(loaderData))) {
    return 0;
  }
  const uint64_t head = uint64_t{loaderData} + offsetof(typename Layout::LoaderData, loadOrder);
  typename Layout::ListLinks links{};
  if (loaderData == 0 || !read(head, &links, sizeof(links))) return 0;
  size_t count = 0;
  std::vector<WCHAR> name(32768);
  for (uint64_t at = links.next; at != head && count < 1024; ++count) {
    typename Layout::ModuleEntry entry{};
    if (!read(at, &entry, sizeof(entry))) break;
    read(entry.fullName.buffer, name.data(), entry.fullName.length);
    at = entry.loadOrder.next;
  }
  return count;
}

void EntryByEntryWalk(DWORD pid) {
  platform::ProcessHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  platform::NtQueryInformationProcessProc query = platform::FindNtQueryInformationProcess();
  if (!process || query == nullptr) return;
  platform::ProcessBasicInformation basic{};
  if (query(process.Get(), platform::ProcessBasicInformationClass, &basic, sizeof(basic), nullptr) < 0) return;
  size_t count = WalkEntryByEntry<platform::NativeLoader>(process.Get(), basic.PebBaseAddress);
  ULONG_PTR wow64 = 0;
  if (platform::ReadsWow64LoaderList &&
      query(process.Get(), platform::ProcessWow64InformationClass, &wow64, sizeof(wow64), nullptr) >= 0 && wow64 != 0) {
    uint64_t block = wow64 != 1 ? wow64 : basic.PebBaseAddress + platform::Wow64BlockAfterNativeBlock;
    count += WalkEntryByEntry<platform::ThirtyTwoBitLoader>(process.Get(), block);
  }
  CopySink = CopySink + static_cast<DWORD>(count);
}

// The reads of another process's memory that one walk makes, counted through
// the platform layer: each is a call into the system.
int ReadsCounted = 0;
BOOL WINAPI CountedReadProcessMemory(HANDLE process, LPCVOID address, LPVOID buffer, SIZE_T length, SIZE_T* read) {
  ++ReadsCounted;
  return ReadProcessMemory(process, address, buffer, length, read);
}
FARPROC WINAPI CountingGetProcAddress(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<uintptr_t>(name)) != 0 && std::strcmp(name, "ReadProcessMemory") == 0) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&CountedReadProcessMemory));
  }
  return GetProcAddress(module, name);
}
int ReadsOfOneWalk(DWORD pid) {
  platform::SystemLoader().GetProcAddress = &CountingGetProcAddress;
  ReadsCounted = 0;
  LoaderListWalk(pid);
  platform::UseRealSystemLoader();
  return ReadsCounted;
}

// The process-status library's walk: the module handles, then each module's
// name and information, each of which walks the list again from its head.
void LibraryModuleWalk(DWORD pid) {
  platform::ProcessHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process) return;
  HMODULE modules[1024];
  DWORD needed = 0;
  if (!platform::EnumAllProcessModules(process.Get(), modules, sizeof(modules), &needed)) return;
  DWORD count = std::min<DWORD>(needed / sizeof(HMODULE), 1024);
  char name[MAX_PATH];
  MODULEINFO information;
  for (DWORD i = 0; i < count; ++i) {
    CopySink = CopySink + platform::GetModuleFileNameExA(process.Get(), modules[i], name, MAX_PATH);
    if (platform::GetModuleInformation(process.Get(), modules[i], &information, sizeof(information))) {
      CopySink = CopySink + information.SizeOfImage;
    }
  }
}

const char* SourceText(nt::ModuleSource source) {
  switch (source) {
    case nt::ModuleSource::LoaderList: return "read from its loader list";
    case nt::ModuleSource::ProcessStatus: return "read by the process-status library";
    case nt::ModuleSource::None: break;
  }
  return "not readable";
}

// The same bytes into a new file beside the target, then put in its place.
void WriteBesideAndReplace(const std::string& path, const std::string& bytes) {
  std::string fresh = path + ".new";
  {
    platform::FileHandle file(CreateFileA(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file) WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  MoveFileExA(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

std::string BenchFolder() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

// The copy of one process's report against one walk of its loader list, in
// the same run, and the parts of the copy; gives the copy/walk ratio.
// A process of many modules takes long per copy: it is copied fewer times.
struct CopyRatios {
  double blocks;    // best block averages
  double oneByOne;  // medians of single calls in turn
  // The same against the walk of two calls per module.
  double entryByEntryBlocks;
  double entryByEntryOneByOne;
};

CopyRatios MeasureCopy(DWORD pid, const std::string& imageName, int runs) {
  char temporary[MAX_PATH];
  GetTempPathA(MAX_PATH, temporary);
  std::string local = std::string(temporary) + "ravlet-bench-copy.txt";
  std::string remote = "\\" + ProcessFileName(imageName, pid);
  int result = FsGetFile(remote.data(), local.data(), FsCopyFlagOverwrite, nullptr);
  nt::ModuleList modules;
  {
    platform::ProcessHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (process) modules = nt::ReadModules(process.Get(), 1024);
  }
  std::string report = nt::BuildProcessReport(pid);

  // The first copy above has kept the executable's version texts: the copies
  // that find them kept are the second and later ones of a program; those
  // that forget them first read them as a first copy does.
  std::string path = nt::GetProcessImagePath(pid);
  auto copyOnce = [&] { CopySink = CopySink + FsGetFile(remote.data(), local.data(), FsCopyFlagOverwrite, nullptr); };
  auto firstCopyOnce = [&] {
    ForgetVersionTexts();
    copyOnce();
  };
  auto walkOnce = [&] { LoaderListWalk(pid); };
  // In blocks, interleaved, so that all see the same state of the system: the
  // best average of a block of calls, as a copy of several files runs.
  auto entryByEntryOnce = [&] { EntryByEntryWalk(pid); };
  double copy = 1e30, firstCopy = 1e30, walk = 1e30, entryByEntry = 1e30, library = 1e30;
  for (int round = 0; round < 3; ++round) {
    copy = std::min(copy, BestOf(runs, copyOnce));
    firstCopy = std::min(firstCopy, BestOf(runs, firstCopyOnce));
    walk = std::min(walk, BestOf(runs, walkOnce));
    entryByEntry = std::min(entryByEntry, BestOf(runs, entryByEntryOnce));
    // The library's walk grows with the square of the modules: once a round.
    library = std::min(library, TimeOf([&] { LibraryModuleWalk(pid); }));
  }
  // One call of each kind in turn, as a single copy among other work runs:
  // the median of each.
  std::vector<double> copies, firstCopies, walks, entryByEntries;
  for (int round = 0; round < 4 * runs; ++round) {
    copies.push_back(TimeOf(copyOnce));
    walks.push_back(TimeOf(walkOnce));
    firstCopies.push_back(TimeOf(firstCopyOnce));
    entryByEntries.push_back(TimeOf(entryByEntryOnce));
  }
  CopyRatios ratios{copy / walk, Median(copies) / Median(walks), copy / entryByEntry,
                    Median(copies) / Median(entryByEntries)};
  // Where the copy's time goes.
  std::wstring fileName = std::wstring(remote.begin() + 1, remote.end());
  double identity = BestOf(50, [&] {
    CopySink = CopySink + static_cast<DWORD>(IdentifyListedProcess(pid, std::wstring_view(fileName)));
  });
  double inMemory = BestOf(runs / 5 + 1, [&] {
    CopySink = CopySink + static_cast<DWORD>(nt::BuildProcessReport(pid).size());
  });
  double versionRead = BestOf(20, [&] {
    ForgetVersionTexts();
    CopySink = CopySink + static_cast<DWORD>(ReadVersionStrings(path).version.size());
  });
  double versionKept = BestOf(20, [&] { CopySink = CopySink + static_cast<DWORD>(ReadVersionStrings(path).version.size()); });
  double beside = BestOf(50, [&] { WriteBesideAndReplace(local, report); });

  std::printf("Copy of a real process's report (%s, %zu modules %s, %u bytes; FsGetFile gave %d)\n",
              remote.c_str() + 1, modules.modules.size(), SourceText(modules.source),
              static_cast<unsigned>(report.size()), result);
  std::printf("  one walk of its loader list reads its memory %d times (an entry and a name a read each\n"
              "  would be %zu)\n",
              ReadsOfOneWalk(pid), 2 + 2 * modules.modules.size());
  std::printf("  FsGetFile %.2f ms, one walk of its loader list (a page at a time, each entry and its name\n"
              "  read at most once) %.2f ms: copy/walk ratio %.2f; a first copy of the program, which\n"
              "  reads its version texts from the file, %.2f ms, ratio %.2f\n",
              copy * 1e3, walk * 1e3, ratios.blocks, firstCopy * 1e3, firstCopy / walk);
  std::printf("  one call of each in turn, medians: FsGetFile %.2f ms, first copy %.2f ms, walk %.2f ms;\n"
              "  copy/walk ratio %.2f, first copy/walk %.2f\n",
              Median(copies) * 1e3, Median(firstCopies) * 1e3, Median(walks) * 1e3, ratios.oneByOne,
              Median(firstCopies) / Median(walks));
  std::printf("  the walk with two calls per module (its entry, then its name) %.2f ms, median %.2f ms:\n"
              "  copy/that walk %.2f, one call in turn %.2f\n",
              entryByEntry * 1e3, Median(entryByEntries) * 1e3, ratios.entryByEntryBlocks,
              ratios.entryByEntryOneByOne);
  std::printf("  the process-status library's walk (EnumProcessModules, then GetModuleFileNameEx and\n"
              "  GetModuleInformation per module) %.2f ms: %.1f times the loader list's walk\n",
              library * 1e3, library / walk);
  std::printf("  of the copy: the report in memory %.2f ms (its own process list and the identity check\n"
              "  in it: %.2f ms), the file written beside the target and put in its place %.2f ms;\n"
              "  the version strings kept for the path %.3f ms (read from the file: %.2f ms)\n",
              inMemory * 1e3, identity * 1e3, beside * 1e3, versionKept * 1e3, versionRead * 1e3);
  DeleteFileA(local.c_str());
  return ratios;
}

// A test program started with arguments, ended when this goes.
class TestChild {
 public:
  TestChild(const std::string& program, const std::string& arguments) {
    std::string commandLine = "\"" + program + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &child)) {
      return;
    }
    process_.Reset(child.hProcess);
    CloseHandle(child.hThread);
    pid_ = child.dwProcessId;
  }
  ~TestChild() {
    if (!process_) return;
    TerminateProcess(process_.Get(), 0);
    WaitForSingleObject(process_.Get(), 5000);
  }
  bool Started() const { return static_cast<bool>(process_); }
  DWORD Pid() const { return pid_; }
  HANDLE Process() const { return process_.Get(); }

  // Waits until it has at least count modules and their number stays.
  void WaitForModules(size_t count) const {
    size_t last = 0;
    for (int attempt = 0; attempt < 600; ++attempt) {
      platform::ProcessHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid_));
      size_t now = process ? nt::ReadModules(process.Get()).modules.size() : 0;
      if (now >= count && now == last) return;
      last = now;
      Sleep(100);
    }
  }

 private:
  platform::KernelHandle process_;
  DWORD pid_ = 0;
};

}  // namespace

// A test program with the few modules of a small tool, this program with
// those of a windowed one, and a child that loaded 150 system libraries, of
// the module's width and, from the 64-bit module, a 32-bit one.
void RunCopyBenchmark() {
  platform::UseRealSystemLoader();
  constexpr size_t ManyModules = 150;
  constexpr double Goal = 2.0;
  auto verdict = [&](double ratio) { return ratio <= Goal ? "met" : "not met"; };
  struct Figure {
    std::string what;
    CopyRatios ratios;
  };
  std::vector<Figure> figures;
  {
    TestChild sleeper(BenchFolder() + "tests\\programs\\sleeper.exe", "");
    if (sleeper.Started()) {
      sleeper.WaitForModules(4);
      figures.push_back({"sleeper.exe (a few modules)", MeasureCopy(sleeper.Pid(), "sleeper.exe", 10)});
    }
  }
  figures.push_back({"bench.exe (a windowed program's modules)", MeasureCopy(GetCurrentProcessId(), "bench.exe", 5)});
  struct Loader {
    const char* what;
    std::string program;
  };
  std::vector<Loader> loaders = {{"module_loader.exe, 150 modules", BenchFolder() + "tests\\programs\\module_loader.exe"}};
  if (sizeof(void*) == 8) {
    loaders.push_back({"module_loader.exe, 150 modules, 32-bit", BenchFolder() + "..\\tests\\programs\\module_loader.exe"});
  }
  for (const Loader& loader : loaders) {
    TestChild child(loader.program, std::to_string(ManyModules));
    if (!child.Started()) {
      std::printf("Copy of a report: the test program %s cannot be started\n", loader.program.c_str());
      continue;
    }
    child.WaitForModules(ManyModules);
    figures.push_back({loader.what, MeasureCopy(child.Pid(), "module_loader.exe", 3)});
  }
  std::printf("Copy/loader-list walk ratios, goal at most %.1f for a child with 150 modules; against the\n"
              "walk a page at a time, then against the walk of two calls per module:\n", Goal);
  for (const Figure& figure : figures) {
    bool goal = figure.what.find("150") != std::string::npos;
    auto judged = [&](double ratio) {
      char text[48];
      std::snprintf(text, sizeof(text), goal ? "%.2f (%s)" : "%.2f", ratio, verdict(ratio));
      return std::string(text);
    };
    std::printf("  %-40s in blocks %s, one call in turn %s;\n  %-40s in blocks %s, one call in turn %s\n",
                figure.what.c_str(), judged(figure.ratios.blocks).c_str(), judged(figure.ratios.oneByOne).c_str(), "",
                judged(figure.ratios.entryByEntryBlocks).c_str(), judged(figure.ratios.entryByEntryOneByOne).c_str());
  }
}
