// Placeholder until the heap-section benchmark lands.
#include <cstdio>

void RunHeapSectionBenchmark() { std::printf("Heap section: not measured yet\n"); }
