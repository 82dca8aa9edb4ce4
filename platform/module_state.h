// The module's start-up state: set once when the module is loaded, read by
// every subsystem (the back-end choice, the inspector's images and layered
// windows, the shared icon).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "platform/handles.h"

using SetLayeredWindowAttributesFn = BOOL(WINAPI*)(HWND window, COLORREF colourKey, BYTE alpha,
                                                   DWORD flags);

extern HINSTANCE ModuleInstance;
// The system reports the NT platform: the NT back-end runs, else ToolHelp.
extern bool IsNtPlatform;
// The inspector's tree images: 0 a window without child windows, 1 one with.
extern HIMAGELIST WindowImageList;
// user32's SetLayeredWindowAttributes; null where the system lacks it.
extern SetLayeredWindowAttributesFn SetLayeredWindowAttributesProc;

// One more reference on the module that holds this code (the plugin, or a
// program that links it), for a worker thread that may outlive the call that
// started it: the host may unload the module meanwhile. Empty when it cannot be had.
platform::ModuleReference ReferenceThisModule();
