// Benchmarks: prints the cost of a whole listing beside the bare walk of the
// same process list, for fake lists and for the real processes.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "backend/nt/system_process_list.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "plugin/content_fields.h"
#include "host_interface/host_interface.h"
#include "listed_files/process_file_name.h"
#include "plugin/program_icons.h"
#include "listed_files/back_end_choice.h"
#include "support/fake_process_list.h"
#include "bench/bench_timing.h"

void RunHeapSectionBenchmark();
void RunCopyBenchmark();
void RunHoldsBenchmark();
void RunServicesBenchmark();
void RunDropBenchmark(int count);
void RunOpenFilesBenchmark();
int RunOpenFilesChild(const char* folder);
int RunQuietChild();
extern const char OpenFilesChildMode[];
extern const char QuietChildMode[];
constexpr int DroppedFilesBenchmarked = 5000;
int RunHoldsChild(const char* folder);
extern const char HoldsChildMode[];

namespace {

volatile DWORD Sink;

// One whole listing through the exports, as the host runs it.
void WholeListing() {
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  HANDLE listing = FsFindFirst(path, &record);
  if (listing != INVALID_HANDLE_VALUE) {
    while (FsFindNext(listing, &record)) Sink = Sink + record.nFileSizeLow;
  }
  FsFindClose(listing);
}

// The same through the Unicode exports: no conversion, the kernel's names copied.
void WholeListingW() {
  WIN32_FIND_DATAW record;
  WCHAR path[] = L"\\";
  HANDLE listing = FsFindFirstW(path, &record);
  if (listing != INVALID_HANDLE_VALUE) {
    while (FsFindNextW(listing, &record)) Sink = Sink + record.nFileSizeLow;
  }
  FsFindClose(listing);
}

// Reads each record of a filled block the way the listing reads them, with no names built.
void BareWalk(const BYTE* block) {
  const BYTE* cursor = block;
  for (;;) {
    auto record = reinterpret_cast<const nt::SystemProcessInformation*>(cursor);
    Sink = Sink + record->UniqueProcessId + record->WorkingSetSize + record->CreateTime.LowPart;
    if (record->NextEntryOffset == 0) break;
    cursor += record->NextEntryOffset;
  }
}

// The walk with each name converted and written, as the listing must at least do.
void WalkBuildingNames(const BYTE* block) {
  const BYTE* cursor = block;
  char fileName[MAX_PATH];
  char imageName[512];
  std::string longName;
  for (;;) {
    auto record = reinterpret_cast<const nt::SystemProcessInformation*>(cursor);
    size_t length = nt::ImageNameInto(*record, imageName, sizeof(imageName), longName);
    Sink = Sink + WriteProcessFileName(fileName, std::string_view(imageName, length), record->UniqueProcessId);
    if (record->NextEntryOffset == 0) break;
    cursor += record->NextEntryOffset;
  }
}

void FakeListBenchmark() {
  std::printf("Listing over fake kernel lists (nanoseconds per process)\n");
  for (int count : {100, 1000, 10000}) {
    test_support::FakeKernelScope fake;
    std::vector<std::wstring> names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) names.push_back(L"process" + std::to_wstring(i) + L".exe");
    for (int i = 0; i < count; ++i) {
      fake.Kernel().processes.push_back(test_support::FakeProcess{static_cast<DWORD>(4 * i + 8), names[i].c_str(), 4096u * i});
    }
    std::unique_ptr<BYTE[]> block(new BYTE[fake.Kernel().NeededLength()]);
    test_support::WriteFakeList(fake.Kernel(), block.get());
    int runs = 2000000 / count;
    double listing = BestTimePerRun(runs, WholeListing) / count * 1e9;
    double walk = BestTimePerRun(runs, [&] { BareWalk(block.get()); }) / count * 1e9;
    double namesBuilt = BestTimePerRun(runs, [&] { WalkBuildingNames(block.get()); }) / count * 1e9;
    double fill = BestTimePerRun(runs, [&] { test_support::WriteFakeList(fake.Kernel(), block.get()); }) / count * 1e9;
    std::printf("  %5d processes: whole listing %6.1f ns, bare walk %5.1f ns, walk building the names %6.1f ns,"
                " fake kernel's fill %5.1f ns\n", count, listing, walk, namesBuilt, fill);
    std::printf("  %5d processes: listing/bare walk ratio %.1f\n", count, listing / walk);
    double unicodeListing = BestTimePerRun(runs, WholeListingW) / count * 1e9;
    std::printf("  %5d processes: whole Unicode listing %6.1f ns (ANSI/Unicode ratio %.2f)\n", count,
                unicodeListing, listing / unicodeListing);
    std::printf("  %5d processes: listing/(walk building the names + fake fill) ratio %.2f\n", count,
                listing / (namesBuilt + fill));
  }
}

