// A system that marks the processes of some PIDs critical (Wine marks none),
// through the platform layer's loader, counting how often each PID is asked.
#pragma once

#include <windows.h>

#include <cstring>
#include <map>
#include <set>

#include "platform/entry_points.h"

namespace test_support::critical_mark {

inline std::set<DWORD> CriticalPids;
inline std::map<DWORD, int> Asks;
inline platform::NtQueryInformationProcessProc RealQuery = nullptr;

inline LONG WINAPI FakeNtQueryInformationProcess(HANDLE process, ULONG informationClass, PVOID buffer, ULONG length,
                                                 PULONG returned) {
  constexpr ULONG BreakOnTermination = 29;
  if (informationClass != BreakOnTermination) return RealQuery(process, informationClass, buffer, length, returned);
  DWORD pid = GetProcessId(process);
  ++Asks[pid];
  if (length < sizeof(ULONG)) return static_cast<LONG>(0xC0000004);
  *static_cast<ULONG*>(buffer) = CriticalPids.count(pid) != 0 ? 1 : 0;
  return 0;
}

inline FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 && std::strcmp(name, "NtQueryInformationProcess") == 0) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeNtQueryInformationProcess));
  }
  return ::GetProcAddress(module, name);
}

// Points the platform layer at the fake, with no PID marked and no ask counted.
inline void Install() {
  RealQuery = platform::FindNtQueryInformationProcess();
  Asks.clear();
  CriticalPids.clear();
  platform::SystemLoader().GetProcAddress = &FakeGetProcAddress;
  platform::ForgetBindings();
}

// The real system again.
inline void Uninstall() {
  platform::UseRealSystemLoader();
  CriticalPids.clear();
}

}  // namespace test_support::critical_mark
