// The handle search of "holds", "find" and "release": the handles that may be
// files (handle_candidates.h), each duplicated and its name asked
// on a worker thread that the search gives up on when one query does not come
// back in time; then the images and modules of the processes, where a path may
// be loaded at all. A report's open files: one process's handles, the same way.
#include "backend/process_layer/file_holders.h"

#include "backend/process_layer/handle_candidates.h"

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "backend/nt/debug_privilege_and_control.h"
#include "backend/nt/module_walk.h"
#include "backend/nt/system_process_list.h"
#include "backend/process_layer/process_details.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "platform/module_state.h"
#include "platform/process_control.h"
#include "platform/text_encoding.h"
#include "platform/wow64_folders.h"

namespace holders {
namespace {

constexpr ULONG ObjectNameInformationClass = 1;
// A name query that has not come back after this long is taken as stuck.
constexpr DWORD StuckQueryMilliseconds = 300;
// The whole search of the handles stops after this long.
constexpr LONGLONG SearchTime = 10 * 10000000LL;  // 10 s, in the steady clock's units
// Room for the longest name a path can have, with its UNICODE_STRING.
constexpr ULONG NameBufferBytes = 32768 * sizeof(WCHAR) + 64;

// The prefixes and device names are ASCII: only ASCII letters fold here.
WCHAR AsciiUpper(WCHAR unit) { return unit >= L'a' && unit <= L'z' ? static_cast<WCHAR>(unit - L'a' + L'A') : unit; }

bool StartsWithIgnoringCase(std::wstring_view text, std::wstring_view start) {
  if (text.size() < start.size()) return false;
  for (size_t at = 0; at < start.size(); ++at) {
    if (AsciiUpper(text[at]) != AsciiUpper(start[at])) return false;
  }
  return true;
}

void UpperCase(std::wstring& text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
}

// ---- The names of the handles, asked on a worker ----------------------------

struct NameJob {
  HANDLE owner;  // a process handle of NameWork::owners, or the current process
  ULONG_PTR value;
  DWORD pid;
};

// What every worker reads; the last one to go frees it.
struct NameWork {
  std::vector<NameJob> jobs;
  std::vector<platform::ProcessHandle> owners;
  PathForms forms;
  platform::NtQueryObjectProc query = nullptr;
  // Whether a name (in its normal form) is wanted; every name when empty.
  std::function<bool(const std::wstring& normal)> wanted;
  // Whether the duplicate of a handle whose name is wanted is kept.
  bool keepDuplicates = false;
  // Whether the jobs are slots of the processes' tables, whose type is asked
  // of each duplicate before its name: a slot may be empty or hold any type.
  bool checkType = false;
};

// What became of a job: its handle could not be duplicated (or its slot was
// empty), or it was, and named an object of the file type or another.
enum class Asked : unsigned char { NotDuplicated, File, NotAFile };

// One worker's share: the jobs from begin to end, the names it found wanted,
// and how far it got. A worker given up on still owns its share.
struct WorkerRun {
  std::shared_ptr<const NameWork> work;
  size_t begin = 0;
  size_t end = 0;
  // Per job from begin: what became of it, its name in drive-letter form
  // when wanted (else empty), and the duplicate when kept.
  std::vector<Asked> asked;
  std::vector<std::wstring> names;
  std::vector<platform::KernelHandle> duplicates;
  std::atomic<size_t> done{0};  // jobs finished, counted from 0
  std::atomic<bool> givenUp{false};
  platform::KernelHandle finished;
};

// The name of the handle a job names, through a duplicate that is kept in
// duplicate; none for a handle of another type than the file's.
Asked AskName(const NameWork& work, const NameJob& job, std::vector<std::byte>& buffer, std::wstring& name,
              platform::KernelHandle& duplicate) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(job.owner, reinterpret_cast<HANDLE>(job.value), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return Asked::NotDuplicated;
  }
  duplicate.Reset(copy);
  if (work.checkType && !IsOfFileType(work.query, copy)) return Asked::NotAFile;
  ULONG returned = 0;
  if (work.query(copy, ObjectNameInformationClass, buffer.data(), static_cast<ULONG>(buffer.size()), &returned) < 0) {
    return Asked::File;
  }
  nt::UnicodeStringRecord record;
  std::memcpy(&record, buffer.data(), sizeof(record));
  auto begin = reinterpret_cast<const std::byte*>(record.Buffer);
  if (record.Buffer == nullptr || record.Length == 0 || begin < buffer.data() ||
      begin + record.Length > buffer.data() + buffer.size()) {
    return Asked::File;
  }
  name.assign(record.Buffer, record.Length / sizeof(WCHAR));
  return Asked::File;
}

void AskNames(WorkerRun& run) {
  const NameWork& work = *run.work;
  std::vector<std::byte> buffer(NameBufferBytes);
  for (size_t index = run.begin; index < run.end && !run.givenUp.load(std::memory_order_relaxed); ++index) {
    std::wstring name;
    platform::KernelHandle duplicate;
    size_t at = index - run.begin;
    run.asked[at] = AskName(work, work.jobs[index], buffer, name, duplicate);
    if (run.asked[at] == Asked::File) {
      if (!name.empty() && (!work.wanted || work.wanted(work.forms.Normal(name)))) {
        run.names[at] = work.forms.DriveForm(name);
        if (work.keepDuplicates) run.duplicates[at] = std::move(duplicate);
      }
    }
    run.done.store(at + 1, std::memory_order_release);
  }
  SetEvent(run.finished.Get());
}

struct WorkerStart {
  std::shared_ptr<WorkerRun> run;
  HMODULE self;
};

DWORD WINAPI NameWorker(void* parameter) {
  auto* start = static_cast<WorkerStart*>(parameter);
  HMODULE self = start->self;
  try {
    AskNames(*start->run);
  } catch (...) {
    SetEvent(start->run->finished.Get());
  }
  delete start;
  // The module stays loaded while a worker the search gave up on runs on.
  if (self != nullptr) FreeLibraryAndExitThread(self, 0);
  return 0;
}

std::shared_ptr<WorkerRun> StartWorker(const std::shared_ptr<const NameWork>& work, size_t begin, size_t end) {
  auto run = std::make_shared<WorkerRun>();
  run->work = work;
  run->begin = begin;
  run->end = end;
  run->asked.resize(end - begin, Asked::NotDuplicated);
  run->names.resize(end - begin);
  run->duplicates.resize(end - begin);
  run->finished.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!run->finished) return nullptr;
  // The worker may outlive the search, and the host may unload us meanwhile.
  platform::ModuleReference module = ReferenceThisModule();
  auto start = std::make_unique<WorkerStart>(WorkerStart{run, module.Get()});
  platform::KernelHandle thread(CreateThread(nullptr, 0, &NameWorker, start.get(), 0, nullptr));
  if (!thread) return nullptr;
  // The worker owns the reference and its start now.
  start.release();
  module.Release();
  return run;
}

