// The typed "holds" over 150 real children that hold 20 files each, beside
// one right-sized kernel process list taken at the same time, and the cost
// per handle looked at.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "backend/process_layer/file_holders.h"
#include "backend/nt/system_process_list.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "plugin/host_interface.h"
#include "tools/bench_timing.h"

// The mode in which the bench runs as one of the children: "holds-child FOLDER".
extern const char HoldsChildMode[] = "holds-child";

namespace {

// It is also the semaphore's maximum count, so one release from each of the 150 children just
// fits.
constexpr int HolderCount = 150;
constexpr int FilesPerHolder = 20;

// Never reset, so the printed number is the sum over all timed searches, not the questions of one.
int Questions = 0;

// The host's request callback: every question answered no, so nothing ends.
BOOL WINAPI AnswerNo(int /*pluginNumber*/, int type, WCHAR* /*title*/, WCHAR* /*text*/, WCHAR* /*returned*/,
                     int /*maximumLength*/) {
  if (type == RequestMessageYesNo) ++Questions;
  return FALSE;
}

// Owns the children and ends them on any return from the benchmark. All are told to end before the
// first wait, so they exit side by side. The members then go in reverse order: the process handles
// first, the job last.
struct Holders {
  platform::KernelHandle job;
  std::vector<platform::ProcessHandle> processes;
  ~Holders() {
    for (platform::ProcessHandle& process : processes) TerminateProcess(process.Get(), 0);
    for (platform::ProcessHandle& process : processes) WaitForSingleObject(process.Get(), 5000);
  }
};

// Each child opens its 20 files, then releases the shared semaphore once.
void StartHolders(Holders& holders, const std::string& folder) {
  holders.job.Reset(CreateJobObjectA(nullptr, nullptr));
  if (holders.job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // If the bench itself dies, its job handle closes with it and the system ends the children,
    // which would otherwise sleep on for minutes.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(holders.job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  }
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string commandLine = "\"" + std::string(path) + "\" " + HoldsChildMode + " \"" + folder + "\"";
  for (int i = 0; i < HolderCount; ++i) {
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION information{};
    // CreateProcessA takes a writable command line, so each child gets its own terminated copy.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &information)) {
      // A child that cannot start is skipped, so the vector may hold fewer than HolderCount
      // entries; later code must count by its size.
      continue;
    }
    CloseHandle(information.hThread);
    holders.processes.emplace_back(information.hProcess);
    // The child is already running here, but it starts no processes of its own, so none can slip
    // out of the job. Without a job, the destructor alone ends the children.
    if (holders.job) AssignProcessToJobObject(holders.job.Get(), information.hProcess);
  }
}

// Passes a buffer far too small for the list on purpose: the call fails but reports the length it
// needs.
ULONG NeededListLength(platform::ZwQuerySystemInformationProc query) {
  ULONG needed = 0;
  BYTE small[64];
  query(nt::SystemProcessInformationClass, small, sizeof(small), &needed);
  return needed;
}

}  // namespace

// The child: opens FOLDER\PID-k.txt for k = 1..20, says so, and waits to be ended.
int RunHoldsChild(const char* folder) {
  // The handles are never closed: holding them open until the process ends is the child's whole
  // purpose.
  std::vector<HANDLE> files;
  for (int k = 1; k <= FilesPerHolder; ++k) {
    std::string path = std::string(folder) + "\\" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(k) +
                       ".txt";
    files.push_back(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CREATE_ALWAYS, 0, nullptr));
  }
  HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, "ravlet-bench-holders");
  // Released only after all the opens have been tried, so the parent does not start measuring
  // while files are still being opened.
  if (ready != nullptr) ReleaseSemaphore(ready, 1, nullptr);
  Sleep(600000);
  return 0;
}

void RunHoldsBenchmark() {
  platform::UseRealSystemLoader();
  platform::ZwQuerySystemInformationProc query = platform::FindZwQuerySystemInformation();
  if (query == nullptr) {
    std::printf("holds: no ZwQuerySystemInformation on this system\n");
    return;
  }
  char temporary[MAX_PATH];
  GetTempPathA(MAX_PATH, temporary);
  std::string folder = std::string(temporary) + "ravlet-holds-bench-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  // Must exist before the first child starts, because the children only open it by name and do not
  // create it.
  platform::KernelHandle ready(CreateSemaphoreA(nullptr, 0, HolderCount, "ravlet-bench-holders"));
  Holders holders;
  double start = Seconds();
  StartHolders(holders, folder);
  int opened = 0;
  // One wait per started child, each up to 60 seconds. The first timeout ends the loop, so a child
  // that never reports leaves the count short instead of blocking the bench.
  while (opened < static_cast<int>(holders.processes.size()) &&
         WaitForSingleObject(ready.Get(), 60000) == WAIT_OBJECT_0) {
    ++opened;
  }
  std::printf("holds with %d children holding %d files each (%d ready in %.1f s)\n", HolderCount, FilesPerHolder,
              opened, Seconds() - start);
  if (holders.processes.empty()) return;
  DWORD holderPid = GetProcessId(holders.processes.front().Get());
  // Any k from 1 to 20 would do. For PID 4321 the path ends in "\4321-7.txt", as the child builds
  // it.
  std::wstring held = std::wstring(folder.begin(), folder.end()) + L"\\" + std::to_wstring(holderPid) + L"-7.txt";

  // One right-sized kernel list with its walk, the buffer had beforehand.
  ULONG length = NeededListLength(query) + 4096;
  // The extra 4096 bytes leave room for the list to grow between asking for its length and the
  // timed calls.
  std::unique_ptr<BYTE[]> block(new BYTE[length]);
  auto bareList = [&] { query(nt::SystemProcessInformationClass, block.get(), length, nullptr); };

  // The callback has to be registered before the first search, or its questions would not reach
  // AnswerNo and be counted.
  FsInitW(1, nullptr, nullptr, &AnswerNo);
  std::wstring verb = L"quote holds \"" + held + L"\"";
  auto holds = [&] {
    WCHAR directory[] = L"\\";
    FsExecuteFileW(nullptr, directory, verb.data());
  };
  // Both start at a huge value so that the first measurement replaces it. The two kinds take
  // turns, so a change in the system's load touches both.
  double bare = 1e30, whole = 1e30;
  for (int round = 0; round < 3; ++round) {
    bare = std::min(bare, BestTimePerRun(20, bareList, 3));
    whole = std::min(whole, BestTimePerRun(1, holds, 3));
  }
  // What the search looked at, from one search of its own.
  holders::PathForms forms;
  std::vector<DWORD> pids;
  for (platform::ProcessHandle& process : holders.processes) pids.push_back(GetProcessId(process.Get()));
  holders::Search search =
      holders::FindHolders({holders::HeldPath{forms.Normal(held), false}}, false, pids, forms);
  std::printf("  one holds %.2f ms (%d questions, %zu holds found), one right-sized kernel process list %.3f ms\n",
              whole * 1e3, Questions, search.holds.size(), bare * 1e3);
  // The time comes from the timed runs and the handle count from the separate search: 30 ms over
  // 3000 handles prints 10.00 us. The lower bound of 1 avoids dividing by zero when no handle was
  // looked at.
  std::printf("  %zu file handles looked at (%zu not asked): %.2f us per handle\n", search.handlesLookedAt,
              search.unaskedHandles, whole * 1e6 / static_cast<double>(std::max<size_t>(1, search.handlesLookedAt)));
  std::printf("  holds/kernel list ratio %.1f (goal: at most 20)\n", whole / bare);
}