// The content fields over a 1,000-process fake listing: one value request,
// then every field of every file, beside the listing that they come from.
// Figures only: the fake listing has no kernel call to weigh them against.
void ContentFieldsBenchmark() {
  constexpr int Count = 1000;
  std::printf("Content fields of %s over a %d-process fake listing\n", RAVLET_MODULE_FILE, Count);
  test_support::FakeKernelScope fake;
  std::vector<std::wstring> names;
  names.reserve(Count);
  for (int i = 0; i < Count; ++i) names.push_back(L"process" + std::to_wstring(i) + L".exe");
  for (int i = 0; i < Count; ++i) {
    test_support::FakeProcess process{static_cast<DWORD>(4 * i + 0x10000), names[i].c_str(), 4096u * i,
                                      1000 + i, 4};
    process.userTime = 1000000LL * i;
    process.threads = 1 + i % 9;
    process.pagefileUsage = 8192u * i;
    fake.Kernel().processes.push_back(process);
  }
  FsContentPluginUnloading();
  WholeListing();
  WholeListing();  // a previous listing, so that CPU has a value
  std::vector<std::string> remoteNames;
  std::vector<std::wstring> remoteNamesW;
  for (int i = 0; i < Count; ++i) {
    remoteNames.push_back("\\" + ProcessFileName("process" + std::to_string(i) + ".exe", 4 * i + 0x10000));
    remoteNamesW.push_back(L"\\" + names[i] + L"." + std::wstring(remoteNames.back().end() - 8, remoteNames.back().end()));
  }
  alignas(8) BYTE value[1024];
  int fieldCount = 0;
  {
    char name[64], units[64];
    while (FsContentGetSupportedField(fieldCount, name, units, sizeof(name)) != FieldNoMoreFields) ++fieldCount;
  }
  auto allFields = [&] {
    for (std::string& name : remoteNames) {
      for (int field = 0; field < fieldCount; ++field) {
        Sink = Sink + FsContentGetValue(name.data(), field, 0, value, sizeof(value), 0);
      }
    }
  };
  double start = Seconds();
  allFields();
  double firstPass = Seconds() - start;
  std::string& middle = remoteNames[Count / 2];
  std::wstring& middleW = remoteNamesW[Count / 2];
  double oneValue = BestTimePerRun(200000, [&] {
    Sink = Sink + FsContentGetValue(middle.data(), 4, 1, value, sizeof(value), 0);
  });
  double oneValueW = BestTimePerRun(200000, [&] {
    Sink = Sink + FsContentGetValueW(middleW.data(), 4, 1, value, sizeof(value), 0);
  });
  double oneText = BestTimePerRun(200000, [&] {
    Sink = Sink + FsContentGetValue(middle.data(), 13, 0, value, sizeof(value), 0);
  });
  // Two files in turn: each request looks its name up in the table.
  std::string& other = remoteNames[Count / 3];
  double newFile = BestTimePerRun(100000, [&] {
    Sink = Sink + FsContentGetValue(middle.data(), 4, 1, value, sizeof(value), 0);
    Sink = Sink + FsContentGetValue(other.data(), 4, 1, value, sizeof(value), 0);
  }) / 2;
  // Interleaved rounds, so that both see the same load of the machine.
  double listing = 1e30, all = 1e30;
  for (int round = 0; round < 5; ++round) {
    listing = std::min(listing, BestTimePerRun(10, WholeListing));
    all = std::min(all, BestTimePerRun(3, allFields));
  }
  std::printf("  the listing itself: %.1f us (%.1f ns per process)\n", listing * 1e6, listing / Count * 1e9);
  std::printf("  one value request: %.1f ns (the same through the UTF-16 export %.1f ns; a kept text %.1f ns)\n",
              oneValue * 1e9, oneValueW * 1e9, oneText * 1e9);
  std::printf("  a request for another file than the last one: %.1f ns\n", newFile * 1e9);
  std::printf("  all %d fields of all %d files: %.1f us; the first time, texts fetched: %.1f us\n", fieldCount,
              Count, all * 1e6, firstPass * 1e6);
  std::printf("  all fields/listing ratio %.2f\n", all / listing);
  FsContentPluginUnloading();
}

