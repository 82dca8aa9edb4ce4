// The benchmarks' clock.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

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

// The middle of the times: what a user meets on a busy system.
inline double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}
