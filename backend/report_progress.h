// How far a report has come, told to whoever asked for it.
#pragma once

#include <windows.h>

#include <functional>

// Hears a report's progress in per cent; false stops the report. It is
// called on the thread that builds the report, with no lock of the module held.
using ReportProgress = std::function<bool(int percentDone)>;

// Passes a growing percentage on whenever it changes, and again when a step
// takes longer than QuietMilliseconds without changing it; remembers a stop.
class ProgressSteps {
 public:
  static constexpr DWORD QuietMilliseconds = 200;

  explicit ProgressSteps(const ReportProgress& hear) : hear_(hear) {}
  ProgressSteps(const ProgressSteps&) = delete;
  ProgressSteps& operator=(const ProgressSteps&) = delete;

  // False once the listener said stop; nothing is told after that.
  bool At(int percent) {
    if (stopped_) return false;
    if (!hear_) return true;
    DWORD now = GetTickCount();
    if (percent <= told_ && now - toldAt_ < QuietMilliseconds) return true;
    if (percent > told_) told_ = percent;
    toldAt_ = now;
    stopped_ = !hear_(told_);
    return !stopped_;
  }
  // The percentage of the index-th of count steps between two percentages.
  bool Within(int from, int to, size_t index, size_t count) {
    return At(count == 0 ? to : from + static_cast<int>(static_cast<unsigned long long>(to - from) * index / count));
  }
  bool Stopped() const { return stopped_; }

 private:
  const ReportProgress& hear_;
  int told_ = -1;
  DWORD toldAt_ = 0;
  bool stopped_ = false;
};

// Where a report's steps stand in the copy's percentages: the copy itself
// tells 0 before and 100 once the file is in place.
namespace report_progress {
constexpr int ProcessRead = 10;   // the process opened, its executable's texts read
constexpr int ModulesRead = 90;   // the module walk, the long part, lies between
constexpr int FileWritten = 95;   // every byte in the new file, before it takes the target's place
}  // namespace report_progress
