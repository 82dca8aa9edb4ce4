// A service of the test's own (programs/service_host.cpp), made in the
// prefix's service manager, started, and stopped and deleted again when the
// object goes. Its name carries the test program's PID and the build's width,
// so that tests running at once in the one prefix never share one.
#pragma once

#include <windows.h>

#include <string>

#include "support/plugin_under_test.h"

namespace test_support {

class TestService {
 public:
  // kind: a word of the name ("A", "Dependent"); dependsOn: another test
  // service's name, or empty; arguments: service_host's ("nostop");
  // startType: SERVICE_DEMAND_START, or SERVICE_DISABLED for one that may not start.
  explicit TestService(const std::string& kind, const std::string& dependsOn = "",
                       const std::string& arguments = "", DWORD startType = SERVICE_DEMAND_START) {
#if defined(_WIN64)
    const char* width = "64";
#else
    const char* width = "32";
#endif
    name_ = "RavletTest" + kind + width + "-" + std::to_string(GetCurrentProcessId());
    displayName_ = "Ravlet test service " + kind + " " + width + "-" + std::to_string(GetCurrentProcessId());
    manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager_ == nullptr) return;
    // One left by an interrupted run of a program of the same PID goes first.
    Delete(OpenServiceA(manager_, name_.c_str(), SERVICE_ALL_ACCESS));
    std::string command = "\"" + TestProgramPath("service_host.exe") + "\" " + arguments;
    std::string dependencies = dependsOn.empty() ? std::string() : dependsOn + std::string(1, '\0');
    service_ = CreateServiceA(manager_, name_.c_str(), displayName_.c_str(), SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_NORMAL,
                              command.c_str(), nullptr, nullptr, dependsOn.empty() ? nullptr : dependencies.c_str(),
                              nullptr, nullptr);
  }
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;
  ~TestService() {
    Delete(service_);
    if (manager_ != nullptr) CloseServiceHandle(manager_);
  }

  bool Made() const { return service_ != nullptr; }
  const std::string& Name() const { return name_; }
  const std::string& DisplayName() const { return displayName_; }

  // Starts it and waits until it runs; false when it does not.
  bool Start() {
    if (service_ == nullptr || !StartServiceA(service_, 0, nullptr)) return false;
    return WaitFor(SERVICE_RUNNING);
  }
  // The state and the PID the service manager gives now (0 and 0 when it cannot tell).
  DWORD State() const { return Status().dwCurrentState; }
  DWORD Pid() const { return Status().dwProcessId; }
  // Waits until the service is in that state; false when it is not before a hang would be.
  bool WaitFor(DWORD state) const {
    const DWORD giveUp = GetTickCount() + HangMilliseconds;
    while (State() != state) {
      if (static_cast<LONG>(giveUp - GetTickCount()) <= 0) return false;
      Sleep(20);
    }
    return true;
  }

 private:
  SERVICE_STATUS_PROCESS Status() const {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (service_ != nullptr) {
      QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                           &needed);
    }
    return status;
  }

  // Ends a running service (its process, if it does not stop when asked), then deletes it.
  static void Delete(SC_HANDLE service) {
    if (service == nullptr) return;
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                             &needed) &&
        status.dwCurrentState != SERVICE_STOPPED && status.dwProcessId != 0) {
      HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, status.dwProcessId);
      SERVICE_STATUS stopped{};
      if (!ControlService(service, SERVICE_CONTROL_STOP, &stopped) && process != nullptr) {
        TerminateProcess(process, 1);
      }
      if (process != nullptr) {
        if (WaitForSingleObject(process, 5000) != WAIT_OBJECT_0) TerminateProcess(process, 1);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
      }
    }
    DeleteService(service);
    CloseServiceHandle(service);
  }

  std::string name_;
  std::string displayName_;
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
};

}  // namespace test_support
