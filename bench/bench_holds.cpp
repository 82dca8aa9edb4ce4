// The typed "holds" over 150 real children that hold 20 files each, on a
// file, an empty folder and an executable, beside the floor of its handle
// search (each file handle duplicated, its name asked, the duplicate closed)
// and one right-sized kernel process list, taken in the same run.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "backend/process_layer/file_holders.h"
#include "backend/process_layer/handle_candidates.h"
#include "backend/nt/system_process_list.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "host_interface/host_interface.h"
#include "bench/bench_timing.h"
#include "bench/handle_floor.h"

// The mode in which the bench runs as one of the children: "holds-child FOLDER".
extern const char HoldsChildMode[] = "holds-child";

namespace {

constexpr int HolderCount = 150;
constexpr int FilesPerHolder = 20;

int Questions = 0;

// The host's request callback: every question answered no, so nothing ends.
BOOL WINAPI AnswerNo(int /*pluginNumber*/, int type, WCHAR* /*title*/, WCHAR* /*text*/, WCHAR* /*returned*/,
                     int /*maximumLength*/) {
  if (type == RequestMessageYesNo) ++Questions;
  return FALSE;
}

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
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &information)) {
      continue;
    }
    CloseHandle(information.hThread);
    holders.processes.emplace_back(information.hProcess);
    if (holders.job) AssignProcessToJobObject(holders.job.Get(), information.hProcess);
  }
}

// The handles of every other process that the search looks at, their owners
// open: what it must at least do for each is one duplicate, one name query
// and one close; where the candidates are slots of the processes' tables, a
// type query too, and the name only of a file.
struct HandleFloor {
  std::vector<platform::ProcessHandle> owners;
  struct Job {
    HANDLE owner;
    ULONG_PTR value;
  };
  std::vector<Job> jobs;
  bool checkType = false;
  size_t files = 0;  // file handles named in the last run
  platform::NtQueryObjectProc nameQuery = platform::FindNtQueryObject();
  std::vector<BYTE> name = std::vector<BYTE>(65536 + 64);

  HandleFloor() {
    holders::HandleCandidates candidates = holders::FileHandleCandidates({});
    checkType = !candidates.ofFileType;
    DWORD self = GetCurrentProcessId();
    DWORD ownerPid = 0;
    HANDLE owner = nullptr;
    for (const holders::HandleCandidate& candidate : candidates.handles) {
      if (candidate.pid == self) continue;
      if (candidate.pid != ownerPid) {
        ownerPid = candidate.pid;
        owners.emplace_back(OpenProcess(PROCESS_DUP_HANDLE, FALSE, candidate.pid));
        owner = owners.back().Get();
      }
      if (owner != nullptr) jobs.push_back(Job{owner, candidate.value});
    }
  }

  void Run() {
    files = 0;
    for (const Job& job : jobs) {
      if (NameOneHandle(job.owner, job.value, checkType, nameQuery, name)) ++files;
    }
  }
};

ULONG NeededListLength(platform::ZwQuerySystemInformationProc query) {
  ULONG needed = 0;
  BYTE small[64];
  query(nt::SystemProcessInformationClass, small, sizeof(small), &needed);
  return needed;
}

}  // namespace

