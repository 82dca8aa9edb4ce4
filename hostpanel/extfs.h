// The two memory status lines in the host's window.
#pragma once

#include <windows.h>

extern HWND HostMainWindow;
extern HWND HostLeftPanel;
extern HWND HostRightPanel;
extern HWND RamStatusLabel;
extern HWND SwapStatusLabel;

// Finds the host's window and its two status labels; run once at start-up.
void FindHostPanels();
// Writes the physical-memory and page-file lines into the labels found.
void UpdateHostMemoryStatus();
