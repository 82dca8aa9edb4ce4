// The published listings: each closed listing's figures with their CPU shares
// and transfer rates, and the texts its processes keep from listing to listing.
#include "backend/process_layer/process_figures.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "backend/process_layer/command_line.h"
#include "backend/process_layer/listing_details.h"
#include "backend/nt/debug_privilege_and_control.h"
#include "backend/process_layer/process_details.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "platform/per_thread.h"
#include "platform/text_encoding.h"
#include "report/path_file_name.h"
#include "report/version_strings.h"

namespace figures {
namespace {

struct FiguresTable {
  std::vector<ProcessFigures> processes;  // in the listing's order
  // Open addressing over PID / 4 (the system hands out multiples of 4): a
  // look-up is one or two probes, with no branch that depends on the order.
  std::vector<int32_t> slots;  // an index into processes, or -1
  std::wstring imageNames;
  LONGLONG moment = 0;  // when the snapshot was taken, 100-nanosecond units
  unsigned long long order = 0;  // the snapshots' order: a later snapshot has a greater one
  // While the table fills: the listing published when it began, which hands
  // on what each process is asked once, and whether the system can be asked.
  std::shared_ptr<const Listing> before;
  bool asksCritical = false;
};

// The texts of one process, shared by the listings that list it (the same
// PID and creation time), so a reused PID never shows another process's
// texts. Read and written only with details::SharedProcessOpenMutex held; a
// text, once fetched, is never changed.
struct ProcessTexts {
  std::wstring texts[static_cast<int>(ProcessText::Count)];
  std::string ansiTexts[static_cast<int>(ProcessText::Count)];
  bool fetched[static_cast<int>(ProcessText::Count)] = {};
  bool converted[static_cast<int>(ProcessText::Count)] = {};
  std::string ansiFileName;  // the image name does not change while the process lives
};

}  // namespace

struct Listing {
  FiguresTable table;
  std::vector<std::shared_ptr<ProcessTexts>> texts;  // in the listing's order
  std::shared_ptr<listing::DetailsTable> details;
  unsigned generation = 0;
};

namespace {

// The table each listing thread is filling.
platform::PerThread<FiguresTable> Filling;
// The sizes of the last filled table: the next is made with room for as
// much and a little more, so that it does not grow record by record.
std::atomic<size_t> LastProcessCount{0};
std::atomic<size_t> LastImageNamesLength{0};
// Counts the listings' snapshots, in the order they were taken.
std::atomic<unsigned long long> SnapshotOrder{0};

size_t WithRoomToGrow(size_t size) { return size + size / 8 + 16; }
// Listings close one at a time, each measured against the one it replaces.
std::mutex ClosingMutex;
unsigned Generation = 0;
// The last published listing; its lock is held only to copy or swap it.
std::mutex PublishedMutex;
std::shared_ptr<const Listing> Published;
// With SharedProcessOpenMutex held.
details::UserNames UserNames;

DWORD ProcessorCount() {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  return system.dwNumberOfProcessors > 0 ? system.dwNumberOfProcessors : 1;
}

// At least twice as many slots as processes, so that the probing stays short.
void IndexByPid(FiguresTable& table) {
  size_t size = 16;
  while (size < 2 * table.processes.size()) size *= 2;
  table.slots.assign(size, -1);
  size_t mask = size - 1;
  for (size_t index = 0; index < table.processes.size(); ++index) {
    size_t slot = (table.processes[index].pid >> 2) & mask;
    // A PID the kernel lists twice keeps its first record.
    bool known = false;
    while (table.slots[slot] >= 0 && !known) {
      known = table.processes[static_cast<size_t>(table.slots[slot])].pid == table.processes[index].pid;
      if (!known) slot = (slot + 1) & mask;
    }
    if (!known) table.slots[slot] = static_cast<int32_t>(index);
  }
}

const ProcessFigures* FindIn(const FiguresTable& table, DWORD pid) {
  if (table.slots.empty()) return nullptr;
  size_t mask = table.slots.size() - 1;
  for (size_t slot = (pid >> 2) & mask;; slot = (slot + 1) & mask) {
    int32_t index = table.slots[slot];
    if (index < 0) return nullptr;
    const ProcessFigures& process = table.processes[static_cast<size_t>(index)];
    if (process.pid == pid) return &process;
  }
}

// The sample a share at this moment is measured against: the newest one at
// least the preferred interval older, else the oldest one at least the
// shortest interval older; null when there is neither.
const CpuSample* BaselineOf(const CpuHistory& history, LONGLONG moment) {
  for (int index = history.count - 1; index >= 0; --index) {
    if (moment - history.samples[index].moment >= PreferredCpuInterval) return &history.samples[index];
  }
  if (history.count > 0 && moment - history.samples[0].moment >= ShortestCpuInterval) return &history.samples[0];
  return nullptr;
}

void DropOldestSamples(CpuHistory& history, int count) {
  if (count <= 0) return;
  std::copy(history.samples + count, history.samples + history.count, history.samples);
  history.count -= count;
}

// Drops the samples older than the longest interval.
void DropStaleSamples(CpuHistory& history, LONGLONG moment) {
  int stale = 0;
  while (stale < history.count && moment - history.samples[stale].moment > LongestCpuInterval) ++stale;
  DropOldestSamples(history, stale);
}

// Adds a listing's sample when the newest kept one is far enough behind;
// when the history is full its oldest sample goes.
void AddSample(CpuHistory& history, const CpuSample& sample) {
  if (history.count > 0 && sample.moment - history.samples[history.count - 1].moment < SampleSpacing) return;
  if (history.count == CpuHistory::Capacity) DropOldestSamples(history, 1);
  history.samples[history.count++] = sample;
}

ULONGLONG TransferredBy(const ProcessFigures& process) { return process.ioRead + process.ioWrite + process.ioOther; }

// The process's share and transfer rate from a sample to its figures at a
// later moment; none over no time.
void MeasureShare(ProcessFigures& process, const CpuSample& baseline, LONGLONG moment, ULONGLONG cpuTime,
                  ULONGLONG transferred, double processors) {
  if (moment <= baseline.moment) return;
  double elapsed = static_cast<double>(moment - baseline.moment);
  double used = cpuTime >= baseline.cpuTime ? static_cast<double>(cpuTime - baseline.cpuTime) : 0.0;
  process.cpuShare = std::min(100.0, used * 100.0 / (elapsed * processors));
  double bytes = transferred >= baseline.transferred ? static_cast<double>(transferred - baseline.transferred) : 0.0;
  process.ioRate = bytes * 1e7 / elapsed;
}

// Each process takes over its history from the previous table (the same PID
// and creation time), measures its share against it and adds its sample;
// processes that ended leave their history behind with that table. Returns
// how many processes had a sample to measure against.
size_t MeasureCpuShares(FiguresTable& table, const FiguresTable& previous) {
  double processors = ProcessorCount();
  size_t measured = 0;
  for (ProcessFigures& process : table.processes) {
    const ProcessFigures* before = FindIn(previous, process.pid);
    if (before != nullptr && before->createTime == process.createTime) process.history = before->history;
    DropStaleSamples(process.history, table.moment);
    const CpuSample* baseline = BaselineOf(process.history, table.moment);
    ULONGLONG transferred = TransferredBy(process);
    if (baseline != nullptr) {
      MeasureShare(process, *baseline, table.moment, process.cpuTime, transferred, processors);
      ++measured;
    }
    AddSample(process.history, CpuSample{process.cpuTime, table.moment, transferred});
  }
  return measured;
}

// For a listing without a sample to measure against: one more kernel list,
// the shortest interval after the listing's snapshot, and each process's
// share from its listed sample to its record there. The listed sample stays
// in the history, so a reread soon after measures against it too.
void MeasureAgainstSecondList(FiguresTable& table) {
  LONGLONG waited = platform::SteadyNow() - table.moment;
  if (waited < ShortestCpuInterval) {
    platform::Pause(static_cast<DWORD>((ShortestCpuInterval - waited + 9999) / 10000));
  }
  double processors = ProcessorCount();
  LONGLONG moment = 0;
  nt::VisitOwnProcessList([&](const nt::SystemProcessInformation& record) {
    if (moment == 0) moment = platform::SteadyNow();
    const ProcessFigures* listed = FindIn(table, static_cast<DWORD>(record.UniqueProcessId));
    if (listed == nullptr || listed->createTime != record.CreateTime.QuadPart) return;
    ProcessFigures& process = table.processes[static_cast<size_t>(listed - table.processes.data())];
    CpuSample sample{process.cpuTime, table.moment, TransferredBy(process)};
    MeasureShare(process, sample, moment,
                 static_cast<ULONGLONG>(record.UserTime.QuadPart) + static_cast<ULONGLONG>(record.KernelTime.QuadPart),
                 static_cast<ULONGLONG>(record.ReadTransferCount.QuadPart) +
                     static_cast<ULONGLONG>(record.WriteTransferCount.QuadPart) +
                     static_cast<ULONGLONG>(record.OtherTransferCount.QuadPart),
                 processors);
  });
}

// Each process takes over its texts from the listing it replaces; a process
// that is new gets texts of its own. Texts of processes that ended go with
// the last listing that lists them.
void TakeOverTexts(Listing& listing, const Listing* previous) {
  listing.texts.resize(listing.table.processes.size());
  for (size_t index = 0; index < listing.texts.size(); ++index) {
    const ProcessFigures& process = listing.table.processes[index];
    const ProcessFigures* before = previous != nullptr ? FindIn(previous->table, process.pid) : nullptr;
    if (before != nullptr && before->createTime == process.createTime) {
      listing.texts[index] = previous->texts[static_cast<size_t>(before - previous->table.processes.data())];
    } else {
      listing.texts[index] = std::make_shared<ProcessTexts>();
    }
  }
}

ProcessTexts& TextsOf(const Listing& listing, const ProcessFigures& process) {
  return *listing.texts[ListedIndexOf(listing, process)];
}

// The path from the system's record of the PID, which needs no open, when
// its file name is the listed image name (a PID that passed on since names
// another file); else from the shared open, which checks the creation time.
std::wstring FetchPath(const Listing& listing, const ProcessFigures& process) {
  std::wstring path = details::ImagePathById(process.pid);
  std::wstring_view image = ListedImageName(listing, process);
  if (!path.empty() && !image.empty() && platform::SameNameIgnoringCase(PathFileName(path), image)) return path;
  return details::ImagePathOf(details::TheSharedProcessOpen().Process(process.pid, process.createTime));
}

std::wstring FetchText(const Listing& listing, const ProcessFigures& process, ProcessText text) {
  details::SharedProcessOpen& open = details::TheSharedProcessOpen();
  switch (text) {
    case ProcessText::Path:
      return FetchPath(listing, process);
    case ProcessText::Description:
    case ProcessText::Company:
    case ProcessText::FileVersion:
      break;  // all three at once, below
    case ProcessText::User:
      return UserNames.UserOf(open.Token(process.pid, process.createTime));
    case ProcessText::CommandLine: {
      HANDLE handle = open.Process(process.pid, process.createTime);
      return handle != nullptr ? nt::ReadCommandLine(handle) : std::wstring();
    }
    case ProcessText::Architecture:
      return details::ArchitectureOf(open.Process(process.pid, process.createTime));
    case ProcessText::Integrity:
      return details::IntegrityOf(open.Token(process.pid, process.createTime));
    case ProcessText::Count:
      break;
  }
  return std::wstring();
}

bool IsVersionText(ProcessText text) {
  return text == ProcessText::Description || text == ProcessText::Company || text == ProcessText::FileVersion;
}

// A text, fetched at its first request; with SharedProcessOpenMutex held.
const std::wstring& HeldTextOf(const Listing& listing, const ProcessFigures& process, ProcessText text) {
  ProcessTexts& texts = TextsOf(listing, process);
  int index = static_cast<int>(text);
  if (texts.fetched[index]) return texts.texts[index];
  if (IsVersionText(text)) {
    // One read of the executable's version texts, kept per path with the
    // report's (a program replaced at its path shows its own), fills all three.
    const std::wstring& path = HeldTextOf(listing, process, ProcessText::Path);
    FileVersionTexts version = path.empty() ? FileVersionTexts() : ReadFileVersionTextsW(path);
    texts.texts[static_cast<int>(ProcessText::Description)] = std::move(version.description);
    texts.texts[static_cast<int>(ProcessText::Company)] = std::move(version.company);
    texts.texts[static_cast<int>(ProcessText::FileVersion)] = std::move(version.fileVersion);
    for (ProcessText each : {ProcessText::Description, ProcessText::Company, ProcessText::FileVersion}) {
      texts.fetched[static_cast<int>(each)] = true;
    }
  } else {
    texts.texts[index] = FetchText(listing, process, text);
    texts.fetched[index] = true;
  }
  return texts.texts[index];
}

}  // namespace

void BeginListing() {
  auto filling = std::make_unique<FiguresTable>();
  size_t expected = WithRoomToGrow(LastProcessCount);
  filling->processes.reserve(expected);
  filling->imageNames.reserve(WithRoomToGrow(LastImageNamesLength));
  filling->moment = platform::SteadyNow();
  filling->order = ++SnapshotOrder;
  filling->before = LastListing();
  filling->asksCritical = details::SystemTellsCriticalProcesses();
  Filling.Replace(std::move(filling));
  listing::BeginDetails(expected);
}

const ProcessFigures* RecordProcess(const nt::SystemProcessInformation& process) {
  FiguresTable* filling = Filling.Find();
  if (filling == nullptr) return nullptr;
  ProcessFigures figures{};
  figures.pid = static_cast<DWORD>(process.UniqueProcessId);
  figures.parentPid = static_cast<DWORD>(process.InheritedFromUniqueProcessId);
  figures.createTime = process.CreateTime.QuadPart;
  figures.cpuTime = static_cast<ULONGLONG>(process.UserTime.QuadPart) +
                    static_cast<ULONGLONG>(process.KernelTime.QuadPart);
  figures.workingSet = process.WorkingSetSize;
  figures.privateBytes = process.PagefileUsage;
  figures.threads = process.NumberOfThreads;
  figures.handles = process.HandleCount;
  figures.basePriority = process.BasePriority;
  figures.cpuShare = -1.0;
  figures.ioRead = static_cast<ULONGLONG>(process.ReadTransferCount.QuadPart);
  figures.ioWrite = static_cast<ULONGLONG>(process.WriteTransferCount.QuadPart);
  figures.ioOther = static_cast<ULONGLONG>(process.OtherTransferCount.QuadPart);
  figures.ioRate = -1.0;
  figures.peakWorkingSet = process.PeakWorkingSetSize;
  figures.virtualSize = process.VirtualSize;
  figures.pageFaults = process.PageFaultCount;
  figures.sessionId = process.SessionId;
  // The name is copied into the table's pool: the snapshot goes at the close.
  figures.imageNameOffset = static_cast<uint32_t>(filling->imageNames.size());
  filling->imageNames.append(nt::ImageNameView(process));
  figures.imageNameLength = static_cast<uint32_t>(filling->imageNames.size() - figures.imageNameOffset);
  const ProcessFigures* before =
      filling->before != nullptr ? FindIn(filling->before->table, figures.pid) : nullptr;
  if (before != nullptr && before->createTime == figures.createTime) {
    figures.critical = before->critical;
  } else {
    figures.critical = filling->asksCritical && details::IsMarkedCritical(figures.pid, figures.createTime);
  }
  filling->processes.push_back(figures);
  listing::RecordDetails(process);
  return &filling->processes.back();
}

void EndListing() {
  std::unique_ptr<FiguresTable> filled = Filling.Take();
  std::shared_ptr<listing::DetailsTable> details = listing::EndDetails();
  if (filled == nullptr || details == nullptr) return;
  filled->before.reset();
  LastProcessCount = filled->processes.size();
  LastImageNamesLength = filled->imageNames.size();
  auto listing = std::make_shared<Listing>();
  listing->table = std::move(*filled);
  listing->details = std::move(details);
  IndexByPid(listing->table);
  std::shared_ptr<const Listing> previous;
  std::lock_guard<std::mutex> closing(ClosingMutex);
  {
    std::lock_guard<std::mutex> lock(PublishedMutex);
    previous = Published;
  }
  // A listing that took its snapshot before the published one is older news:
  // the newer one stays published, whichever closed last.
  if (previous != nullptr && previous->table.order > listing->table.order) return;
  static const FiguresTable NoTable;
  size_t measured = MeasureCpuShares(listing->table, previous != nullptr ? previous->table : NoTable);
  if (measured == 0 && !listing->table.processes.empty()) MeasureAgainstSecondList(listing->table);
  TakeOverTexts(*listing, previous.get());
  listing->generation = ++Generation;
  std::lock_guard<std::mutex> lock(PublishedMutex);
  std::swap(Published, previous);  // the one replaced is let go outside the lock
  Published = std::move(listing);
}

std::shared_ptr<const Listing> LastListing() {
  std::lock_guard<std::mutex> lock(PublishedMutex);
  return Published;
}

unsigned GenerationOf(const Listing& listing) { return listing.generation; }

size_t ListedIndexOf(const Listing& listing, const ProcessFigures& process) {
  return static_cast<size_t>(&process - listing.table.processes.data());
}

const ProcessFigures& ListedProcessAt(const Listing& listing, size_t index) {
  return listing.table.processes[index];
}

listing::DetailsTable& DetailsOf(const Listing& listing) { return *listing.details; }

const ProcessFigures* FindListedProcess(const Listing& listing, DWORD pid) { return FindIn(listing.table, pid); }

std::string_view KeptAnsiFileName(const Listing& listing, const ProcessFigures& process) {
  std::lock_guard<std::mutex> lock(details::SharedProcessOpenMutex());
  return TextsOf(listing, process).ansiFileName;
}

void KeepAnsiFileName(const Listing& listing, const ProcessFigures& process, std::string_view fileName) {
  std::lock_guard<std::mutex> lock(details::SharedProcessOpenMutex());
  std::string& kept = TextsOf(listing, process).ansiFileName;
  if (kept.empty()) kept.assign(fileName);
}

std::wstring_view ListedImageName(const Listing& listing, const ProcessFigures& process) {
  return std::wstring_view(listing.table.imageNames).substr(process.imageNameOffset, process.imageNameLength);
}

const std::wstring& TextOf(const Listing& listing, const ProcessFigures& process, ProcessText text) {
  std::lock_guard<std::mutex> lock(details::SharedProcessOpenMutex());
  return HeldTextOf(listing, process, text);
}

const std::string& AnsiTextOf(const Listing& listing, const ProcessFigures& process, ProcessText text) {
  std::lock_guard<std::mutex> lock(details::SharedProcessOpenMutex());
  const std::wstring& wide = HeldTextOf(listing, process, text);
  ProcessTexts& texts = TextsOf(listing, process);
  int index = static_cast<int>(text);
  if (!texts.converted[index]) {
    texts.ansiTexts[index] = platform::Utf16ToAnsi(wide);
    texts.converted[index] = true;
  }
  return texts.ansiTexts[index];
}

bool IsCriticalProcess(DWORD pid, LONGLONG createTime) {
  std::shared_ptr<const Listing> last = LastListing();
  const ProcessFigures* listed = last != nullptr ? FindIn(last->table, pid) : nullptr;
  if (listed != nullptr && listed->createTime == createTime) return listed->critical;
  return details::IsMarkedCritical(pid, createTime);
}

void ForgetEverything() {
  std::shared_ptr<const Listing> forgotten;
  {
    std::lock_guard<std::mutex> lock(PublishedMutex);
    std::swap(Published, forgotten);
  }
  ForgetVersionTexts();
  {
    std::lock_guard<std::mutex> lock(details::SharedProcessOpenMutex());
    UserNames.Forget();
  }
  listing::ForgetDetails();
}


}  // namespace figures
