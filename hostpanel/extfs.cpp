#include "hostpanel/extfs.h"

HWND HostMainWindow = nullptr;
HWND HostLeftPanel = nullptr;
HWND HostRightPanel = nullptr;
HWND RamStatusLabel = nullptr;
HWND SwapStatusLabel = nullptr;

void FindHostPanels() {}
void UpdateHostMemoryStatus() {}