void RealListBenchmark() {
  platform::UseRealSystemLoader();
  auto query = platform::FindZwQuerySystemInformation();
  if (query == nullptr) {
    std::printf("Real processes: no ZwQuerySystemInformation on this system\n");
    return;
  }
  ULONG length = 1 << 20;
  std::unique_ptr<BYTE[]> block(new BYTE[length]);
  auto bareCall = [&] {
    if (query(nt::SystemProcessInformationClass, block.get(), length, nullptr) >= 0) BareWalk(block.get());
  };
  int processes = 0;
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  HANDLE listing = FsFindFirst(path, &record);
  if (listing != INVALID_HANDLE_VALUE) {
    do ++processes;
    while (FsFindNext(listing, &record));
  }
  FsFindClose(listing);
  // Interleaved rounds, so both see the same state of the system.
  double whole = 1e30, bare = 1e30;
  for (int round = 0; round < 5; ++round) {
    double w = BestTimePerRun(200, WholeListing);
    double b = BestTimePerRun(200, bareCall);
    if (w < whole) whole = w;
    if (b < bare) bare = b;
  }
  std::printf("Real processes (%d listed)\n", processes);
  std::printf("  whole listing %.1f us, one bare ZwQuerySystemInformation call with its walk %.1f us\n",
              whole * 1e6, bare * 1e6);
  std::printf("  real listing/bare call ratio %.3f (goal: at most 1.1)\n", whole / bare);
}

}  // namespace

// ---- The listing over about 150 real child processes: the kernel calls one
// listing costs, and the whole listing against one bare right-sized call. ----
namespace child_process_listing {

// The bench started as one of the children: it only waits to be ended, and
// ends by itself should the bench die before it.
constexpr char ChildMode[] = "child";
constexpr DWORD ChildLifetimeMilliseconds = 600000;
constexpr int ChildCount = 150;

platform::ZwQuerySystemInformationProc RealQuery = nullptr;
int KernelCalls = 0;

// The real entry point behind a counter, handed out through the platform layer.
LONG WINAPI CountingQuery(ULONG informationClass, PVOID buffer, ULONG bufferLength, PULONG returnLength) {
  ++KernelCalls;
  return RealQuery(informationClass, buffer, bufferLength, returnLength);
}

FARPROC WINAPI CountingGetProcAddress(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 && std::strcmp(name, "ZwQuerySystemInformation") == 0) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&CountingQuery));
  }
  return ::GetProcAddress(module, name);
}

// The children, in a job that ends them all when it is closed.
struct Children {
  platform::KernelHandle job;
  std::vector<platform::ProcessHandle> processes;

  ~Children() {
    for (platform::ProcessHandle& process : processes) TerminateProcess(process.Get(), 0);
    for (platform::ProcessHandle& process : processes) WaitForSingleObject(process.Get(), 5000);
  }
};

void StartChildren(Children& children, int count) {
  children.job.Reset(CreateJobObjectA(nullptr, nullptr));
  if (children.job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(children.job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  }
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string commandLine = "\"" + std::string(path) + "\" " + ChildMode;
  for (int i = 0; i < count; ++i) {
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION information{};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    // Detached: no console, so no console host process beside each child.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | DETACHED_PROCESS,
                        nullptr, nullptr, &startup, &information)) {
      continue;
    }
    platform::KernelHandle thread(information.hThread);
    children.processes.emplace_back(information.hProcess);
    if (children.job) AssignProcessToJobObject(children.job.Get(), information.hProcess);
    ResumeThread(thread.Get());
  }
}

// The length the kernel reports for the list now; 0 when it reports none.
ULONG NeededLength() {
  ULONG needed = 0;
  BYTE small[64];
  RealQuery(nt::SystemProcessInformationClass, small, sizeof(small), &needed);
  return needed;
}

