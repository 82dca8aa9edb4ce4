// Closes the dialogs and message boxes of this process while it lives, and
// counts them, so that a window the module should not open cannot hold a test.
#pragma once

#include <windows.h>

#include <cstring>

namespace test_support {

class DialogCloser {
 public:
  DialogCloser() : stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
  }
  DialogCloser(const DialogCloser&) = delete;
  DialogCloser& operator=(const DialogCloser&) = delete;
  ~DialogCloser() {
    SetEvent(stop_);
    WaitForSingleObject(thread_, 5000);
    CloseHandle(thread_);
    CloseHandle(stop_);
  }
  LONG Closed() const { return closed_; }

 private:
  static BOOL CALLBACK CloseIfDialog(HWND window, LPARAM closer) {
    DWORD pid = 0;
    char className[16] = "";
    GetWindowThreadProcessId(window, &pid);
    GetClassNameA(window, className, sizeof(className));
    if (pid == GetCurrentProcessId() && IsWindowVisible(window) && std::strcmp(className, "#32770") == 0) {
      InterlockedIncrement(&reinterpret_cast<DialogCloser*>(closer)->closed_);
      PostMessageA(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
  }
  static DWORD WINAPI Run(LPVOID closer) {
    auto self = static_cast<DialogCloser*>(closer);
    while (WaitForSingleObject(self->stop_, 100) == WAIT_TIMEOUT) {
      EnumWindows(&CloseIfDialog, reinterpret_cast<LPARAM>(self));
    }
    return 0;
  }
  HANDLE stop_;
  HANDLE thread_ = nullptr;
  volatile LONG closed_ = 0;
};

}  // namespace test_support
