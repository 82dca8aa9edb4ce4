// A drop of thousands of files on the directory (5,000 in make bench), through the Unicode exports as a
// file manager's F5 sends it (a start, one put per file, an end), beside the
// typed "holds" on their folder and one pass over their names that reads each
// one's attributes, taken in the same run. The drop's end should cost about
// the search on the folder plus that pass; its progress window comes up
// half a second after the end begins, whatever the drop's size.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "commands/command_progress.h"
#include "commands/held_path_checks.h"
#include "host_interface/host_interface.h"

namespace {

constexpr int PutMulti = 5;

// The host's request callback: every question answered no, so nothing ends.
BOOL WINAPI AnswerNo(int, int, WCHAR*, WCHAR*, WCHAR*, int) { return FALSE; }

// Whether this process shows its progress window now.
BOOL CALLBACK MatchProgressWindow(HWND window, LPARAM found) {
  WCHAR name[64] = {};
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == GetCurrentProcessId() && IsWindowVisible(window) && GetClassNameW(window, name, 64) > 0 &&
      std::wstring(name) == ProgressWindowClass) {
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
  }
  return TRUE;
}
bool ProgressWindowShown() {
  bool found = false;
  EnumWindows(MatchProgressWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

struct DropTimes {
  double puts = 0;
  double end = 0;
  double window = -1;  // from the end's start to its window, or -1: none came
};

DropTimes DropAll(const std::wstring& folder, const std::vector<std::wstring>& names) {
  DropTimes times;
  WCHAR directory[] = L"\\";
  double start = Seconds();
  FsStatusInfoW(directory, FsStatusStart, PutMulti);
  for (const std::wstring& name : names) {
    std::wstring local = folder + name;
    std::wstring remote = L"\\" + name;
    FsPutFileW(local.data(), remote.data(), 0);
  }
  double endStart = Seconds();
  times.puts = endStart - start;
  std::atomic<bool> ended{false};
  std::atomic<double> windowAt{-1};
  std::thread watcher([&] {
    while (!ended.load()) {
      if (ProgressWindowShown()) {
        windowAt = Seconds() - endStart;
        return;
      }
      Sleep(10);
    }
  });
  FsStatusInfoW(directory, FsStatusEnd, PutMulti);
  times.end = Seconds() - endStart;
  ended = true;
  watcher.join();
  times.window = windowAt.load();
  return times;
}

}  // namespace

void RunDropBenchmark(int count) {
  WCHAR temporary[MAX_PATH];
  GetTempPathW(MAX_PATH, temporary);
  std::wstring folder = std::wstring(temporary) + L"ravlet-drop-bench-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  std::vector<std::wstring> names;
  double made = Seconds();
  for (int index = 0; index < count; ++index) {
    names.push_back(L"dropped file " + std::to_wstring(index) + L".txt");
    HANDLE file = CreateFileW((folder + names.back()).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    DWORD written = 0;
    WriteFile(file, "text", 4, &written, nullptr);
    CloseHandle(file);
  }
  std::printf("a drop of %d files (made in %.1f s) against holds on their folder\n", count, Seconds() - made);
  FsInitW(1, nullptr, nullptr, &AnswerNo);

  std::wstring verb = L"quote holds \"" + folder.substr(0, folder.size() - 1) + L"\"";
  auto holdsOnFolder = [&] {
    WCHAR directory[] = L"\\";
    std::wstring line = verb;
    FsExecuteFileW(nullptr, directory, line.data());
  };
  volatile DWORD sink = 0;
  auto pass = [&] {
    for (const std::wstring& name : names) sink = sink + GetFileAttributesW((folder + name).c_str());
  };
  std::vector<std::wstring> paths;
  for (const std::wstring& name : names) paths.push_back(folder + name);
  auto check = [&] {
    holders::PathForms forms;
    std::atomic<bool> stop{false};
    sink = sink + static_cast<DWORD>(CheckPaths(paths, forms, stop).paths.size());
  };
  std::vector<std::wstring> fewer(names.begin(), names.begin() + count / 5);
  // One of each in turn, so that all see the same states of a busy system.
  constexpr int Rounds = 5;
  std::vector<double> holds, passes, checks, puts, ends, drops, fewerDrops, windows;
  for (int round = 0; round < Rounds; ++round) {
    holds.push_back(BestTimePerRun(1, holdsOnFolder, 1));
    passes.push_back(BestTimePerRun(1, pass, 1));
    checks.push_back(BestTimePerRun(1, check, 1));
    DropTimes drop = DropAll(folder, names);
    puts.push_back(drop.puts);
    ends.push_back(drop.end);
    drops.push_back(drop.puts + drop.end);
    if (drop.window >= 0) windows.push_back(drop.window);
    DropTimes fewerDrop = DropAll(folder, fewer);
    fewerDrops.push_back(fewerDrop.puts + fewerDrop.end);
  }
  double holdsTime = Median(holds), passTime = Median(passes), dropTime = Median(drops);
  std::printf("  medians of %d rounds: the drop %.1f ms (its puts %.1f ms, %.2f us each; its end %.1f ms);\n"
              "  holds on the folder %.1f ms; one pass reading each name's attributes %.1f ms, and the end's\n"
              "  own check of the names (each made full, its attributes read, the first %zu files read) %.1f ms\n",
              Rounds, dropTime * 1e3, Median(puts) * 1e3, Median(puts) * 1e6 / count, Median(ends) * 1e3,
              holdsTime * 1e3, passTime * 1e3, FilesReadForModules, Median(checks) * 1e3);
  // Linear: the drop's cost over the search, per name, is the same for a fifth of the names.
  double perName = (dropTime - holdsTime) / count;
  double fewerPerName = (Median(fewerDrops) - holdsTime) / static_cast<double>(fewer.size());
  std::printf("  the drop over holds: %.1f ms, %.1f us a name (%zu names: %.1f us a name; goal: the same, one\n"
              "  linear pass: %s)\n",
              (dropTime - holdsTime) * 1e3, perName * 1e6, fewer.size(), fewerPerName * 1e6,
              perName <= 1.5 * fewerPerName + 2e-6 ? "met" : "not met");
  if (windows.empty()) {
    std::printf("  no progress window: every end took less than its half-second delay\n");
  } else {
    std::printf("  the progress window came %.0f ms after the end began (%zu of %d rounds showed it; goal about 500 ms)\n",
                Median(windows) * 1e3, windows.size(), Rounds);
  }
  for (const std::wstring& name : names) DeleteFileW((folder + name).c_str());
  RemoveDirectoryW(folder.c_str());
}