// The processes in a list that the given PID started.
int ChildrenInList(const BYTE* block, DWORD parent) {
  int count = 0;
  const BYTE* cursor = block;
  for (;;) {
    auto record = reinterpret_cast<const nt::SystemProcessInformation*>(cursor);
    if (static_cast<DWORD>(record->InheritedFromUniqueProcessId) == parent) ++count;
    if (record->NextEntryOffset == 0) break;
    cursor += record->NextEntryOffset;
  }
  return count;
}

// Waits until every child is in the kernel's list, at most a minute.
int WaitForChildrenListed(int expected) {
  int listed = 0;
  for (double start = Seconds(); Seconds() - start < 60;) {
    ULONG length = NeededLength() + 65536;
    std::unique_ptr<BYTE[]> block(new BYTE[length]);
    if (RealQuery(nt::SystemProcessInformationClass, block.get(), length, nullptr) >= 0) {
      listed = ChildrenInList(block.get(), GetCurrentProcessId());
      if (listed >= expected) break;
    }
    Sleep(100);
  }
  return listed;
}

// The module forgets the list's length: a take that fails starts the next afresh.
void ForgetTheListLength() {
  test_support::FakeKernelScope fake;
  fake.Kernel().failureStatus = static_cast<LONG>(0xC0000022);
  nt::TakeSystemProcessSnapshot();
}

// The names of one whole listing, in both kinds of characters, as the host gets them.
void ListNames(std::vector<std::string>& names, std::vector<std::wstring>& wideNames) {
  names.clear();
  wideNames.clear();
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  HANDLE listing = FsFindFirst(path, &record);
  if (listing != INVALID_HANDLE_VALUE) {
    do names.push_back(std::string("\\") + record.cFileName);
    while (FsFindNext(listing, &record));
  }
  FsFindClose(listing);
  WIN32_FIND_DATAW wideRecord;
  WCHAR widePath[] = L"\\";
  listing = FsFindFirstW(widePath, &wideRecord);
  if (listing != INVALID_HANDLE_VALUE) {
    do wideNames.push_back(std::wstring(L"\\") + wideRecord.cFileName);
    while (FsFindNextW(listing, &wideRecord));
  }
  FsFindClose(listing);
}

// The default view's columns (field, unit): Status, Description, PID, CPU, Memory, Private.
constexpr int DefaultView[][2] = {{14, 0}, {10, 0}, {0, 0}, {2, 0}, {4, 2}, {5, 2}};

// Every default-view column of every name, once; the answers that are not "no such file".
template <typename Char>
int AskDefaultView(std::vector<std::basic_string<Char>>& names) {
  alignas(8) BYTE value[1024];
  int answered = 0;
  for (std::basic_string<Char>& name : names) {
    for (const int(&column)[2] : DefaultView) {
      int result;
      if constexpr (sizeof(Char) == 1) {
        result = FsContentGetValue(name.data(), column[0], column[1], value, sizeof(value), 0);
      } else {
        result = FsContentGetValueW(name.data(), column[0], column[1], value, sizeof(value), 0);
      }
      if (result != FieldFileError) ++answered;
    }
  }
  return answered;
}

