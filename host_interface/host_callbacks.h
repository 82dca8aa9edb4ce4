// What FsInit stores from the host.
#pragma once

#include "host_interface/host_interface.h"

extern int PluginNumber;
extern HostProgressProc HostProgressCallback;
extern HostLogProc HostLogCallback;
extern HostRequestProc HostRequestCallback;
// What FsInitW stores; a host may call both, and each keeps its own.
extern HostProgressProcW HostProgressCallbackW;
extern HostLogProcW HostLogCallbackW;
extern HostRequestProcW HostRequestCallbackW;