// The child: opens FOLDER\PID-k.txt for k = 1..20, says so, and waits to be ended.
int RunHoldsChild(const char* folder) {
  std::vector<HANDLE> files;
  for (int k = 1; k <= FilesPerHolder; ++k) {
    std::string path = std::string(folder) + "\\" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(k) +
                       ".txt";
    files.push_back(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CREATE_ALWAYS, 0, nullptr));
  }
  HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, "ravlet-bench-holders");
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
  platform::KernelHandle ready(CreateSemaphoreA(nullptr, 0, HolderCount, "ravlet-bench-holders"));
  Holders holders;
  double start = Seconds();
  StartHolders(holders, folder);
  int opened = 0;
  while (opened < static_cast<int>(holders.processes.size()) &&
         WaitForSingleObject(ready.Get(), 60000) == WAIT_OBJECT_0) {
    ++opened;
  }
  std::printf("holds with %d children holding %d files each (%d ready in %.1f s)\n", HolderCount, FilesPerHolder,
              opened, Seconds() - start);
  if (holders.processes.empty()) return;
  DWORD holderPid = GetProcessId(holders.processes.front().Get());
  std::wstring held = std::wstring(folder.begin(), folder.end()) + L"\\" + std::to_wstring(holderPid) + L"-7.txt";

  // One right-sized kernel list with its walk, the buffer had beforehand.
  ULONG length = NeededListLength(query) + 4096;
  std::unique_ptr<BYTE[]> block(new BYTE[length]);
  auto bareList = [&] { query(nt::SystemProcessInformationClass, block.get(), length, nullptr); };

  FsInitW(1, nullptr, nullptr, &AnswerNo);
  auto typed = [](const std::wstring& line) {
    std::wstring verb = L"quote " + line;
    return [verb]() mutable {
      WCHAR directory[] = L"\\";
      FsExecuteFileW(nullptr, directory, verb.data());
    };
  };
  std::wstring emptyFolder = std::wstring(folder.begin(), folder.end()) + L"\\empty";
  CreateDirectoryW(emptyFolder.c_str(), nullptr);
  WCHAR executable[MAX_PATH];
  GetModuleFileNameW(nullptr, executable, MAX_PATH);
  auto holdsOf = [&typed](const std::wstring& path) { return typed(L"holds \"" + path + L"\""); };
  auto onFile = holdsOf(held);
  auto onFolder = holdsOf(emptyFolder);
  auto onExecutable = holdsOf(executable);
  // find by the part of one file's name: every handle named, every process's modules read.
  auto onPart = typed(L"find " + std::to_wstring(holderPid) + L"-7.txt");
  HandleFloor floor;
  auto floorOnce = [&] { floor.Run(); };
  // One of each in turn, round after round, so that all see the same states
  // of a busy system: the best and the median of each.
  constexpr int Rounds = 9;
  std::vector<double> floors, files, folders, executables, finds;
  for (int round = 0; round < Rounds; ++round) {
    floors.push_back(BestTimePerRun(1, floorOnce, 1));
    files.push_back(BestTimePerRun(1, onFile, 1));
    folders.push_back(BestTimePerRun(1, onFolder, 1));
    executables.push_back(BestTimePerRun(1, onExecutable, 1));
    finds.push_back(BestTimePerRun(1, onPart, 1));
  }
  double bare = BestTimePerRun(20, bareList, 3);
  auto best = [](std::vector<double> times) { return *std::min_element(times.begin(), times.end()); };
  double floorTime = best(floors), fileTime = best(files), folderTime = best(folders),
         executableTime = best(executables);
  // What the search looked at, from one search of its own.
  holders::PathForms forms;
  std::vector<DWORD> pids;
  for (platform::ProcessHandle& process : holders.processes) pids.push_back(GetProcessId(process.Get()));
  holders::Search search =
      holders::FindHolders({holders::HeldPath{forms.Normal(held), false}}, false, pids, forms);
  holders::Search modules = holders::FindHolders({holders::HeldPath{forms.Normal(emptyFolder), true}}, true, pids, forms);
  std::printf("  the floor of the handle search: %zu %s of other processes, each duplicated%s, the name of\n"
              "  each of the %zu file handles asked, each closed: %.2f ms (%.1f us per handle); one right-sized\n"
              "  kernel process list %.3f ms\n",
              floor.jobs.size(), floor.checkType ? "handle slots" : "file handles",
              floor.checkType ? " and its type asked" : "", floor.files, floorTime * 1e3,
              floorTime * 1e6 / static_cast<double>(std::max<size_t>(1, floor.jobs.size())), bare * 1e3);
  std::printf("  holds on a file %.2f ms (%zu file handles looked at, %zu not asked, %zu holds found)\n",
              fileTime * 1e3, search.handlesLookedAt, search.unaskedHandles, search.holds.size());
  std::printf("  holds on an empty folder %.2f ms, on this executable %.2f ms (the modules of every process\n"
              "  walked; of the %zu children, %zu not readable); %d questions asked\n",
              folderTime * 1e3, executableTime * 1e3, pids.size(), modules.processesWithoutModules, Questions);
  auto verdict = [](double ratio, double goal) { return ratio <= goal ? "met" : "not met"; };
  // The medians stand for what a user meets on a busy system; the best for a quiet one.
  double fileRatio = Median(files) / Median(floors), folderRatio = Median(folders) / Median(floors);
  std::printf("  holds/handle floor, medians of %d rounds (floor %.2f ms): on a file %.2f (goal at most 1.3:\n"
              "  %s), on an empty folder %.2f (goal at most 2.5: %s), on an executable %.2f\n",
              Rounds, Median(floors) * 1e3, fileRatio, verdict(fileRatio, 1.3), folderRatio, verdict(folderRatio, 2.5),
              Median(executables) / Median(floors));
  std::printf("  the same of the best rounds: on a file %.2f, on an empty folder %.2f, on an executable %.2f\n",
              fileTime / floorTime, folderTime / floorTime, executableTime / floorTime);
  double findRatio = Median(finds) / Median(floors);
  std::printf("  find by a part of one file's name %.2f ms, every handle and every process's modules:\n"
              "  find/handle floor %.2f (goal at most 1.3: %s); best rounds %.2f\n",
              Median(finds) * 1e3, findRatio, verdict(findRatio, 1.3), best(finds) / floorTime);
}