// A worker's share as the search follows it: what it collected, and when it last got on.
struct Lane {
  std::shared_ptr<WorkerRun> run;
  size_t collected = 0;
  size_t lastDone = 0;
  DWORD lastProgress = 0;
};

// What a search hears of each job asked: what became of it, its name when
// wanted (else empty), and its duplicate when kept.
using NameAnswer = std::function<void(const NameJob& job, Asked asked, std::wstring&& name,
                                      platform::KernelHandle&& duplicate)>;

// The names of every job, each asked within its bound and all within the
// search's; the jobs that could not be asked are counted. A worker that
// sticks is left to its query, and a new one takes the rest of its share.
void AskEveryName(const std::shared_ptr<const NameWork>& work, LONGLONG deadline, Search& search,
                  const std::atomic<bool>* stop, const NameAnswer& answer) {
  const size_t total = work->jobs.size();
  if (total == 0) return;
  if (platform::SteadyNow() > deadline) {
    search.unaskedHandles += total;
    search.outOfTime = true;
    return;
  }
  // One worker asks them all unless one sticks: the system serves name
  // queries one at a time, so a second worker only adds its switches
  // (measured under Wine).
  auto start = [&](std::vector<Lane>& lanes, size_t begin, size_t end) {
    if (begin >= end) return;
    std::shared_ptr<WorkerRun> run = StartWorker(work, begin, end);
    if (!run) {
      search.unaskedHandles += end - begin;
      return;
    }
    lanes.push_back(Lane{std::move(run), 0, 0, GetTickCount()});
  };
  std::vector<Lane> lanes;
  start(lanes, 0, total);
  while (!lanes.empty()) {
    std::vector<HANDLE> events;
    for (const Lane& lane : lanes) events.push_back(lane.run->finished.Get());
    WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, 50);
    DWORD now = GetTickCount();
    bool stopped = stop != nullptr && stop->load(std::memory_order_acquire);
    if (stopped) search.stopped = true;
    bool outOfTime = stopped || platform::SteadyNow() > deadline;
    std::vector<Lane> going;
    for (Lane& lane : lanes) {
      WorkerRun& run = *lane.run;
      bool finished = WaitForSingleObject(run.finished.Get(), 0) == WAIT_OBJECT_0;
      size_t done = run.done.load(std::memory_order_acquire);
      for (; lane.collected < done; ++lane.collected) {
        Asked asked = run.asked[lane.collected];
        if (work->checkType && asked == Asked::File) ++search.handlesLookedAt;
        answer(work->jobs[run.begin + lane.collected], asked,
               std::move(run.names[lane.collected]), std::move(run.duplicates[lane.collected]));
      }
      if (finished) continue;
      size_t at = run.begin + done;
      if (outOfTime) {
        run.givenUp.store(true);
        search.unaskedHandles += run.end - at;
        if (!stopped) search.outOfTime = true;
        continue;
      }
      if (done != lane.lastDone) {
        lane.lastDone = done;
        lane.lastProgress = now;
        going.push_back(std::move(lane));
      } else if (now - lane.lastProgress > StuckQueryMilliseconds) {
        // This one query is stuck: its worker is left to it, a new one takes the rest.
        run.givenUp.store(true);
        ++search.unaskedHandles;
        start(going, at + 1, run.end);
      } else {
        going.push_back(std::move(lane));
      }
    }
    lanes = std::move(going);
  }
}

