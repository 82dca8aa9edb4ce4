// The listing's details table: filled as the listing walks its snapshot, then
// status, titles, tree and GUI counts taken at a reader's first request.
#include "backend/process_layer/listing_details.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend/nt/debug_privilege_and_control.h"
#include "backend/process_layer/process_details.h"
#include "backend/process_layer/running_services.h"
#include "backend/nt/thread_records.h"
#include "backend/process_layer/window_figures.h"
#include "platform/per_thread.h"
#include "platform/text_encoding.h"

namespace listing {
namespace {

constexpr wchar_t NotResponding[] = L"Not responding";
constexpr wchar_t Suspended[] = L"Suspended";

struct ProcessDetails {
  nt::KernelSuspension suspension;
  uint32_t firstThread;  // the threads' identifiers, in the table's pool
  uint32_t threadCount;
  // Taken at the first request in the listing.
  bool statusTaken;
  bool guiTaken;
  const wchar_t* status;  // null: none
  GuiObjectCounts gui;
  bool treeNameTaken;
  bool ansiTitleTaken;
  bool ansiTreeNameTaken;
  std::wstring treeName;
  std::string ansiTitle;
  std::string ansiTreeName;
};

// What the listing shows of the services a process runs.
struct ServiceTexts {
  std::wstring names;
  std::wstring displayNames;
  std::string ansiNames;
  std::string ansiDisplayNames;
};

}  // namespace

struct DetailsTable {
  std::vector<ProcessDetails> processes;
  std::vector<tree::TreeRecord> ancestry;
  std::vector<DWORD> threadIds;
  // Guards everything below and what the processes' details take at the
  // first request; the three vectors above stay as the listing left them.
  std::mutex lazy;
  // Taken at the first request of either.
  bool windowsTaken = false;
  windows::WindowFigures windows;
  bool treeTaken = false;
  tree::ProcessTree tree;
  bool heldThreadsPruned = false;
  // Taken at the first request of a service text: only the processes that run one.
  bool servicesTaken = false;
  std::unordered_map<size_t, ServiceTexts> services;
};

namespace {

// The table each listing thread is filling, and the threads the last one
// held, so that the next has room for as many and does not grow thread by thread.
platform::PerThread<DetailsTable> Filling;
std::atomic<size_t> LastThreadCount{0};
const std::wstring NoText;
// The threads asked for their suspend counts, held across listings and
// shared by every listing's readers.
std::mutex HeldThreadsMutex;
nt::HeldThreads HeldThreads;

// The bytes that belong to a record of the thread's open snapshot: up to the
// next record, or to the block's end for the last one; only the record
// itself when it does not lie in the snapshot.
size_t RecordBytes(const nt::SystemProcessInformation& record) {
  const nt::SystemProcessSnapshot* snapshot = nt::CallingThreadSnapshot();
  auto start = reinterpret_cast<const std::byte*>(&record);
  const std::byte* begin = snapshot != nullptr ? snapshot->buffer.get() : nullptr;
  if (begin == nullptr || start < begin || start >= begin + snapshot->bufferLength) return sizeof(record);
  size_t remaining = static_cast<size_t>(begin + snapshot->bufferLength - start);
  if (record.NextEntryOffset != 0 && record.NextEntryOffset < remaining) return record.NextEntryOffset;
  return remaining;
}

// Whether the ANSI code page holds the four characters of the branches.
bool AnsiCodePageHasBranchCharacters() {
  static const bool has = [] {
    const wchar_t branches[] = L"\u2502\u251C\u2514\u2500";
    char converted[16];
    BOOL usedDefault = FALSE;
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, branches, 4, converted, sizeof(converted),
                                     nullptr, &usedDefault);
    return length > 0 && !usedDefault;
  }();
  return has;
}

std::string AnsiTreeName(std::wstring text) {
  if (!AnsiCodePageHasBranchCharacters()) {
    for (wchar_t& c : text) {
      c = c == L'\u2502' ? L'|' : c == L'\u251C' ? L'+' : c == L'\u2514' ? L'`' : c == L'\u2500' ? L'-' : c;
    }
  }
  return platform::Utf16ToAnsi(text);
}

// With the table's lock held.
void TakeWindows(DetailsTable& table) {
  if (table.windowsTaken) return;
  table.windows = windows::TakeWindowFigures();
  table.windowsTaken = true;
}

const tree::ProcessTree& TakeTree(DetailsTable& table) {
  if (!table.treeTaken) {
    table.tree = tree::BuildProcessTree(table.ancestry.data(), table.ancestry.size());
    table.treeTaken = true;
  }
  return table.tree;
}

const std::wstring& TakeTreeName(DetailsTable& table, size_t index, std::wstring_view imageName) {
  ProcessDetails& details = table.processes[index];
  if (!details.treeNameTaken) {
    details.treeNameTaken = true;
    details.treeName = tree::PrefixOf(TakeTree(table), index);
    details.treeName.append(imageName);
  }
  return details.treeName;
}

// How many display names a service host's description shows before "+N more".
constexpr size_t DisplayNamesShown = 2;

// The listed process of each service of the list, in the list's order, by
// the listing's indices; pid 0 (a service without a process yet) is nobody's.
std::vector<std::pair<size_t, const services::RunningService*>> ListedProcessesOf(
    const std::vector<services::RunningService>& running, const std::unordered_map<DWORD, size_t>& indexOfPid) {
  std::vector<std::pair<size_t, const services::RunningService*>> given;
  for (const services::RunningService& service : running) {
    if (service.pid == 0) continue;
    auto at = indexOfPid.find(service.pid);
    if (at != indexOfPid.end()) given.emplace_back(at->second, &service);
  }
  return given;
}

// With the table's lock held: one list of the service manager's, each
// service given to the listed process of its PID. A recent list is taken
// again only while no listed process started after it: a new service's
// process is a new process.
void TakeServices(DetailsTable& table) {
  if (table.servicesTaken) return;
  table.servicesTaken = true;
  std::unordered_map<DWORD, size_t> indexOfPid;
  indexOfPid.reserve(table.ancestry.size());
  LONGLONG youngest = 0;
  for (size_t index = 0; index < table.ancestry.size(); ++index) {
    indexOfPid.emplace(table.ancestry[index].pid, index);
    youngest = std::max(youngest, table.ancestry[index].createTime);
  }
  std::shared_ptr<const services::KeptServiceList> list = services::RecentRunningServices(youngest);
  auto given = ListedProcessesOf(list->services, indexOfPid);
  std::unordered_map<size_t, size_t> displayNamesCounted;
  for (const auto& [index, service] : given) {
    ServiceTexts& texts = table.services[index];
    size_t& counted = displayNamesCounted[index];
    if (!texts.names.empty()) texts.names += L", ";
    texts.names += service->name;
    if (counted < DisplayNamesShown) {
      if (!texts.displayNames.empty()) texts.displayNames += L", ";
      texts.displayNames += service->displayName.empty() ? service->name : service->displayName;
    }
    ++counted;
  }
  for (auto& [index, texts] : table.services) {
    size_t counted = displayNamesCounted[index];
    if (counted > DisplayNamesShown) {
      texts.displayNames += L", +" + std::to_wstring(counted - DisplayNamesShown) + L" more";
    }
    texts.ansiNames = platform::Utf16ToAnsi(texts.names);
    texts.ansiDisplayNames = platform::Utf16ToAnsi(texts.displayNames);
  }
}

// The process's service texts, or null for a process that runs none.
const ServiceTexts* ServiceTextsOf(DetailsTable& table, size_t index) {
  std::lock_guard<std::mutex> lock(table.lazy);
  TakeServices(table);
  auto at = table.services.find(index);
  return at != table.services.end() ? &at->second : nullptr;
}

}  // namespace

