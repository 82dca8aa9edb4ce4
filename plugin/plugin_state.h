// What FsInit stores from the host.
#pragma once

#include "plugin/fsplugin.h"

extern int PluginNumber;
extern HostProgressProc HostProgressCallback;
extern HostLogProc HostLogCallback;
extern HostRequestProc HostRequestCallback;
