// Benchmarks: prints the cost of a whole listing beside the bare walk of the
// same process list, for fake lists and for the real processes.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "backend/ntqip.h"
#include "platform/entry_points.h"
#include "plugin/fsplugin.h"
#include "plugin/process_file_name.h"
#include "plugin/winproc.h"
#include "support/fake_process_list.h"
#include "tools/bench_timing.h"

void RunHeapSectionBenchmark();

namespace {

// The best of several rounds of the given number of runs, in seconds per run.
template <typename Work>
double BestTimePerRun(int runs, Work work) {
  double best = 1e30;
  for (int round = 0; round < 7; ++round) {
    double start = Seconds();
    for (int i = 0; i < runs; ++i) work();
    double perRun = (Seconds() - start) / runs;
    if (perRun < best) best = perRun;
  }
  return best;
}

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
  std::printf("  real listing/bare call ratio %.3f (goal: at most 1.05)\n", whole / bare);
}

}  // namespace

int main() {
  IsNtPlatform = true;
  FakeListBenchmark();
  RealListBenchmark();
  RunHeapSectionBenchmark();
  return 0;
}