// Opening the directory with the default view: the first request of every
// column after a listing with nothing kept, and a refresh (a new listing and
// every column again) with the texts kept; both against one bare call.
template <typename Char>
void DefaultViewOf(const char* what, double bare) {
  std::vector<std::string> names;
  std::vector<std::wstring> wideNames;
  double first = 1e30, firstOfAll = 0, refresh = 1e30;
  int answered = 0;
  constexpr int Rounds = 5;
  for (int round = 0; round < Rounds; ++round) {
    FsContentPluginUnloading();  // nothing kept: the first opening
    ListNames(names, wideNames);
    double start = Seconds();
    if constexpr (sizeof(Char) == 1) {
      answered = AskDefaultView(names);
    } else {
      answered = AskDefaultView(wideNames);
    }
    double once = Seconds() - start;
    if (round == 0) firstOfAll = once;
    first = std::min(first, once);
    for (int again = 0; again < 3; ++again) {
      ListNames(names, wideNames);
      start = Seconds();
      if constexpr (sizeof(Char) == 1) {
        AskDefaultView(names);
      } else {
        AskDefaultView(wideNames);
      }
      refresh = std::min(refresh, Seconds() - start);
    }
  }
  size_t files = sizeof(Char) == 1 ? names.size() : wideNames.size();
  std::printf("  default view through the %s export, %zu files, %d of %zu values answered:\n", what, files,
              answered, files * std::size(DefaultView));
  std::printf("    first request of every column %.1f us (the very first round %.1f us), a refresh with the"
              " texts kept %.1f us\n", first * 1e6, firstOfAll * 1e6, refresh * 1e6);
  std::printf("    first request/bare call ratio %.2f (goal: at most 6), refresh/bare call ratio %.3f"
              " (goal: at most 0.4 under Wine, where Status asks each process's threads)\n",
              first / bare, refresh / bare);
  // Where the time goes: one column at a time over all files, first with
  // nothing kept, then at a refresh.
  const char* titles[] = {"Status", "Description", "PID", "CPU", "Memory", "Private"};
  double firstByColumn[std::size(DefaultView)] = {}, refreshByColumn[std::size(DefaultView)] = {};
  alignas(8) BYTE value[1024];
  auto askColumn = [&](size_t column) {
    double start = Seconds();
    if constexpr (sizeof(Char) == 1) {
      for (std::string& name : names) {
        FsContentGetValue(name.data(), DefaultView[column][0], DefaultView[column][1], value, sizeof(value), 0);
      }
    } else {
      for (std::wstring& name : wideNames) {
        FsContentGetValueW(name.data(), DefaultView[column][0], DefaultView[column][1], value, sizeof(value), 0);
      }
    }
    return Seconds() - start;
  };
  for (size_t column = 0; column < std::size(DefaultView); ++column) firstByColumn[column] = 1e30;
  for (size_t column = 0; column < std::size(DefaultView); ++column) refreshByColumn[column] = 1e30;
  for (int round = 0; round < 3; ++round) {
    FsContentPluginUnloading();
    ListNames(names, wideNames);
    for (size_t column = 0; column < std::size(DefaultView); ++column) {
      firstByColumn[column] = std::min(firstByColumn[column], askColumn(column));
    }
    ListNames(names, wideNames);
    for (size_t column = 0; column < std::size(DefaultView); ++column) {
      refreshByColumn[column] = std::min(refreshByColumn[column], askColumn(column));
    }
  }
  std::printf("    by column, first/refresh (us):");
  for (size_t column = 0; column < std::size(DefaultView); ++column) {
    std::printf(" %s %.0f/%.0f", titles[column], firstByColumn[column] * 1e6, refreshByColumn[column] * 1e6);
  }
  std::printf("\n");
}

// Every listed file's icon, asked as the host asks it: the name in a buffer
// of MAX_PATH characters, into which the module writes the icon's key.
template <typename Char>
void AskEveryIcon(const std::vector<std::basic_string<Char>>& names) {
  Char buffer[MAX_PATH];
  for (const std::basic_string<Char>& name : names) {
    size_t length = name.copy(buffer, MAX_PATH - 1);
    buffer[length] = 0;
    HICON icon = nullptr;
    if constexpr (sizeof(Char) == 1) {
      Sink = Sink + FsExtractCustomIcon(buffer, 2, &icon);
    } else {
      Sink = Sink + FsExtractCustomIconW(buffer, 2, &icon);
    }
  }
}

// The icons of a first view (nothing kept: every file after a listing) and
// of a reread (a new listing, the icons kept), against one bare call.
template <typename Char>
void IconsOf(const char* what, double bare) {
  std::vector<std::string> names;
  std::vector<std::wstring> wideNames;
  double first = 1e30, reread = 1e30;
  for (int round = 0; round < 3; ++round) {
    FsContentPluginUnloading();
    ForgetProgramIcons();
    ListNames(names, wideNames);
    double start = Seconds();
    if constexpr (sizeof(Char) == 1) {
      AskEveryIcon(names);
    } else {
      AskEveryIcon(wideNames);
    }
    first = std::min(first, Seconds() - start);
    for (int again = 0; again < 3; ++again) {
      ListNames(names, wideNames);
      start = Seconds();
      if constexpr (sizeof(Char) == 1) {
        AskEveryIcon(names);
      } else {
        AskEveryIcon(wideNames);
      }
      reread = std::min(reread, Seconds() - start);
    }
  }
  size_t files = sizeof(Char) == 1 ? names.size() : wideNames.size();
  std::printf("  icons through the %s export, %zu files: first view %.1f us, a reread %.1f us\n", what, files,
              first * 1e6, reread * 1e6);
  std::printf("    first view/bare call ratio %.2f, reread/bare call ratio %.3f (goal: at most 0.2)\n",
              first / bare, reread / bare);
}