void BeginDetails(size_t expectedProcesses) {
  details::ForgetDriveDevices();
  auto filling = std::make_unique<DetailsTable>();
  filling->processes.reserve(expectedProcesses);
  filling->ancestry.reserve(expectedProcesses);
  size_t threads = LastThreadCount;
  filling->threadIds.reserve(threads + threads / 8);
  Filling.Replace(std::move(filling));
}

void RecordDetails(const nt::SystemProcessInformation& record) {
  DetailsTable* filling = Filling.Find();
  if (filling == nullptr) return;
  ProcessDetails details{};
  details.firstThread = static_cast<uint32_t>(filling->threadIds.size());
  details.suspension = nt::ReadThreadRecords(record, RecordBytes(record), filling->threadIds);
  details.threadCount = static_cast<uint32_t>(filling->threadIds.size() - details.firstThread);
  filling->processes.push_back(details);
  filling->ancestry.push_back(tree::TreeRecord{static_cast<DWORD>(record.UniqueProcessId),
                                               static_cast<DWORD>(record.InheritedFromUniqueProcessId),
                                               record.CreateTime.QuadPart});
}

std::shared_ptr<DetailsTable> EndDetails() {
  std::unique_ptr<DetailsTable> filled = Filling.Take();
  if (filled != nullptr) LastThreadCount = filled->threadIds.size();
  // No open process outlives the listing it was opened for.
  {
    std::lock_guard<std::mutex> lock(details::SharedProcessOpenMutex());
    details::TheSharedProcessOpen().Release();
  }
  return std::shared_ptr<DetailsTable>(std::move(filled));
}

void ForgetDetails() {
  services::ForgetRunningServices();
  {
    std::lock_guard<std::mutex> lock(details::SharedProcessOpenMutex());
    details::TheSharedProcessOpen().Release();
  }
  std::lock_guard<std::mutex> lock(HeldThreadsMutex);
  HeldThreads.Forget();
}

