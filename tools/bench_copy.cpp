// The copy of a real process's report through FsGetFile beside the bare walk
// of the same process's modules, and where the copy's time goes beyond that walk.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "backend/nt/debug_privilege_and_control.h"
#include "backend/nt/system_process_list.h"
#include "platform/entry_points.h"
#include "platform/handles.h"
#include "plugin/host_interface.h"
#include "plugin/process_file_name.h"
#include "plugin/back_end_choice.h"
#include "report/version_strings.h"
#include "tools/bench_timing.h"

namespace {

volatile DWORD CopySink;

// Five rounds: the copy's own runs are slow.
template <typename Work>
double BestOf(int runs, Work work) {
  return BestTimePerRun(runs, work, 5);
}

// The time of one call.
template <typename Work>
double TimeOf(Work work) {
  double start = Seconds();
  work();
  return Seconds() - start;
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// What any reader of a process's modules must do: open it, list its modules,
// and read each one's name and information.
void BareModuleWalk(DWORD pid) {
  platform::ProcessHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process) return;
  HMODULE modules[1024];
  DWORD needed = 0;
  if (!platform::EnumProcessModules(process.Get(), modules, sizeof(modules), &needed)) return;
  DWORD count = std::min<DWORD>(needed / sizeof(HMODULE), 1024);
  char name[MAX_PATH];
  MODULEINFO information;
  for (DWORD i = 0; i < count; ++i) {
    CopySink = CopySink + platform::GetModuleFileNameExA(process.Get(), modules[i], name, MAX_PATH);
    if (platform::GetModuleInformation(process.Get(), modules[i], &information, sizeof(information))) {
      CopySink = CopySink + information.SizeOfImage;
    }
  }
}

// The report's bytes written the old way, straight into the target.
void WriteInPlace(const std::string& path, const std::string& bytes) {
  platform::FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file) WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The same bytes into a new file beside the target, then put in its place.
void WriteBesideAndReplace(const std::string& path, const std::string& bytes) {
  std::string fresh = path + ".new";
  {
    platform::FileHandle file(CreateFileA(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file) WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  MoveFileExA(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

std::string BenchFolder() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

// The copy of one process's report against the bare walk of its modules, in
// the same run, and the parts of the copy; gives the copy/walk ratio.
// A process of many modules takes long per copy: it is copied fewer times.
struct CopyRatios {
  double blocks;    // best block averages
  double oneByOne;  // medians of single calls in turn
};

CopyRatios MeasureCopy(DWORD pid, const std::string& imageName, int runs) {
  char temporary[MAX_PATH];
  GetTempPathA(MAX_PATH, temporary);
  std::string local = std::string(temporary) + "ravlet-bench-copy.txt";
  std::string remote = "\\" + ProcessFileName(imageName, pid);
  int result = FsGetFile(remote.data(), local.data(), FsCopyFlagOverwrite, nullptr);
  DWORD moduleCount = 0;
  {
    platform::ProcessHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    HMODULE modules[1024];
    DWORD needed = 0;
    if (process && platform::EnumProcessModules(process.Get(), modules, sizeof(modules), &needed)) {
      moduleCount = needed / sizeof(HMODULE);
    }
  }
  std::string report = nt::BuildProcessReport(pid);

  // The first copy above has kept the executable's version texts: the copies
  // that find them kept are the second and later ones of a program; those
  // that forget them first read them as a first copy does, and as every copy
  // did before the texts were kept.
  std::string path = nt::GetProcessImagePath(pid);
  auto copyOnce = [&] { CopySink = CopySink + FsGetFile(remote.data(), local.data(), FsCopyFlagOverwrite, nullptr); };
  auto firstCopyOnce = [&] {
    ForgetVersionTexts();
    copyOnce();
  };
  auto walkOnce = [&] { BareModuleWalk(pid); };
  // In blocks, interleaved, so that all see the same state of the system: the
  // best average of a block of calls, as a copy of several files runs.
  double copy = 1e30, firstCopy = 1e30, walk = 1e30;
  for (int round = 0; round < 3; ++round) {
    copy = std::min(copy, BestOf(runs, copyOnce));
    firstCopy = std::min(firstCopy, BestOf(runs, firstCopyOnce));
    walk = std::min(walk, BestOf(runs, walkOnce));
  }
  // One call of each kind in turn, as a single copy among other work runs:
  // the median of each.
  std::vector<double> copies, firstCopies, walks;
  for (int round = 0; round < 4 * runs; ++round) {
    copies.push_back(TimeOf(copyOnce));
    walks.push_back(TimeOf(walkOnce));
    firstCopies.push_back(TimeOf(firstCopyOnce));
  }
  CopyRatios ratios{copy / walk, Median(copies) / Median(walks)};
  // Where the copy's time goes.
  std::wstring fileName = std::wstring(remote.begin() + 1, remote.end());
  double identity = BestOf(50, [&] {
    CopySink = CopySink + static_cast<DWORD>(IdentifyListedProcess(pid, std::wstring_view(fileName)));
  });
  double inMemory = BestOf(runs / 5 + 1, [&] {
    CopySink = CopySink + static_cast<DWORD>(nt::BuildProcessReport(pid).size());
  });
  double imagePath = BestOf(20, [&] { CopySink = CopySink + static_cast<DWORD>(nt::GetProcessImagePath(pid).size()); });
  double versionRead = BestOf(20, [&] {
    ForgetVersionTexts();
    CopySink = CopySink + static_cast<DWORD>(ReadVersionStrings(path).version.size());
  });
  double versionKept = BestOf(20, [&] { CopySink = CopySink + static_cast<DWORD>(ReadVersionStrings(path).version.size()); });
  double inPlace = BestOf(50, [&] { WriteInPlace(local, report); });
  double beside = BestOf(50, [&] { WriteBesideAndReplace(local, report); });

  std::printf("Copy of a real process's report (%s, %lu modules, %u bytes; FsGetFile gave %d)\n",
              remote.c_str() + 1, static_cast<unsigned long>(moduleCount), static_cast<unsigned>(report.size()),
              result);
  std::printf("  FsGetFile %.1f us, bare module walk (EnumProcessModules, GetModuleFileNameEx and\n"
              "  GetModuleInformation per module) %.1f us\n", copy * 1e6, walk * 1e6);
  std::printf("  copy/bare module walk ratio %.2f (goal: at most 1.2); a first copy of the program, which\n"
              "  reads its version texts from the file, %.1f us, ratio %.2f\n", ratios.blocks, firstCopy * 1e6,
              firstCopy / walk);
  std::printf("  one call of each in turn, medians: FsGetFile %.1f us, first copy %.1f us, walk %.1f us;\n"
              "  copy/walk ratio %.2f, first copy/walk %.2f\n",
              Median(copies) * 1e6, Median(firstCopies) * 1e6, Median(walks) * 1e6, ratios.oneByOne,
              Median(firstCopies) / Median(walks));
  std::printf("  of the copy: the report in memory %.1f us (its own process list and the identity check\n"
              "  in it: %.1f us), the file written beside the target and put in its place %.1f us\n"
              "  (written in place: %.1f us)\n",
              inMemory * 1e6, identity * 1e6, beside * 1e6, inPlace * 1e6);
  std::printf("  apart from the report: an executable's path looked up %.1f us (the parent's path is one),\n"
              "  the version strings kept for the path %.1f us (read from the file, as the first copy of\n"
              "  a program does: %.1f us)\n", imagePath * 1e6, versionKept * 1e6, versionRead * 1e6);
  DeleteFileA(local.c_str());
  return ratios;
}

}  // namespace

// A test program with the few modules of a small tool, and this program with
// those of a windowed one.
void RunCopyBenchmark() {
  platform::UseRealSystemLoader();
  std::string program = BenchFolder() + "tests\\programs\\sleeper.exe";
  std::string commandLine = "\"" + program + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &child)) {
    std::printf("Copy of a report: the test program %s cannot be started\n", program.c_str());
    return;
  }
  WaitForInputIdle(child.hProcess, 5000);
  Sleep(300);  // its modules loaded
  platform::KernelHandle process(child.hProcess);
  platform::KernelHandle thread(child.hThread);
  CopyRatios small = MeasureCopy(child.dwProcessId, "sleeper.exe", 10);
  TerminateProcess(process.Get(), 0);
  WaitForSingleObject(process.Get(), 5000);
  CopyRatios large = MeasureCopy(GetCurrentProcessId(), "bench.exe", 2);
  constexpr double Goal = 1.2;
  auto verdict = [&](double ratio) { return ratio <= Goal ? "met" : "not met"; };
  std::printf("Copy/bare module walk ratios, goal at most %.1f for each process:\n"
              "  in blocks:          sleeper.exe (5 modules) %.2f (%s), bench.exe (20 modules) %.2f (%s)\n"
              "  one call in turn:   sleeper.exe (5 modules) %.2f (%s), bench.exe (20 modules) %.2f (%s)\n",
              Goal, small.blocks, verdict(small.blocks), large.blocks, verdict(large.blocks), small.oneByOne,
              verdict(small.oneByOne), large.oneByOne, verdict(large.oneByOne));
}