// Entering the folder: a listing with nothing kept, which waits for its
// second kernel list so that the CPU column has a share; then a reread.
void EnteringTheFolder(double bare) {
  double entering = 1e30, reread = 1e30;
  for (int round = 0; round < 5; ++round) {
    FsContentPluginUnloading();
    double start = Seconds();
    WholeListing();
    entering = std::min(entering, Seconds() - start);
    start = Seconds();
    WholeListing();
    reread = std::min(reread, Seconds() - start);
  }
  std::printf("  entering the folder (the first listing, with its CPU sample a tenth of a second later) %.1f ms,"
              " a reread %.1f us, one bare right-sized call %.1f us\n", entering * 1e3, reread * 1e6, bare * 1e6);
  std::printf("    entering/bare call ratio %.0f, entering - reread %.1f ms (goal: at most about 150 ms)\n",
              entering / bare, (entering - reread) * 1e3);
}

template <typename BareCall>
void DefaultViewColumns(double bare, int runs, BareCall& bareCall) {
  // The bare call again, now that the listings above have warmed the system as well.
  for (int round = 0; round < 3; ++round) bare = std::min(bare, BestTimePerRun(runs, bareCall));
  std::printf("  bare right-sized call %.1f us\n", bare * 1e6);
  EnteringTheFolder(bare);
  DefaultViewOf<char>("ANSI", bare);
  DefaultViewOf<WCHAR>("UTF-16", bare);
  IconsOf<WCHAR>("UTF-16", bare);
  IconsOf<char>("ANSI", bare);
  FsContentPluginUnloading();
}

// Kernel calls of one whole listing through the exports.
int CallsOfOneListing() {
  platform::SystemLoader().GetProcAddress = &CountingGetProcAddress;
  platform::ForgetBindings();
  KernelCalls = 0;
  WholeListing();
  platform::UseRealSystemLoader();
  return KernelCalls;
}

