// The kernel's process list: one right-sized call per take, sized from the
// last list, and a cursor that never leaves the kernel's block.
#include "backend/nt/system_process_list.h"

#include "platform/entry_points.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include "platform/per_thread.h"

namespace nt {
namespace {

// Each listing thread's snapshot.
platform::PerThread<SystemProcessSnapshot> ListingSnapshots;

// The length that the last list needed: the one thing a take leaves for the
// next, so that a list is asked for with a buffer it fits in. Nothing of a
// process is kept. 0 when none is known: before the first list and after a
// take that failed. Shared by every thread's takes: any list is a good guess
// for the next.
std::atomic<ULONG> LastNeededLength{0};

// The length to ask with for a list that needs `needed` bytes: the need and
// room for the processes that start meanwhile, an eighth of it rounded up to
// whole 16 KiB. A need beyond the largest buffer is memory that cannot be had.
ULONG LengthWithMargin(ULONGLONG needed) {
  if (needed > MaximumBufferLength) throw std::bad_alloc();
  ULONGLONG margin = (needed / 8 + GrowthMarginUnit - 1) / GrowthMarginUnit * GrowthMarginUnit;
  if (margin == 0) margin = GrowthMarginUnit;
  return static_cast<ULONG>(std::min<ULONGLONG>(needed + margin, MaximumBufferLength));
}

// Twice the length, for a kernel that says "too small" without saying how big.
ULONG DoubledLength(ULONG length) {
  if (length >= MaximumBufferLength) throw std::bad_alloc();
  return static_cast<ULONG>(std::min<ULONGLONG>(2ULL * length, MaximumBufferLength));
}

// Fills the snapshot with a fresh process list, cursor on its first record;
// false (snapshot untouched) when no list could be had. The first call asks
// with what the last list needed and a margin, so that a listing costs one
// call once the size is known.
bool QueryProcessList(SystemProcessSnapshot& snapshot) {
  // Forgotten until this take succeeds: after a failure the next take starts afresh.
  const ULONG previousNeed = LastNeededLength.exchange(0);
  auto query = platform::FindZwQuerySystemInformation();
  if (query == nullptr) return false;
  const ULONG firstLength = previousNeed == 0 ? FirstBufferLength : LengthWithMargin(previousNeed);
  ULONG length = firstLength;
  for (;;) {
    // Uninitialised on purpose: the kernel fills it. Declared in the loop, so
    // a block that was too small is given back before the next is had.
    std::unique_ptr<std::byte[]> block(new std::byte[length]);
    ULONG reported = 0;
    LONG status = query(SystemProcessInformationClass, block.get(), length, &reported);
    if (status == StatusInfoLengthMismatch) {
      // The kernel's own figure when it gives one that helps; doubling otherwise.
      length = reported > length ? LengthWithMargin(reported) : DoubledLength(length);
      continue;
    }
    if (status < 0) return false;
    if (reported != 0 && reported < length) {
      LastNeededLength = reported;
    } else {
      // No figure, or just the buffer's own length: the length that held the
      // list, or the last need when the first call held it, so that the start
      // does not creep up from take to take.
      LastNeededLength = length == firstLength && previousNeed != 0 ? previousNeed : length;
    }
    snapshot.buffer = std::move(block);
    snapshot.bufferLength = length;
    snapshot.cursor = snapshot.buffer.get();
    return true;
  }
}

const SystemProcessInformation* NextRecord(SystemProcessSnapshot& snapshot) {
  if (snapshot.cursor == nullptr) return nullptr;
  auto record = reinterpret_cast<const SystemProcessInformation*>(snapshot.cursor);
  const std::byte* end = snapshot.buffer.get() + snapshot.bufferLength;
  // A next record that would not lie inside the block ends the chain, so a
  // damaged list can never lead the cursor out of the buffer.
  if (record->NextEntryOffset == 0 ||
      record->NextEntryOffset >= static_cast<size_t>(end - snapshot.cursor) ||
      static_cast<size_t>(end - snapshot.cursor) - record->NextEntryOffset <
          SystemProcessRecordLength) {
    snapshot.cursor = nullptr;
  } else {
    snapshot.cursor += record->NextEntryOffset;
  }
  return record;
}

}  // namespace

bool TakeSystemProcessSnapshot() {
  // A take releases whatever list the thread's snapshot still holds.
  FreeSystemProcessSnapshot();
  return QueryProcessList(ListingSnapshots.Get());
}

const SystemProcessInformation* NextSystemProcess() {
  SystemProcessSnapshot* snapshot = ListingSnapshots.Find();
  return snapshot != nullptr ? NextRecord(*snapshot) : nullptr;
}

void VisitListingSnapshot(const std::function<void(const SystemProcessInformation&)>& visit) {
  SystemProcessSnapshot* snapshot = ListingSnapshots.Find();
  if (snapshot == nullptr) return;
  const std::byte* cursor = snapshot->cursor;
  for (const SystemProcessInformation* record = NextRecord(*snapshot); record != nullptr;
       record = NextRecord(*snapshot)) {
    visit(*record);
  }
  snapshot->cursor = cursor;
}

const SystemProcessSnapshot* CallingThreadSnapshot() { return ListingSnapshots.Find(); }

bool TakeProcessList(SystemProcessSnapshot& list) { return QueryProcessList(list); }

std::wstring_view ListedImageNameOf(const SystemProcessInformation& record) {
  std::wstring_view name = ImageNameView(record);
  return name.empty() ? std::wstring_view(IdleProcessWideImageName) : name;
}

ListedProcess IdentifyListedProcess(SystemProcessSnapshot& list, DWORD pid, const ImageNameCheck& isExpected,
                                    const SystemProcessInformation** record) {
  for (const SystemProcessInformation* found = NextRecord(list); found != nullptr; found = NextRecord(list)) {
    if (static_cast<DWORD>(found->UniqueProcessId) != pid) continue;
    if (!isExpected(ListedImageNameOf(*found))) return ListedProcess::Other;
    if (record != nullptr) *record = found;
    return ListedProcess::Same;
  }
  return ListedProcess::Gone;
}

ListedProcess IdentifyListedProcess(DWORD pid, const ImageNameCheck& isExpected) {
  SystemProcessSnapshot own;
  if (!QueryProcessList(own)) return ListedProcess::Unknown;
  return IdentifyListedProcess(own, pid, isExpected, nullptr);
}

bool VisitOwnProcessList(const std::function<void(const SystemProcessInformation&)>& visit) {
  SystemProcessSnapshot own;
  if (!QueryProcessList(own)) return false;
  for (const SystemProcessInformation* record = NextRecord(own); record != nullptr; record = NextRecord(own)) {
    visit(*record);
  }
  return true;
}

void FreeSystemProcessSnapshot() { ListingSnapshots.Take(); }

std::wstring_view ImageNameView(const SystemProcessInformation& record) {
  const WCHAR* text = record.ImageName.Buffer;
  if (text == nullptr) return std::wstring_view();
  // Length counts bytes; a NUL inside ends the name, as for the ANSI form.
  std::wstring_view name(text, record.ImageName.Length / sizeof(WCHAR));
  size_t end = name.find(L'\0');
  return end == std::wstring_view::npos ? name : name.substr(0, end);
}

size_t ImageNameInto(const SystemProcessInformation& record, char* buffer, size_t capacity,
                     std::string& longName) {
  const WCHAR* text = record.ImageName.Buffer;
  if (text == nullptr || text[0] == 0) return 0;
  // One conversion into the caller's buffer serves nearly every name.
  int length = WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, static_cast<int>(capacity), nullptr, nullptr);
  if (length > 0) return static_cast<size_t>(length - 1);
  length = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return 0;
  longName.assign(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, longName.data(), length, nullptr, nullptr);
  longName.resize(static_cast<size_t>(length - 1));
  return longName.size();
}

std::string ImageNameOf(const SystemProcessInformation& record) {
  char buffer[512];
  std::string longName;
  size_t length = ImageNameInto(record, buffer, sizeof(buffer), longName);
  if (!longName.empty()) return longName;
  return std::string(buffer, length);
}

}  // namespace nt
