// The report's open files: the report of a child that holds 1,000 open files
// beside the floor of its section, and the report of a child with few handles
// beside the same report without the section. The floor is the bare walk of
// the child's handles that the section makes: where the system gives one
// process's table of handles, one read of it, then for each file handle one
// duplicate, one name query and one close; where it does not (Wine), one read
// of the process list for the child's count of handle slots, then for each
// slot one duplicate, one type query and one close, and one name query for
// each file.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "backend/nt/debug_privilege_and_control.h"
#include "backend/nt/system_process_list.h"
#include "bench/bench_timing.h"
#include "bench/handle_floor.h"
#include "host_interface/host_interface.h"
#include "listed_files/open_files_section.h"
#include "platform/entry_points.h"
#include "platform/handle_table_layout.h"
#include "platform/handles.h"

// The modes in which the bench runs as a child: "open-files-child FOLDER"
// holds the files; "quiet-child" holds nothing of its own.
extern const char OpenFilesChildMode[] = "open-files-child";
extern const char QuietChildMode[] = "quiet-child";

namespace {

constexpr int OpenFileCount = 1000;
constexpr char ReadyName[] = "ravlet-bench-open-files";

// One process of the bench, ended with the bench.
struct Child {
  platform::ProcessHandle process;
  DWORD pid = 0;
  ~Child() {
    if (process) {
      TerminateProcess(process.Get(), 0);
      WaitForSingleObject(process.Get(), 5000);
    }
  }
};

bool StartChild(Child& child, const std::string& arguments, HANDLE ready) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string commandLine = "\"" + std::string(path) + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION information{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                      &startup, &information)) {
    return false;
  }
  CloseHandle(information.hThread);
  child.process.Reset(information.hProcess);
  child.pid = information.dwProcessId;
  HANDLE both[] = {ready, information.hProcess};
  return WaitForMultipleObjects(2, both, FALSE, 60000) == WAIT_OBJECT_0;
}

// The bare walk of one process's file handles.
struct SectionFloor {
  platform::NtQueryInformationProcessProc processQuery = platform::FindNtQueryInformationProcess();
  platform::ZwQuerySystemInformationProc systemQuery = platform::FindZwQuerySystemInformation();
  platform::NtQueryObjectProc objectQuery = platform::FindNtQueryObject();
  std::vector<BYTE> table = std::vector<BYTE>(1u << 20);
  std::vector<BYTE> name = std::vector<BYTE>(65536 + 64);
  bool ownTable = false;  // the system gives one process's table of handles
  ULONG fileType = 0;
  size_t fileHandles = 0;
  size_t slots = 0;

  bool Ready() const { return objectQuery != nullptr && systemQuery != nullptr; }

  // Whether a process's table can be read, and the type number of files in it (that of a probe of ours).
  void Prepare() {
    platform::FileHandle probe = holders::OpenTypeProbe();
    size_t count = 0;
    ownTable = ReadTable(GetCurrentProcess(), count);
    for (size_t i = 0; ownTable && i < count; ++i) {
      if (Entries()[i].handleValue == probe.Get()) fileType = Entries()[i].objectTypeIndex;
    }
  }
  const platform::ProcessHandleEntry* Entries() const {
    return reinterpret_cast<const platform::ProcessHandleEntry*>(table.data() + sizeof(platform::HandleTableHeader));
  }
  bool ReadTable(HANDLE process, size_t& count) {
    ULONG needed = 0;
    if (processQuery == nullptr || processQuery(process, platform::ProcessHandleTableInformationClass, table.data(),
                                                static_cast<ULONG>(table.size()), &needed) < 0) {
      return false;
    }
    ULONG_PTR listed = 0;
    std::memcpy(&listed, table.data(), sizeof(listed));
    count = std::min<size_t>(listed, (table.size() - sizeof(platform::HandleTableHeader)) /
                                         sizeof(platform::ProcessHandleEntry));
    return true;
  }
  // The handle count the process list gives pid: its slots where the system has no table per process.
  ULONG SlotsOf(DWORD pid) {
    ULONG needed = 0;
    if (systemQuery(nt::SystemProcessInformationClass, table.data(), static_cast<ULONG>(table.size()), &needed) < 0) {
      return 0;
    }
    for (size_t at = 0;;) {
      nt::SystemProcessInformation record;
      std::memcpy(&record, table.data() + at, sizeof(record));
      if (record.UniqueProcessId == pid) return record.HandleCount;
      if (record.NextEntryOffset == 0) return 0;
      at += record.NextEntryOffset;
    }
  }
  void Run(HANDLE owner, DWORD pid) {
    fileHandles = 0;
    size_t count = 0;
    if (ownTable && ReadTable(owner, count)) {
      for (size_t i = 0; i < count; ++i) {
        if (Entries()[i].objectTypeIndex != fileType) continue;
        auto value = reinterpret_cast<ULONG_PTR>(Entries()[i].handleValue);
        if (NameOneHandle(owner, value, false, objectQuery, name)) ++fileHandles;
      }
      return;
    }
    slots = SlotsOf(pid);
    for (ULONG slot = 1; slot <= slots; ++slot) {
      if (NameOneHandle(owner, static_cast<ULONG_PTR>(slot) * 4, true, objectQuery, name)) ++fileHandles;
    }
  }
};