void Run() {
  platform::UseRealSystemLoader();
  RealQuery = platform::FindZwQuerySystemInformation();
  if (RealQuery == nullptr) {
    std::printf("Child processes: no ZwQuerySystemInformation on this system\n");
    return;
  }
  Children children;
  double startTime = Seconds();
  StartChildren(children, ChildCount);
  int listed = WaitForChildrenListed(static_cast<int>(children.processes.size()));
  std::printf("Listing with %d child processes (%d started and listed in %.1f s)\n", ChildCount, listed,
              Seconds() - startTime);
  ULONG needed = NeededLength();
  if (needed == 0) {
    std::printf("  the kernel reports no needed length\n");
    return;
  }
  int total = 0;
  {
    std::unique_ptr<BYTE[]> block(new BYTE[needed + 65536]);
    if (RealQuery(nt::SystemProcessInformationClass, block.get(), needed + 65536, nullptr) >= 0) {
      for (const BYTE* cursor = block.get();; ++total) {
        auto record = reinterpret_cast<const nt::SystemProcessInformation*>(cursor);
        if (record->NextEntryOffset == 0) break;
        cursor += record->NextEntryOffset;
      }
      ++total;
    }
  }
  // The calls that doubling from 32 KiB took for this list.
  int doublingCalls = 1;
  for (ULONGLONG length = nt::FirstBufferLength; length < needed; length *= 2) ++doublingCalls;

  ForgetTheListLength();
  int firstCalls = CallsOfOneListing();
  int laterCalls = 0;
  constexpr int Listings = 20;
  for (int i = 0; i < Listings; ++i) laterCalls += CallsOfOneListing();
  std::printf("  %d processes in the list, %lu bytes needed\n", total, static_cast<unsigned long>(needed));
  std::printf("  kernel calls per listing: %d for the first list, %.2f once the size is known"
              " (doubling from 32 KiB: %d)\n", firstCalls, static_cast<double>(laterCalls) / Listings,
              doublingCalls);

  // The bare call: a buffer of the list's need and a page, had once beforehand.
  ULONG bareLength = needed + 4096;
  std::unique_ptr<BYTE[]> bareBlock(new BYTE[bareLength]);
  int bareFailures = 0;
  auto bareCall = [&] {
    if (RealQuery(nt::SystemProcessInformationClass, bareBlock.get(), bareLength, nullptr) >= 0) {
      BareWalk(bareBlock.get());
    } else {
      ++bareFailures;
    }
  };
  // What the listing paid before: doubling from 32 KiB, each block fresh.
  auto doublingCall = [&] {
    for (ULONG length = nt::FirstBufferLength;; length *= 2) {
      std::unique_ptr<BYTE[]> block(new BYTE[length]);
      LONG status = RealQuery(nt::SystemProcessInformationClass, block.get(), length, nullptr);
      if (status != nt::StatusInfoLengthMismatch) {
        if (status >= 0) BareWalk(block.get());
        break;
      }
    }
  };
  // About 20 ms a round, whatever one call costs.
  double once = BestTimePerRun(1, bareCall);
  int runs = std::max(1, std::min(200, static_cast<int>(0.02 / once)));
  double whole = 1e30, bare = 1e30, doubling = 1e30;
  // Interleaved rounds, so that all three see the same state of the system.
  for (int round = 0; round < 5; ++round) {
    whole = std::min(whole, BestTimePerRun(runs, WholeListing));
    bare = std::min(bare, BestTimePerRun(runs, bareCall));
    doubling = std::min(doubling, BestTimePerRun(runs, doublingCall));
  }
  std::printf("  whole listing %.1f us, one bare right-sized call with its walk %.1f us"
              " (doubling from 32 KiB %.1f us)%s\n", whole * 1e6, bare * 1e6, doubling * 1e6,
              bareFailures != 0 ? "; the bare buffer was too small at times" : "");
  std::printf("  listing/bare call ratio %.3f (goal: at most 1.1; doubling from 32 KiB/bare call %.2f)\n",
              whole / bare, doubling / bare);
  DefaultViewColumns(bare, runs, bareCall);
}

}  // namespace child_process_listing

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == child_process_listing::ChildMode) {
    Sleep(child_process_listing::ChildLifetimeMilliseconds);
    return 0;
  }
  if (argc > 2 && std::string(argv[1]) == HoldsChildMode) return RunHoldsChild(argv[2]);
  if (argc > 2 && std::string(argv[1]) == OpenFilesChildMode) return RunOpenFilesChild(argv[2]);
  if (argc > 1 && std::string(argv[1]) == QuietChildMode) return RunQuietChild();
  IsNtPlatform = true;
  // "holds": only the typed holds over children that hold files.
  // "open-files": only the report's open files.
  if (argc > 1 && std::string(argv[1]) == "open-files") {
    RunOpenFilesBenchmark();
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "holds") {
    RunHoldsBenchmark();
    return 0;
  }
  // "drop [COUNT]": only a drop of COUNT files (5,000) against holds on their folder.
  if (argc > 1 && std::string(argv[1]) == "drop") {
    RunDropBenchmark(argc > 2 ? std::max(5, std::atoi(argv[2])) : DroppedFilesBenchmarked);
    return 0;
  }
  // "content-fields": only the content fields' figures.
  if (argc > 1 && std::string(argv[1]) == "content-fields") {
    ContentFieldsBenchmark();
    return 0;
  }
  // "services": only the listing with the Services field against the listing alone.
  if (argc > 1 && std::string(argv[1]) == "services") {
    RunServicesBenchmark();
    return 0;
  }
  // "copy": only the copy of a report against the bare module walk.
  if (argc > 1 && std::string(argv[1]) == "copy") {
    RunCopyBenchmark();
    return 0;
  }
  FakeListBenchmark();
  ContentFieldsBenchmark();
  RealListBenchmark();
  RunServicesBenchmark();
  child_process_listing::Run();
  RunCopyBenchmark();
  RunHeapSectionBenchmark();
  RunHoldsBenchmark();
  RunDropBenchmark(DroppedFilesBenchmarked);
  RunOpenFilesBenchmark();
  return 0;
}
