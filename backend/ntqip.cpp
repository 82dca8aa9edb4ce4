/*
 * Fetches the system process list into one shared block, walks its chained records and converts
 * their image names. A take fills the block and puts the cursor on the first record; each
 * NextSystemProcess call then returns a record and advances, until it gives null. The returned
 * pointers lead into the block, so a free or a new take invalidates them.
 */
#include "backend/ntqip.h"

#include "platform/entry_points.h"

#include <new>

namespace nt {

SystemProcessSnapshot TheSystemProcessSnapshot;

bool TakeSystemProcessSnapshot() {
  SystemProcessSnapshot& snapshot = TheSystemProcessSnapshot;
  // A take releases whatever list the snapshot still holds.
  FreeSystemProcessSnapshot();
  auto query = platform::FindZwQuerySystemInformation();
  if (query == nullptr) return false;
  ULONG length = FirstBufferLength;
  for (;;) {
    // Uninitialised on purpose: the kernel fills it.
    std::unique_ptr<std::byte[]> block(new std::byte[length]);
    LONG status = query(SystemProcessInformationClass, block.get(), length, nullptr);
    if (status == StatusInfoLengthMismatch) {
      // Doubling from 32768 reaches 0x80000000 at most; one more doubling would wrap the ULONG to
      // 0, so it throws instead.
      if (length > 0x7FFFFFFFu) throw std::bad_alloc();
      length *= 2;
      continue;
    }
    if (status < 0) return false;
    // Only a successful query reaches the snapshot, so after a failure it stays empty.
    snapshot.buffer = std::move(block);
    snapshot.bufferLength = length;
    snapshot.cursor = snapshot.buffer.get();
    return true;
  }
}

const SystemProcessInformation* NextSystemProcess() {
  SystemProcessSnapshot& snapshot = TheSystemProcessSnapshot;
  if (snapshot.cursor == nullptr) return nullptr;
  auto record = reinterpret_cast<const SystemProcessInformation*>(snapshot.cursor);
  const std::byte* end = snapshot.buffer.get() + snapshot.bufferLength;
  // A next record that would not lie inside the block ends the chain, so a
  // damaged list can never lead the cursor out of the buffer.
  if (record->NextEntryOffset == 0 ||
      record->NextEntryOffset >= static_cast<size_t>(end - snapshot.cursor) ||
      static_cast<size_t>(end - snapshot.cursor) - record->NextEntryOffset <
          sizeof(SystemProcessInformation)) {
    // The current record is still returned; the next call gives null.
    snapshot.cursor = nullptr;
  } else {
    snapshot.cursor += record->NextEntryOffset;
  }
  return record;
}

void FreeSystemProcessSnapshot() {
  TheSystemProcessSnapshot.buffer.reset();
  TheSystemProcessSnapshot.bufferLength = 0;
  TheSystemProcessSnapshot.cursor = nullptr;
}

std::string ImageNameOf(const SystemProcessInformation& record) {
  const WCHAR* text = record.ImageName.Buffer;
  if (text == nullptr || text[0] == 0) return std::string();
  // With -1 as input length the result counts the closing NUL: "abc" gives 4, trimmed to 3 below.
  int length = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string name(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, name.data(), length, nullptr, nullptr);
  name.resize(static_cast<size_t>(length - 1));
  return name;
}

}  // namespace nt