const std::wstring& StatusOf(DetailsTable& table, size_t index) {
  static const std::wstring NotRespondingText = NotResponding;
  static const std::wstring SuspendedText = Suspended;
  if (index >= table.processes.size()) return NoText;
  std::lock_guard<std::mutex> lock(table.lazy);
  ProcessDetails& details = table.processes[index];
  if (!details.statusTaken) {
    TakeWindows(table);
    details.statusTaken = true;
    const tree::TreeRecord& process = table.ancestry[index];
    bool suspended = details.suspension == nt::KernelSuspension::Suspended;
    if (details.suspension == nt::KernelSuspension::NotFilled) {
      std::lock_guard<std::mutex> held(HeldThreadsMutex);
      // The threads of processes that left since the last listing are let go.
      if (!table.heldThreadsPruned) {
        table.heldThreadsPruned = true;
        HeldThreads.KeepOnly(table.threadIds.data(), table.threadIds.size());
      }
      suspended = HeldThreads.AllSuspended(process.pid, process.createTime,
                                           table.threadIds.data() + details.firstThread, details.threadCount);
    }
    const windows::ProcessWindowFigures* windows = table.windows.Find(process.pid);
    details.status = suspended                                       ? Suspended
                     : windows != nullptr && windows->hasHungWindow ? NotResponding
                                                                     : nullptr;
  }
  if (details.status == Suspended) return SuspendedText;
  if (details.status == NotResponding) return NotRespondingText;
  return NoText;
}

const std::wstring& WindowTitleOf(DetailsTable& table, size_t index) {
  if (index >= table.processes.size()) return NoText;
  std::lock_guard<std::mutex> lock(table.lazy);
  TakeWindows(table);
  const windows::ProcessWindowFigures* windows = table.windows.Find(table.ancestry[index].pid);
  return windows != nullptr ? windows->mainWindowTitle : NoText;
}

const tree::ProcessTree& TreeOfListing(DetailsTable& table) {
  std::lock_guard<std::mutex> lock(table.lazy);
  return TakeTree(table);
}

const std::wstring& TreeNameOf(DetailsTable& table, size_t index, std::wstring_view imageName) {
  if (index >= table.processes.size()) return NoText;
  std::lock_guard<std::mutex> lock(table.lazy);
  return TakeTreeName(table, index, imageName);
}

const std::string& AnsiStatusOf(DetailsTable& table, size_t index) {
  static const std::string NotRespondingText = "Not responding";
  static const std::string SuspendedText = "Suspended";
  static const std::string None;
  const std::wstring& status = StatusOf(table, index);
  return status.empty() ? None : status == NotResponding ? NotRespondingText : SuspendedText;
}

const std::string& AnsiWindowTitleOf(DetailsTable& table, size_t index) {
  static const std::string None;
  if (index >= table.processes.size()) return None;
  const std::wstring& title = WindowTitleOf(table, index);
  std::lock_guard<std::mutex> lock(table.lazy);
  ProcessDetails& details = table.processes[index];
  if (!details.ansiTitleTaken) {
    details.ansiTitleTaken = true;
    details.ansiTitle = platform::Utf16ToAnsi(title);
  }
  return details.ansiTitle;
}

const std::string& AnsiTreeNameOf(DetailsTable& table, size_t index, std::wstring_view imageName) {
  static const std::string None;
  if (index >= table.processes.size()) return None;
  std::lock_guard<std::mutex> lock(table.lazy);
  ProcessDetails& details = table.processes[index];
  if (!details.ansiTreeNameTaken) {
    details.ansiTreeNameTaken = true;
    details.ansiTreeName = AnsiTreeName(TakeTreeName(table, index, imageName));
  }
  return details.ansiTreeName;
}

const std::wstring& ServicesOf(DetailsTable& table, size_t index) {
  const ServiceTexts* texts = ServiceTextsOf(table, index);
  return texts != nullptr ? texts->names : NoText;
}

const std::wstring& ServiceDisplayNamesOf(DetailsTable& table, size_t index) {
  const ServiceTexts* texts = ServiceTextsOf(table, index);
  return texts != nullptr ? texts->displayNames : NoText;
}

const std::string& AnsiServicesOf(DetailsTable& table, size_t index) {
  static const std::string None;
  const ServiceTexts* texts = ServiceTextsOf(table, index);
  return texts != nullptr ? texts->ansiNames : None;
}

const std::string& AnsiServiceDisplayNamesOf(DetailsTable& table, size_t index) {
  static const std::string None;
  const ServiceTexts* texts = ServiceTextsOf(table, index);
  return texts != nullptr ? texts->ansiDisplayNames : None;
}

GuiObjectCounts GuiObjectsOf(DetailsTable& table, size_t index) {
  if (index >= table.processes.size()) return GuiObjectCounts{};
  std::lock_guard<std::mutex> lock(table.lazy);
  ProcessDetails& details = table.processes[index];
  if (!details.guiTaken) {
    details.guiTaken = true;
    const tree::TreeRecord& process = table.ancestry[index];
    std::lock_guard<std::mutex> open(details::SharedProcessOpenMutex());
    HANDLE handle = details::TheSharedProcessOpen().Process(process.pid, process.createTime);
    if (handle != nullptr) {
      details.gui.gdiObjects = nt::GetGuiObjectCount(handle, GR_GDIOBJECTS);
      details.gui.userObjects = nt::GetGuiObjectCount(handle, GR_USEROBJECTS);
    }
  }
  return details.gui;
}

}  // namespace listing