// The answer of holds and find: each wanted name is a hold.
NameAnswer NoteHolds(Search& search) {
  return [&search](const NameJob& job, Asked, std::wstring&& name, platform::KernelHandle&& duplicate) {
    if (name.empty()) return;
    Hold hold{job.pid, HoldKind::Handle, std::move(name), job.value, nullptr};
    if (duplicate) hold.duplicate = std::make_shared<const platform::KernelHandle>(std::move(duplicate));
    search.holds.push_back(std::move(hold));
  };
}

// The work of a search with the name query and the forms; false without the query.
std::shared_ptr<NameWork> NewNameWork(const PathForms& forms) {
  auto work = std::make_shared<NameWork>();
  work->forms = forms;
  work->query = platform::FindNtQueryObject();
  return work->query != nullptr ? work : nullptr;
}

void SearchHandles(const std::shared_ptr<NameWork>& work, LONGLONG deadline, Search& search,
                   const std::atomic<bool>* stop) {
  HandleCandidates candidates = FileHandleCandidates({});
  if (!candidates.read) {
    search.handlesAsked = false;
    return;
  }
  work->checkType = !candidates.ofFileType;
  DWORD self = GetCurrentProcessId();
  // Each process's handles come together: one open per run of them.
  bool ownerKnown = false;
  DWORD ownerPid = 0;
  HANDLE owner = nullptr;
  for (const HandleCandidate& candidate : candidates.handles) {
    DWORD pid = candidate.pid;
    // Slots are counted once their type is known, on the worker.
    if (!work->checkType) ++search.handlesLookedAt;
    if (!ownerKnown || pid != ownerPid) {
      ownerKnown = true;
      ownerPid = pid;
      owner = nullptr;
      if (pid == self) {
        owner = GetCurrentProcess();
      } else {
        platform::ProcessHandle opened(OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid));
        if (opened) {
          owner = opened.Get();
          work->owners.push_back(std::move(opened));
        }
      }
    }
    if (owner == nullptr) {
      // Slots of a process that cannot be opened count too: the system does
      // not say which of them hold files.
      ++search.unaskedHandles;
      continue;
    }
    work->jobs.push_back(NameJob{owner, candidate.value, pid});
  }
  candidates.handles = {};
  AskEveryName(work, deadline, search, stop, NoteHolds(search));
}

