// The worker thread that makes the calls on other threads' windows, so that
// a window that does not answer never holds up the inspector's dialog.
#include "inspector/window_calls.h"

#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "platform/handles.h"

namespace {

// Long enough for a thread that reads its queue, short enough that the
// dialog still answers at once.
constexpr UINT AnswerProbeMilliseconds = 250;

std::mutex QueueLock;
std::deque<std::function<void()>> QueuedCalls;
bool WorkerRunning = false;

bool IsOfThisThread(HWND window) { return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId(); }

// One more reference on the module that holds this code (the plugin, or a
// program that links it).
HMODULE ReferenceThisModule() {
  static const char anchor = 0;
  MEMORY_BASIC_INFORMATION memory{};
  if (VirtualQuery(&anchor, &memory, sizeof(memory)) == 0 || memory.AllocationBase == nullptr) return nullptr;
  auto module = static_cast<HMODULE>(memory.AllocationBase);
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return nullptr;
  path.resize(length);
  platform::ModuleReference reference(LoadLibraryW(path.c_str()));
  if (reference.Get() != module) return nullptr;
  return reference.Release();
}

void RunQueuedCalls() {
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> hold(QueueLock);
      if (QueuedCalls.empty()) {
        WorkerRunning = false;
        return;
      }
      call = std::move(QueuedCalls.front());
      QueuedCalls.pop_front();
    }
    try {
      call();
    } catch (...) {
      // One failed call does not keep the later ones from running.
    }
  }
}

DWORD WINAPI WindowCallWorker(LPVOID module) {
  RunQueuedCalls();
  // Drops the reference and ends the thread in one step: once the module may
  // be unloaded, no code of it runs on this thread.
  FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
  return 0;
}

bool StartWorker() {
  platform::ModuleReference module(ReferenceThisModule());
  if (!module) return false;
  platform::KernelHandle thread(CreateThread(nullptr, 0, WindowCallWorker, module.Get(), 0, nullptr));
  if (!thread) return false;
  // The worker owns the reference now.
  module.Release();
  return true;
}

}  // namespace

bool WindowAnswers(HWND window) {
  if (IsOfThisThread(window)) return true;
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, AnswerProbeMilliseconds,
                             &result) != 0;
}

bool CallWithoutWaiting(HWND window, std::function<void()> call) {
  if (IsOfThisThread(window)) {
    call();
    return true;
  }
  {
    std::lock_guard<std::mutex> hold(QueueLock);
    QueuedCalls.push_back(std::move(call));
    if (WorkerRunning) return true;
    WorkerRunning = true;
  }
  if (StartWorker()) return true;
  // No worker: the queue held only this call.
  std::lock_guard<std::mutex> hold(QueueLock);
  QueuedCalls.clear();
  WorkerRunning = false;
  return false;
}
