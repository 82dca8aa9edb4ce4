// The worker thread that makes the calls on other threads' windows, so that
// a window that does not answer never holds up the inspector's dialog.
#include "inspector/window_calls.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/handles.h"
#include "platform/module_state.h"

namespace {

// Long enough for a thread that reads its queue, short enough that the
// dialog still answers at once.
constexpr UINT AnswerProbeMilliseconds = 250;

struct QueuedCall {
  std::function<void()> call;
  std::shared_ptr<std::atomic<bool>> done;
};

// The calls waiting for each window thread's worker; an entry lives as long
// as its worker runs.
std::mutex QueueLock;
std::map<DWORD, std::deque<QueuedCall>> QueuedCalls;

bool IsOfThisThread(HWND window) { return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId(); }

void RunQueuedCalls(DWORD windowThread) {
  for (;;) {
    QueuedCall next;
    {
      std::lock_guard<std::mutex> hold(QueueLock);
      auto queue = QueuedCalls.find(windowThread);
      if (queue == QueuedCalls.end()) return;
      if (queue->second.empty()) {
        QueuedCalls.erase(queue);
        return;
      }
      next = std::move(queue->second.front());
      queue->second.pop_front();
    }
    try {
      next.call();
    } catch (...) {
      // One failed call does not keep the later ones from running.
    }
    next.done->store(true);
  }
}

struct WorkerStart {
  HMODULE module;
  DWORD windowThread;
};

DWORD WINAPI WindowCallWorker(LPVOID parameter) {
  WorkerStart start = *static_cast<WorkerStart*>(parameter);
  delete static_cast<WorkerStart*>(parameter);
  RunQueuedCalls(start.windowThread);
  // Drops the reference and ends the thread in one step: once the module may
  // be unloaded, no code of it runs on this thread.
  FreeLibraryAndExitThread(start.module, 0);
  return 0;
}

bool StartWorker(DWORD windowThread) {
  platform::ModuleReference module = ReferenceThisModule();
  if (!module) return false;
  auto start = std::make_unique<WorkerStart>(WorkerStart{module.Get(), windowThread});
  platform::KernelHandle thread(CreateThread(nullptr, 0, WindowCallWorker, start.get(), 0, nullptr));
  if (!thread) return false;
  // The worker owns the reference and its start now.
  start.release();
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

CallDone CallWithoutWaiting(HWND window, std::function<void()> call) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  DWORD windowThread = GetWindowThreadProcessId(window, nullptr);
  if (windowThread == GetCurrentThreadId()) {
    call();
    done->store(true);
    return done;
  }
  {
    std::lock_guard<std::mutex> hold(QueueLock);
    auto [queue, fresh] = QueuedCalls.try_emplace(windowThread);
    queue->second.push_back(QueuedCall{std::move(call), done});
    if (!fresh) return done;
  }
  if (StartWorker(windowThread)) return done;
  // No worker: the queue held only this call.
  std::lock_guard<std::mutex> hold(QueueLock);
  QueuedCalls.erase(windowThread);
  return nullptr;
}