// ---- One process's handles ---------------------------------------------------

// How the handles of one process were found.
enum class HandlesFrom { Nowhere, Handles, Slots };

// The handles of pid that may be files, into the work's jobs: from the
// process's own table, its file type told by a handle of ours to NUL in our
// own, else from the candidates of that process alone (never the whole table
// of every process where that may crash the system).
HandlesFrom FileHandlesOf(HANDLE process, DWORD pid, NameWork& work) {
  platform::FileHandle probe = OpenTypeProbe();
  ULONG_PTR probeValue = reinterpret_cast<ULONG_PTR>(probe.Get());
  bool self = pid == GetCurrentProcessId();
  std::vector<TableHandle> handles;
  std::vector<TableHandle> own;
  // This process's own table is read once, when it is the one asked.
  if (ReadProcessHandleTable(process, handles) && (self || ReadProcessHandleTable(GetCurrentProcess(), own))) {
    const std::vector<TableHandle>& ours = self ? handles : own;
    auto typeOf = std::find_if(ours.begin(), ours.end(), [probeValue](const TableHandle& each) {
      return each.value == probeValue;
    });
    bool typed = probe && typeOf != ours.end();
    work.checkType = !typed;
    for (const TableHandle& each : handles) {
      if ((typed && each.type != typeOf->type) || (self && each.value == probeValue)) continue;
      work.jobs.push_back(NameJob{process, each.value, pid});
    }
    return HandlesFrom::Handles;
  }
  probe.Reset();
  HandleCandidates candidates = FileHandleCandidates({pid});
  if (!candidates.read) return HandlesFrom::Nowhere;
  work.checkType = !candidates.ofFileType;
  for (const HandleCandidate& each : candidates.handles) {
    if (each.pid == pid) work.jobs.push_back(NameJob{process, each.value, pid});
  }
  // This process's own candidates are its handles of the file type, the others' their slots.
  return candidates.ofFileType || self ? HandlesFrom::Handles : HandlesFrom::Slots;
}

// Whether a name in drive-letter form is a path of the file system: a drive's or the network's.
bool IsFileSystemPath(const std::wstring& name) {
  if (name.size() >= 2 && name[0] == L'\\' && name[1] == L'\\') return true;
  return name.size() >= 2 && name[1] == L':' && AsciiUpper(name[0]) >= L'A' && AsciiUpper(name[0]) <= L'Z';
}

// ---- Images and modules ------------------------------------------------------

// Notes a hold of name, whose normal form the caller has at hand.
void NoteIfHeld(const std::function<bool(const std::wstring&)>& wanted, const PathForms& forms, DWORD pid,
                HoldKind kind, const std::wstring& name, const std::wstring& normal, Search& search) {
  if (!name.empty() && wanted(normal)) search.holds.push_back(Hold{pid, kind, forms.DriveForm(name), 0, nullptr});
}

// Whether the search's time is up: the processes from index on are counted
// as not looked at.
bool OutOfTime(LONGLONG deadline, size_t index, const std::vector<DWORD>& pids, Search& search) {
  if (platform::SteadyNow() <= deadline) return false;
  search.processesNotLookedAt = pids.size() - index;
  search.outOfTime = true;
  return true;
}

