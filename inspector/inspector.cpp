#include "inspector/inspector.h"

DWORD SelectedPid = 0;

void OpenWindowInspector(HWND, DWORD pid) { SelectedPid = pid; }
