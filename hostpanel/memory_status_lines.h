// The two memory status lines in the host's window.
#pragma once

#include <windows.h>

#include <cstdint>

extern HWND HostMainWindow;
extern HWND HostLeftPanel;
extern HWND HostRightPanel;
extern HWND RamStatusLabel;
extern HWND SwapStatusLabel;

// The fallback source of the memory figures where GlobalMemoryStatusEx is
// missing: GlobalMemoryStatus, or a fake in tests.
using MemoryStatusReader = void(WINAPI*)(LPMEMORYSTATUS);
extern MemoryStatusReader ReadMemoryStatus;

// Byte counts of the memory lines.
struct MemoryFigures {
  uint64_t availablePhysical;
  uint64_t totalPhysical;
  uint64_t availablePageFile;
  uint64_t totalPageFile;
};
MemoryFigures ReadMemoryFigures();

// Finds the host's window and its two status labels; run once at start-up.
void FindHostPanels();
// The EnumWindows callback of FindHostPanels: stops at the first TTOTAL_CMD.
BOOL CALLBACK FindHostMainWindowProc(HWND window, LPARAM);
// Writes the physical-memory and page-file lines into the labels found.
void UpdateHostMemoryStatus();
