// The module's entry point and the exports of its boundary with the host.
#include <windows.h>

#include <cstring>

#include "host_interface/host_interface.h"
#include "host_interface/host_callbacks.h"

extern "C" int WINAPI FsInit(int pluginNumber, HostProgressProc progress, HostLogProc log,
                             HostRequestProc request) {
  PluginNumber = pluginNumber;
  HostProgressCallback = progress;
  HostLogCallback = log;
  HostRequestCallback = request;
  return 0;
}

extern "C" int WINAPI FsInitW(int pluginNumber, HostProgressProcW progress, HostLogProcW log,
                              HostRequestProcW request) {
  PluginNumber = pluginNumber;
  HostProgressCallbackW = progress;
  HostLogCallbackW = log;
  HostRequestCallbackW = request;
  return 0;
}

extern "C" void WINAPI FsGetDefRootName(char* buffer, int maximumLength) {
  static const char RootName[] = "Task manager";
  if (buffer == nullptr || maximumLength <= 0) return;
  size_t length = sizeof(RootName) - 1;
  if (length > static_cast<size_t>(maximumLength - 1)) length = static_cast<size_t>(maximumLength - 1);
  std::memcpy(buffer, RootName, length);
  buffer[length] = '\0';
}

// Copies build their report on whatever thread calls them, so the host may
// run them in the background.
extern "C" int WINAPI FsGetBackgroundFlags(void) { return BackgroundDownload; }
