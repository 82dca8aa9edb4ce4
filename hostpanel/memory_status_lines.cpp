// Finds the host's memory status labels once and writes the two memory lines
// into them after every listing, never waiting long for a label's thread.
#include "hostpanel/memory_status_lines.h"

#include <cstring>
#include <string>

#include "platform/entry_points.h"
#include "report/format.h"

HWND HostMainWindow = nullptr;
HWND HostLeftPanel = nullptr;
HWND HostRightPanel = nullptr;
HWND RamStatusLabel = nullptr;
HWND SwapStatusLabel = nullptr;
MemoryStatusReader ReadMemoryStatus = GlobalMemoryStatus;

namespace {

const char PanelClass[] = "TMyPanel";
constexpr UINT LabelWriteTimeoutMilliseconds = 1000;

// The third TMyPanel child of parent, or 0 when it has fewer.
HWND ThirdPanelChild(HWND parent) {
  HWND child = nullptr;
  for (int found = 0; found < 3; ++found) {
    child = FindWindowExA(parent, child, PanelClass, nullptr);
    if (child == nullptr) return nullptr;
  }
  return child;
}

long double Megabytes(uint64_t bytes) { return static_cast<long double>(bytes) / 1024 / 1024; }

void WriteLabel(HWND label, std::string_view templateText, uint64_t available, uint64_t total) {
  if (label == nullptr) return;
  std::string text = FormatTemplate(templateText, {Megabytes(available), Megabytes(total)});
  // The label may belong to another process (the first host window found
  // wins); one that does not answer must not hang this one.
  DWORD_PTR answer = 0;
  SendMessageTimeoutA(label, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                      SMTO_ABORTIFHUNG | SMTO_BLOCK, LabelWriteTimeoutMilliseconds, &answer);
  InvalidateRect(label, nullptr, TRUE);
}

}  // namespace

BOOL CALLBACK FindHostMainWindowProc(HWND window, LPARAM) {
  char className[256];
  int length = GetClassNameA(window, className, sizeof(className));
  if (length > 0 && std::strcmp(className, "TTOTAL_CMD") == 0) {
    HostMainWindow = window;
    return FALSE;
  }
  return TRUE;
}

void FindHostPanels() {
  HostMainWindow = nullptr;
  EnumWindows(FindHostMainWindowProc, 0);
  if (HostMainWindow == nullptr) return;

  // The first TMyPanel child is not a file panel; the next two are.
  HWND first = FindWindowExA(HostMainWindow, nullptr, PanelClass, nullptr);
  if (first == nullptr) return;
  HWND a = FindWindowExA(HostMainWindow, first, PanelClass, nullptr);
  if (a == nullptr) return;
  HWND b = FindWindowExA(HostMainWindow, a, PanelClass, nullptr);
  if (b == nullptr) return;

  RECT rectangleA{}, rectangleB{};
  GetWindowRect(a, &rectangleA);
  GetWindowRect(b, &rectangleB);
  // Position alone decides which panel is the left one.
  if (rectangleA.left < rectangleB.left) {
    HostLeftPanel = a;
    HostRightPanel = b;
  } else {
    HostLeftPanel = b;
    HostRightPanel = a;
  }
  RamStatusLabel = ThirdPanelChild(HostLeftPanel);
  SwapStatusLabel = ThirdPanelChild(HostRightPanel);
}

MemoryFigures ReadMemoryFigures() {
  // The Ex call counts in 64 bits; GlobalMemoryStatus caps at 2 GiB in a
  // 32-bit process and is only the fallback for systems without it.
  MEMORYSTATUSEX extended{};
  extended.dwLength = sizeof(extended);
  if (platform::GlobalMemoryStatusEx(&extended)) {
    return {extended.ullAvailPhys, extended.ullTotalPhys, extended.ullAvailPageFile,
            extended.ullTotalPageFile};
  }
  MEMORYSTATUS status{};
  status.dwLength = sizeof(status);
  ReadMemoryStatus(&status);
  return {status.dwAvailPhys, status.dwTotalPhys, status.dwAvailPageFile, status.dwTotalPageFile};
}

void UpdateHostMemoryStatus() {
  // Nothing to write into: the figures are not even read, since every listing ends here.
  if (SwapStatusLabel == nullptr && RamStatusLabel == nullptr) return;
  MemoryFigures figures = ReadMemoryFigures();
  // The page-file line first, then the physical-memory line.
  WriteLabel(SwapStatusLabel, "SWP: %0.2f mb of %0.2f mb free", figures.availablePageFile,
             figures.totalPageFile);
  WriteLabel(RamStatusLabel, "RAM: %0.2f mb of %0.2f mb free", figures.availablePhysical,
             figures.totalPhysical);
}
