// The module's start-up state, in one place that every subsystem can read.
#include "platform/module_state.h"

HINSTANCE ModuleInstance = nullptr;
bool IsNtPlatform = false;
HIMAGELIST WindowImageList = nullptr;
SetLayeredWindowAttributesFn SetLayeredWindowAttributesProc = nullptr;
