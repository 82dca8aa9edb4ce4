// The heap section of the ToolHelp report over fake heaps of 10,000 and
// 100,000 blocks: its cost must grow in step with the number of blocks.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backend/toolhelp/toolhelp_processes.h"
#include "support/fake_toolhelp.h"
#include "bench/bench_timing.h"

namespace {

volatile size_t HeapSectionSink;

// Seconds per section for the given number of runs.
double TimeHeapSection(DWORD pid, int runs) {
  double start = Seconds();
  for (int i = 0; i < runs; ++i) HeapSectionSink = HeapSectionSink + toolhelp::ToolHelpHeapSection(pid).size();
  return (Seconds() - start) / runs;
}

// The same rows appended to one text whose memory is reused from run to
// run: the section's own work, without the fresh memory a new text takes.
double TimeBlockRowsIntoReusedText(DWORD pid, ULONG_PTR heapId, int runs) {
  static std::string text;
  double start = Seconds();
  for (int i = 0; i < runs; ++i) {
    text.clear();
    toolhelp::HeapBlockList(pid, heapId, text);
    HeapSectionSink = HeapSectionSink + text.size();
  }
  return (Seconds() - start) / runs;
}

test_support::FakeHeap FakeHeapOf(int blocks, DWORD& sum) {
  test_support::FakeHeap heap;
  heap.id = 0x00140000;
  sum = 0;
  for (int block = 0; block < blocks; ++block) {
    heap.blockSizes.push_back(static_cast<SIZE_T>(block % 512 + 1));
    sum += static_cast<DWORD>(block % 512 + 1);
  }
  return heap;
}

}  // namespace

void RunHeapSectionBenchmark() {
  const DWORD pid = 0x4D8;
  const int counts[] = {10000, 100000};
  std::printf("Heap section over fake heaps (one heap, sizes 1 to 512 bytes)\n");
  test_support::FakeToolHelpScope fake;
  fake.Table().owner = pid;
  std::vector<test_support::FakeHeap> heaps[2];
  DWORD sums[2];
  for (int i = 0; i < 2; ++i) heaps[i].push_back(FakeHeapOf(counts[i], sums[i]));
  // Rounds alternate between the two sizes, so both see the same state of
  // the machine; the best round of each counts. About two million blocks
  // per round, whatever the heap's size.
  double seconds[2] = {1e30, 1e30};
  double reused[2] = {1e30, 1e30};
  for (int round = 0; round < 15; ++round) {
    for (int i = 0; i < 2; ++i) {
      fake.Table().heaps.swap(heaps[i]);
      if (round == 0) {
        toolhelp::ToolHelpHeapSection(pid);
        if (toolhelp::ReportHeapTotal != sums[i]) std::printf("  wrong total for %d blocks\n", counts[i]);
      }
      double perRun = TimeHeapSection(pid, 2000000 / counts[i]);
      if (perRun < seconds[i]) seconds[i] = perRun;
      perRun = TimeBlockRowsIntoReusedText(pid, fake.Table().heaps[0].id, 2000000 / counts[i]);
      if (perRun < reused[i]) reused[i] = perRun;
      fake.Table().heaps.swap(heaps[i]);
    }
  }
  for (int i = 0; i < 2; ++i) {
    std::printf("  heap section %6d blocks: %8.3f ms (%.1f ns per block); its rows into a reused text: %8.3f ms"
                " (%.1f ns per block)\n",
                counts[i], seconds[i] * 1e3, seconds[i] / counts[i] * 1e9, reused[i] * 1e3,
                reused[i] / counts[i] * 1e9);
  }
  std::printf("  heap section 100000/10000 blocks time ratio: %.1f (linear: about 10)\n", seconds[1] / seconds[0]);
  std::printf("  heap rows into a reused text 100000/10000 blocks time ratio: %.1f (linear: about 10)\n",
              reused[1] / reused[0]);
}
