#include "backend/listing_details.h"

#include <utility>
#include <vector>

#include "backend/ntproc.h"
#include "backend/process_details.h"
#include "backend/thread_records.h"
#include "backend/window_figures.h"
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

struct DetailsTable {
  std::vector<ProcessDetails> processes;
  std::vector<tree::TreeRecord> ancestry;
  std::vector<DWORD> threadIds;
  // Taken at the first request of either.
  bool windowsTaken = false;
  windows::WindowFigures windows;
  bool treeTaken = false;
  tree::ProcessTree tree;
  bool heldThreadsPruned = false;

  void Clear() {
    processes.clear();
    ancestry.clear();
    threadIds.clear();
    windowsTaken = false;
    windows = windows::WindowFigures{};
    treeTaken = false;
    tree = tree::ProcessTree{};
    heldThreadsPruned = false;
  }
};

DetailsTable Listed;
DetailsTable Filling;
bool IsFilling = false;
const std::wstring NoText;
// The threads asked for their suspend counts, held across listings.
nt::HeldThreads HeldThreads;

// The bytes that belong to a record of the open snapshot: up to the next
// record, or to the block's end for the last one; only the record itself
// when it does not lie in the snapshot.
size_t RecordBytes(const nt::SystemProcessInformation& record) {
  const nt::SystemProcessSnapshot& snapshot = nt::TheSystemProcessSnapshot;
  auto start = reinterpret_cast<const std::byte*>(&record);
  const std::byte* begin = snapshot.buffer.get();
  if (begin == nullptr || start < begin || start >= begin + snapshot.bufferLength) return sizeof(record);
  size_t remaining = static_cast<size_t>(begin + snapshot.bufferLength - start);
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

void TakeWindows() {
  if (Listed.windowsTaken) return;
  Listed.windows = windows::TakeWindowFigures();
  Listed.windowsTaken = true;
}

}  // namespace

void BeginDetails() {
  details::ForgetDriveDevices();
  Filling.Clear();
  IsFilling = true;
}

void RecordDetails(const nt::SystemProcessInformation& record) {
  if (!IsFilling) return;
  ProcessDetails details{};
  details.firstThread = static_cast<uint32_t>(Filling.threadIds.size());
  details.suspension = nt::ReadThreadRecords(record, RecordBytes(record), Filling.threadIds);
  details.threadCount = static_cast<uint32_t>(Filling.threadIds.size() - details.firstThread);
  Filling.processes.push_back(details);
  Filling.ancestry.push_back(tree::TreeRecord{static_cast<DWORD>(record.UniqueProcessId),
                                              static_cast<DWORD>(record.InheritedFromUniqueProcessId),
                                              record.CreateTime.QuadPart});
}

void EndDetails() {
  if (!IsFilling) return;
  IsFilling = false;
  // The swap keeps both tables' memory for the listings to come. No open
  // process outlives the listing it was opened for.
  std::swap(Listed, Filling);
  details::TheSharedProcessOpen().Release();
}

void ForgetDetails() {
  details::TheSharedProcessOpen().Release();
  HeldThreads.Forget();
  Listed = DetailsTable{};
  Filling = DetailsTable{};
  IsFilling = false;
}

const std::wstring& StatusOf(size_t index) {
  static const std::wstring NotRespondingText = NotResponding;
  static const std::wstring SuspendedText = Suspended;
  if (index >= Listed.processes.size()) return NoText;
  ProcessDetails& details = Listed.processes[index];
  if (!details.statusTaken) {
    TakeWindows();
    details.statusTaken = true;
    const tree::TreeRecord& process = Listed.ancestry[index];
    bool suspended = details.suspension == nt::KernelSuspension::Suspended;
    if (details.suspension == nt::KernelSuspension::NotFilled) {
      // The threads of processes that left since the last listing are let go.
      if (!Listed.heldThreadsPruned) {
        Listed.heldThreadsPruned = true;
        HeldThreads.KeepOnly(Listed.threadIds.data(), Listed.threadIds.size());
      }
      suspended = HeldThreads.AllSuspended(process.pid, process.createTime,
                                           Listed.threadIds.data() + details.firstThread, details.threadCount);
    }
    const windows::ProcessWindowFigures* windows = Listed.windows.Find(process.pid);
    details.status = suspended                                       ? Suspended
                     : windows != nullptr && windows->hasHungWindow ? NotResponding
                                                                     : nullptr;
  }
  if (details.status == Suspended) return SuspendedText;
  if (details.status == NotResponding) return NotRespondingText;
  return NoText;
}

const std::wstring& WindowTitleOf(size_t index) {
  if (index >= Listed.processes.size()) return NoText;
  TakeWindows();
  const windows::ProcessWindowFigures* windows = Listed.windows.Find(Listed.ancestry[index].pid);
  return windows != nullptr ? windows->mainWindowTitle : NoText;
}

const tree::ProcessTree& TreeOfListing() {
  if (!Listed.treeTaken) {
    Listed.tree = tree::BuildProcessTree(Listed.ancestry.data(), Listed.ancestry.size());
    Listed.treeTaken = true;
  }
  return Listed.tree;
}

const std::wstring& TreeNameOf(size_t index, std::wstring_view imageName) {
  if (index >= Listed.processes.size()) return NoText;
  ProcessDetails& details = Listed.processes[index];
  if (!details.treeNameTaken) {
    details.treeNameTaken = true;
    details.treeName = tree::PrefixOf(TreeOfListing(), index);
    details.treeName.append(imageName);
  }
  return details.treeName;
}

const std::string& AnsiStatusOf(size_t index) {
  static const std::string NotRespondingText = "Not responding";
  static const std::string SuspendedText = "Suspended";
  static const std::string None;
  const std::wstring& status = StatusOf(index);
  return status.empty() ? None : status == NotResponding ? NotRespondingText : SuspendedText;
}

const std::string& AnsiWindowTitleOf(size_t index) {
  static const std::string None;
  if (index >= Listed.processes.size()) return None;
  ProcessDetails& details = Listed.processes[index];
  if (!details.ansiTitleTaken) {
    details.ansiTitleTaken = true;
    details.ansiTitle = platform::Utf16ToAnsi(WindowTitleOf(index));
  }
  return details.ansiTitle;
}

const std::string& AnsiTreeNameOf(size_t index, std::wstring_view imageName) {
  static const std::string None;
  if (index >= Listed.processes.size()) return None;
  ProcessDetails& details = Listed.processes[index];
  if (!details.ansiTreeNameTaken) {
    details.ansiTreeNameTaken = true;
    details.ansiTreeName = AnsiTreeName(TreeNameOf(index, imageName));
  }
  return details.ansiTreeName;
}

GuiObjectCounts GuiObjectsOf(size_t index) {
  if (index >= Listed.processes.size()) return GuiObjectCounts{};
  ProcessDetails& details = Listed.processes[index];
  if (!details.guiTaken) {
    details.guiTaken = true;
    const tree::TreeRecord& process = Listed.ancestry[index];
    HANDLE handle = details::TheSharedProcessOpen().Process(process.pid, process.createTime);
    if (handle != nullptr) {
      details.gui.gdiObjects = nt::GetGuiObjectCount(handle, GR_GDIOBJECTS);
      details.gui.userObjects = nt::GetGuiObjectCount(handle, GR_USEROBJECTS);
    }
  }
  return details.gui;
}

}  // namespace listing