std::wstring ListedNameOf(DWORD pid) {
  WCHAR name[64];
  wsprintfW(name, L"\\bench.exe.%08lX", pid);
  return name;
}

int HoldAndWait(const char* folder) {
  for (int k = 1; folder != nullptr && k <= OpenFileCount; ++k) {
    std::string path = std::string(folder) + "\\" + std::to_string(k) + ".txt";
    CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                CREATE_ALWAYS, 0, nullptr);
  }
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, ReadyName);
  if (ready != nullptr) SetEvent(ready);
  Sleep(600000);
  return 0;
}

}  // namespace

int RunOpenFilesChild(const char* folder) { return HoldAndWait(folder); }
int RunQuietChild() { return HoldAndWait(nullptr); }

void RunOpenFilesBenchmark() {
  platform::UseRealSystemLoader();
  SectionFloor floor;
  if (!floor.Ready()) {
    std::printf("open files: the system cannot name handles\n");
    return;
  }
  floor.Prepare();
  char temporary[MAX_PATH];
  GetTempPathA(MAX_PATH, temporary);
  std::string folder = std::string(temporary) + "ravlet-open-files-bench-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  platform::KernelHandle ready(CreateEventA(nullptr, FALSE, FALSE, ReadyName));
  Child busy;
  Child quiet;
  if (!StartChild(busy, std::string(OpenFilesChildMode) + " \"" + folder + "\"", ready.Get()) ||
      !StartChild(quiet, QuietChildMode, ready.Get())) {
    std::printf("open files: the children did not start\n");
    return;
  }
  FsInitW(1, nullptr, nullptr, nullptr);
  WCHAR localName[MAX_PATH];
  GetTempFileNameW(std::wstring(folder.begin(), folder.end()).c_str(), L"rep", 0, localName);
  std::wstring busyName = ListedNameOf(busy.pid);
  std::string lastSection;
  auto busyCopy = [&] {
    std::wstring remote = busyName;
    FsGetFileW(remote.data(), localName, FsCopyFlagOverwrite, nullptr);
  };
  platform::ProcessHandle owner(OpenProcess(PROCESS_DUP_HANDLE, FALSE, busy.pid));
  auto floorOnce = [&] { floor.Run(owner.Get(), busy.pid); };
  // The quiet child's report without the section, and the same with it, as a copy builds it.
  auto anyName = [](std::wstring_view) { return true; };
  auto without = [&] {
    std::string report;
    nt::BuildCheckedReport(quiet.pid, anyName, 0, nullptr, nullptr, true, report);
  };
  auto withSection = [&] {
    std::string report;
    nt::BuildCheckedReport(quiet.pid, anyName, 0, nullptr, nullptr, true, report);
    AppendOpenFilesSection(report, quiet.pid, 0, SectionText::Utf8);
  };
  constexpr int Rounds = 9;
  std::vector<double> floors, copies, sections, plain;
  for (int round = 0; round < Rounds; ++round) {
    floors.push_back(BestTimePerRun(1, floorOnce, 1));
    copies.push_back(BestTimePerRun(1, busyCopy, 1));
    sections.push_back(BestTimePerRun(5, withSection, 1));
    plain.push_back(BestTimePerRun(5, without, 1));
  }
  // What the last copy's section said of its time: its lines after the paths.
  std::string said;
  {
    platform::FileHandle copied(CreateFileW(localName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string report(4u << 20, '\0');
    DWORD read = 0;
    if (copied && ReadFile(copied.Get(), report.data(), static_cast<DWORD>(report.size()), &read, nullptr)) {
      report.resize(read);
      size_t header = report.rfind("\r\nOpen files");
      size_t other = report.rfind("\r\nOther file handles");
      if (header != std::string::npos) said = report.substr(header + 2, report.find("\r\n", header + 2) - header - 2);
      if (other != std::string::npos) said += "; " + report.substr(other + 2);
      while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    }
  }
  std::printf("the report's open files\n");
  std::printf("  a child with %d open files (%zu file handles%s): its report copied out %.2f ms, the floor\n"
              "  (%s) %.2f ms: %.2f (goal at most 1.3)\n",
              OpenFileCount, floor.fileHandles,
              floor.ownTable ? "" : (", " + std::to_string(floor.slots) + " handle slots").c_str(),
              Median(copies) * 1e3,
              floor.ownTable ? "one read of its table of handles, each file handle duplicated, named and closed"
                             : "each slot duplicated, its type asked and closed, each file named",
              Median(floors) * 1e3, Median(copies) / Median(floors));
  std::printf("  its section said: %s\n", said.c_str());
  std::printf("  a child with few handles: its report with the open files %.2f ms, without them %.2f ms: %.2f\n"
              "  (goal at most 1.2); medians of %d rounds\n",
              Median(sections) * 1e3, Median(plain) * 1e3, Median(sections) / Median(plain), Rounds);
  DeleteFileW(localName);
}