void SearchModulesOnNt(const std::function<bool(const std::wstring&)>& paths, const PathForms& forms,
                       const std::vector<DWORD>& pids, LONGLONG deadline, Search& search) {
  const platform::Wow64Folders& folders = platform::Wow64Folders::OfThisSystem();
  for (size_t index = 0; index < pids.size() && !OutOfTime(deadline, index, pids, search); ++index) {
    DWORD pid = pids[index];
    if (pid == 0) continue;
    platform::ProcessHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!process) process.Reset(OpenProcess(platform::LimitedQueryAccess, FALSE, pid));
    if (!process) {
      ++search.processesWithoutModules;
      continue;
    }
    std::wstring image = details::ImagePathOf(process.Get());
    std::wstring normalImage = forms.Normal(image);
    NoteIfHeld(paths, forms, pid, HoldKind::Image, image, normalImage, search);
    nt::ModuleList list = nt::ReadModules(process.Get());
    if (!list.Listed()) {
      ++search.processesWithoutModules;
      continue;
    }
    for (const nt::LoadedModule& module : list.modules) {
      if (module.fullName.empty()) continue;
      // Compared as the file it is: a 32-bit program's system folder is another folder.
      std::wstring normal = forms.Normal(module.ofThirtyTwoBitProgram ? folders.FileOf32BitProgramsPath(module.fullName)
                                                                       : module.fullName);
      // The image is named once, as the image.
      if (normal == normalImage) continue;
      NoteIfHeld(paths, forms, pid, HoldKind::Module, module.fullName, normal, search);
    }
  }
}

void SearchModulesWithToolHelp(const std::function<bool(const std::wstring&)>& paths, const PathForms& forms,
                               const std::vector<DWORD>& pids, LONGLONG deadline, Search& search) {
  for (size_t index = 0; index < pids.size() && !OutOfTime(deadline, index, pids, search); ++index) {
    DWORD pid = pids[index];
    if (pid == 0) continue;
    platform::ToolHelpSnapshot snapshot(platform::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
    if (!snapshot) continue;
    MODULEENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    bool first = true;
    for (BOOL more = platform::Module32First(snapshot.Get(), &entry); more;
         more = platform::Module32Next(snapshot.Get(), &entry)) {
      std::wstring path = platform::AnsiToUtf16(entry.szExePath);
      NoteIfHeld(paths, forms, pid, first ? HoldKind::Image : HoldKind::Module, path, forms.Normal(path), search);
      first = false;
    }
  }
}

}  // namespace

PathForms::PathForms() : devices_(std::make_shared<Devices>()) {}

const std::vector<PathForms::Device>& PathForms::DevicesOfDrives() const {
  std::call_once(devices_->read, [this] {
    WCHAR drive[] = L"A:";
    std::wstring target(1024, L'\0');
    for (WCHAR letter = L'A'; letter <= L'Z'; ++letter) {
      drive[0] = letter;
      DWORD length = platform::QueryDosDeviceW(drive, target.data(), static_cast<DWORD>(target.size()));
      if (length == 0) continue;
      // The first of the NUL-separated names.
      std::wstring device(target.c_str());
      UpperCase(device);
      if (device.empty() || device == drive || !StartsWithIgnoringCase(device, L"\\DEVICE\\")) continue;
      devices_->list.push_back(Device{std::move(device), drive});
    }
  });
  return devices_->list;
}

std::wstring PathForms::DriveForm(std::wstring_view name) const {
  std::wstring text(name);
  for (WCHAR& unit : text) {
    if (unit == L'/') unit = L'\\';
  }
  struct Prefix {
    const wchar_t* prefix;
    const wchar_t* replacement;
  };
  static const Prefix Prefixes[] = {
      {L"\\??\\UNC\\", L"\\\\"},      {L"\\\\?\\UNC\\", L"\\\\"}, {L"\\\\.\\UNC\\", L"\\\\"},
      {L"\\??\\", L""},                {L"\\\\?\\", L""},          {L"\\\\.\\", L""},
      {L"\\DosDevices\\", L""},        {L"\\GLOBAL??\\", L""},     {L"\\Device\\Mup\\", L"\\\\"},
      {L"\\Device\\LanmanRedirector\\", L"\\\\"},
  };
  for (const Prefix& each : Prefixes) {
    std::wstring_view prefix(each.prefix);
    if (StartsWithIgnoringCase(text, prefix)) {
      text.replace(0, prefix.size(), each.replacement);
      // The redirector's form names the connection first: ";X:0000000000001234\server\share".
      if (text.size() > 2 && text[2] == L';') {
        size_t next = text.find(L'\\', 2);
        text.erase(2, next == std::wstring::npos ? std::wstring::npos : next + 1 - 2);
      }
      break;
    }
  }
  // Only a name in a device's form asks for the devices of the drives (never one in a drive's form, as Wine gives).
  if (!StartsWithIgnoringCase(text, L"\\DEVICE\\")) return text;
  for (const Device& each : DevicesOfDrives()) {
    if (StartsWithIgnoringCase(text, each.device) &&
        (text.size() == each.device.size() || text[each.device.size()] == L'\\')) {
      text.replace(0, each.device.size(), each.drive);
      break;
    }
  }
  return text;
}

