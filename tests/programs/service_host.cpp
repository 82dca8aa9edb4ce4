// A service of the tests' own, which they make, start, stop and delete:
// "service_host.exe [nostop]" runs one service in its own process. It stops
// when asked, unless started with "nostop", when it accepts no stop at all.
#include <windows.h>

#include <cstring>

namespace {

SERVICE_STATUS_HANDLE StatusHandle = nullptr;
SERVICE_STATUS Status{};
HANDLE StopAsked = nullptr;
bool AcceptsStop = true;

void Tell(DWORD state) {
  Status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  Status.dwCurrentState = state;
  Status.dwControlsAccepted = AcceptsStop && state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  Status.dwWin32ExitCode = NO_ERROR;
  SetServiceStatus(StatusHandle, &Status);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_STOP && AcceptsStop) {
    Tell(SERVICE_STOP_PENDING);
    SetEvent(StopAsked);
    return NO_ERROR;
  }
  return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI ServiceMain(DWORD, LPWSTR* arguments) {
  StopAsked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  StatusHandle = RegisterServiceCtrlHandlerExW(arguments[0], Control, nullptr);
  if (StatusHandle == nullptr) return;
  Tell(SERVICE_RUNNING);
  WaitForSingleObject(StopAsked, INFINITE);
  Tell(SERVICE_STOPPED);
}

}  // namespace

int main(int argumentCount, char** arguments) {
  AcceptsStop = !(argumentCount > 1 && std::strcmp(arguments[1], "nostop") == 0);
  // The name is not read for a service of its own process.
  wchar_t name[] = L"";
  SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
