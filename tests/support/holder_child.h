// A child that holds a file, a library, a pipe or its folder until it is
// ended, started with what it holds and asked only once it has said so.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/unicode_plugin.h"

namespace test_support {

// A holder child that holds what it is told and has said so.
class Holder {
 public:
  // holderProgram: the holder of the other build, for one of the other width.
  Holder(const std::wstring& what, const std::wstring& path, const std::wstring& folder = L"",
         const std::wstring& holderProgram = L"")
      : Holder(what, std::vector<std::wstring>{path}, folder, holderProgram) {}
  // Several paths, for "files": each one held.
  Holder(const std::wstring& what, const std::vector<std::wstring>& paths, const std::wstring& folder = L"",
         const std::wstring& holderProgram = L"") {
    static int sequence = 0;
    eventName_ = L"ravlet-holder-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++sequence);
    ready_ = CreateEventW(nullptr, TRUE, FALSE, eventName_.c_str());
    std::wstring program = holderProgram.empty() ? Widen(TestProgramPath("holder.exe")) : holderProgram;
    std::wstring line = L"\"" + program + L"\" " + eventName_ + L" " + what;
    for (const std::wstring& path : paths) line += L" \"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info_)) {
      info_ = PROCESS_INFORMATION{};
      return;
    }
    HANDLE both[] = {ready_, info_.hProcess};
    ready = WaitForMultipleObjects(2, both, FALSE, 20000) == WAIT_OBJECT_0;
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() {
    if (info_.hProcess != nullptr) {
      TerminateProcess(info_.hProcess, 0);
      WaitForSingleObject(info_.hProcess, 5000);
      CloseHandle(info_.hProcess);
      CloseHandle(info_.hThread);
    }
    if (ready_ != nullptr) CloseHandle(ready_);
  }
  DWORD Pid() const { return info_.dwProcessId; }
  bool HasEnded(DWORD wait) const { return WaitForSingleObject(info_.hProcess, wait) == WAIT_OBJECT_0; }
  // The event, for a restarted holder that signals it again.
  HANDLE ReadyEvent() const { return ready_; }

  bool ready = false;

 private:
  std::wstring eventName_;
  HANDLE ready_ = nullptr;
  PROCESS_INFORMATION info_{};
};

}  // namespace test_support