std::wstring PathForms::NormalOfGivenPath(std::wstring_view fullPath) const {
  return Normal(platform::Wow64Folders::OfThisSystem().FileOfThisModulesPath(fullPath));
}

std::wstring PathForms::Normal(std::wstring_view name) const {
  std::wstring text = DriveForm(name);
  UpperCase(text);
  while (!text.empty() && text.back() == L'\\') text.pop_back();
  return text;
}

std::wstring ExtendedPath(const std::wstring& full) {
  if (full.size() < MAX_PATH || full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0) return full;
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring AbsolutePath(std::wstring_view typed) {
  std::wstring path(typed);
  DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed != 0) {
    std::wstring full(needed, L'\0');
    DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (written != 0 && written < needed) path.assign(full.data(), written);
  }
  return path;
}

std::wstring LongForm(const std::wstring& absolute) {
  std::wstring path = absolute;
  std::wstring extended = ExtendedPath(path);
  DWORD longNeeded = platform::GetLongPathNameW(extended.c_str(), nullptr, 0);
  if (longNeeded != 0) {
    std::wstring longPath(longNeeded, L'\0');
    DWORD written = platform::GetLongPathNameW(extended.c_str(), longPath.data(), longNeeded);
    if (written != 0 && written < longNeeded) path.assign(longPath.data(), written);
  }
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
  return path;
}

std::wstring FullPath(std::wstring_view typed) { return LongForm(AbsolutePath(typed)); }

bool IsHeld(const std::vector<HeldPath>& paths, std::wstring_view normalName) {
  return HeldPathSet(paths).Holds(normalName);
}

HeldPathSet::HeldPathSet(const std::vector<HeldPath>& paths) {
  whole_.reserve(paths.size());
  for (const HeldPath& path : paths) {
    whole_.insert(path.normal);
    if (path.folder) folders_.insert(path.normal);
  }
}

bool HeldPathSet::Holds(std::wstring_view normalName) const {
  std::wstring key(normalName);
  if (whole_.count(key) != 0) return true;
  if (folders_.empty()) return false;
  // Each folder above the name, the nearest first.
  for (size_t cut = key.find_last_of(L'\\'); cut != std::wstring::npos && cut > 0;
       cut = key.find_last_of(L'\\', cut - 1)) {
    key.resize(cut);
    if (folders_.count(key) != 0) return true;
  }
  return false;
}

