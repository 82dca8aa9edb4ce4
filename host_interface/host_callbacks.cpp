// The host's callbacks, as FsInit and FsInitW store them.
#include "host_interface/host_callbacks.h"

int PluginNumber = 0;
HostProgressProc HostProgressCallback = nullptr;
HostLogProc HostLogCallback = nullptr;
HostRequestProc HostRequestCallback = nullptr;
HostProgressProcW HostProgressCallbackW = nullptr;
HostLogProcW HostLogCallbackW = nullptr;
HostRequestProcW HostRequestCallbackW = nullptr;
