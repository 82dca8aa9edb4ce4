#include "platform/module_state.h"

HINSTANCE ModuleInstance = nullptr;
bool IsNtPlatform = false;
HIMAGELIST WindowImageList = nullptr;
SetLayeredWindowAttributesFn SetLayeredWindowAttributesProc = nullptr;