bool MayBeLoaded(const std::wstring& fullPath, bool folder) {
  if (folder) return true;
  platform::FileHandle file(CreateFileW(ExtendedPath(fullPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return true;
  char start[2] = {};
  DWORD read = 0;
  if (!ReadFile(file.Get(), start, sizeof(start), &read, nullptr)) return true;
  return read == sizeof(start) && start[0] == 'M' && start[1] == 'Z';
}

namespace {

using NameWanted = std::function<bool(const std::wstring& normal)>;

// The search of holds and find: the handles whose names are wanted, then, where
// modules may be wanted, the images and modules of the processes.
Search SearchProcesses(const NameWanted& wanted, bool modules, const std::vector<DWORD>& pids,
                       const PathForms& forms, const std::atomic<bool>* stop, bool keepDuplicates) {
  Search search;
  // One bound for all of it: the handles' names and the modules.
  LONGLONG deadline = platform::SteadyNow() + SearchTime;
  if (IsNtPlatform) {
    // The handles of other users' processes, where the token may have the privilege.
    nt::DebugPrivilegeScope privilege;
    std::shared_ptr<NameWork> work = NewNameWork(forms);
    if (work) {
      work->wanted = wanted;
      work->keepDuplicates = keepDuplicates;
      SearchHandles(work, deadline, search, stop);
    } else {
      search.handlesAsked = false;
    }
    if (modules && !search.stopped) SearchModulesOnNt(wanted, forms, pids, deadline, search);
  } else {
    search.handlesAsked = false;
    SearchModulesWithToolHelp(wanted, forms, pids, deadline, search);
  }
  return search;
}

}  // namespace

Search FindHolders(const std::vector<HeldPath>& paths, bool mayBeLoaded, const std::vector<DWORD>& pids,
                   const PathForms& forms, const std::atomic<bool>* stop, bool keepDuplicates) {
  // One set for all the names, shared with the workers (which may outlive the search).
  auto set = std::make_shared<const HeldPathSet>(paths);
  NameWanted held = [set](const std::wstring& normal) { return set->Holds(normal); };
  return SearchProcesses(held, mayBeLoaded, pids, forms, stop, keepDuplicates);
}

Search FindPathsContaining(std::wstring_view text, const std::vector<DWORD>& pids, const PathForms& forms,
                           const std::atomic<bool>* stop) {
  // The text in the form the names are compared in, its ends kept: \logs\ finds what lies in a logs folder.
  std::wstring part(text);
  for (WCHAR& unit : part) {
    if (unit == L'/') unit = L'\\';
  }
  UpperCase(part);
  NameWanted contains = [part](const std::wstring& normal) {
    return !part.empty() && normal.find(part) != std::wstring::npos;
  };
  return SearchProcesses(contains, true, pids, forms, stop, false);
}

OpenFiles OpenFilesOf(DWORD pid, LONGLONG createdAt, LONGLONG timeBound) {
  OpenFiles files;
  LONGLONG deadline = platform::SteadyNow() + timeBound;
  if (!IsNtPlatform) {
    files.outcome = OpenFiles::Outcome::NotOnThisSystem;
    return files;
  }
  nt::DebugPrivilegeScope privilege;
  std::shared_ptr<NameWork> work = NewNameWork(PathForms());
  if (!work) {
    files.outcome = OpenFiles::Outcome::NotOnThisSystem;
    return files;
  }
  HANDLE owner = GetCurrentProcess();
  if (pid != GetCurrentProcessId()) {
    platform::ProcessHandle opened = platform::OpenWithQuery(pid, PROCESS_DUP_HANDLE);
    if (!opened) {
      files.outcome = OpenFiles::Outcome::ProcessNotOpened;
      files.error = GetLastError();
      return files;
    }
    owner = opened.Get();
    work->owners.push_back(std::move(opened));
  }
  // The report's process, not one that took its PID since.
  std::optional<LONGLONG> created = platform::CreationTimeOf(owner);
  if (createdAt != 0 && created && *created != createdAt) {
    files.outcome = OpenFiles::Outcome::ProcessGone;
    return files;
  }
  HandlesFrom from = FileHandlesOf(owner, pid, *work);
  if (from == HandlesFrom::Nowhere) {
    files.outcome = OpenFiles::Outcome::NoHandles;
    return files;
  }
  // A slot may hold no handle: a copy that fails says nothing then.
  files.walkedSlots = from == HandlesFrom::Slots;
  Search counts;
  std::vector<std::pair<std::wstring, std::wstring>> named;  // normal form, drive-letter form
  AskEveryName(work, deadline, counts, nullptr,
               [&](const NameJob&, Asked asked, std::wstring&& name, platform::KernelHandle&&) {
                 if (asked == Asked::NotDuplicated) {
                   if (!files.walkedSlots) ++files.notAsked;
                 } else if (asked == Asked::File) {
                   if (IsFileSystemPath(name)) {
                     named.emplace_back(work->forms.Normal(name), std::move(name));
                   } else {
                     ++files.otherHandles;
                   }
                 }
               });
  files.notLookedAt = counts.unaskedHandles;
  // Each path once, in the order of its normal form.
  std::sort(named.begin(), named.end());
  for (size_t index = 0; index < named.size(); ++index) {
    if (index > 0 && named[index].first == named[index - 1].first) continue;
    files.paths.push_back(std::move(named[index].second));
  }
  return files;
}

}  // namespace holders
