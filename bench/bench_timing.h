// The benchmarks' clock.
#pragma once

#include <windows.h>

#include <algorithm>

// Seconds on the performance counter.
inline double Seconds() {
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The best of several rounds of the given number of runs, in seconds per run.
template <typename Work>
double BestTimePerRun(int runs, Work work, int rounds = 7) {
  double best = 1e30;
  for (int round = 0; round < rounds; ++round) {
    double start = Seconds();
    for (int i = 0; i < runs; ++i) work();
    best = std::min(best, (Seconds() - start) / runs);
  }
  return best;
}
