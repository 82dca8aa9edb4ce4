// A long command's work on a worker thread, with a small window of the
// plugin's own while it runs: what the command is doing, and Cancel.
//
// The calling thread (the host's main one, for a typed line) runs that
// window's messages meanwhile, so the host's windows stay painted; the
// owner, when it is a window of that thread, is disabled as under a dialog,
// and a window of another thread is never waited for. The work must not call the host: a
// host may show its dialogs on the very thread that runs this loop. Ask
// before the work, tell after it.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

// Work that runs this long or longer gets the window.
constexpr DWORD ProgressWindowDelayMilliseconds = 500;

// What the work hears: whether the user has pressed Cancel, and the text the
// window shows, which the work may change as it goes on.
class CommandProgress {
 public:
  bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // The same, for work below the plugin that watches a flag.
  const std::atomic<bool>& CancelledFlag() const { return cancelled_; }
  void Say(const std::wstring& text);
  // What the window says once Cancel is pressed, in place of the work's text
  // and "Stopping...": work that cannot stop at once says why, and how far it
  // has come. Asked on the window's thread at each tick, also after the work
  // has returned; an empty text (or none set) shows "Stopping...".
  void SayWhileStopping(std::function<std::wstring()> text);

  // For the window.
  void Cancel() { cancelled_.store(true, std::memory_order_release); }
  std::wstring Text() const;
  std::wstring StoppingText() const;

 private:
  std::atomic<bool> cancelled_{false};
  mutable std::mutex textMutex_;
  std::wstring text_;
  std::function<std::wstring()> stoppingText_;
};

// Runs work on a worker thread and returns when it has ended. If it runs
// longer than the delay above, a window over the owner's top-level window
// (owned by it when it is the calling thread's) shows what (then whatever
// the work says, and from the first second how long it has run) and a
// Cancel button.
// False when the user pressed Cancel (the work has ended all the same);
// true also when no worker could be started and the work ran on the calling
// thread. What the work throws is thrown again here, once it has ended.
bool RunWithProgress(HWND owner, const std::wstring& what, const std::function<void(CommandProgress&)>& work);

// Lets go of the window's class as the module is unloaded: the system keeps
// a module's classes, not its code.
void UnregisterProgressClass();

// The class name of the window, for finding it.
constexpr wchar_t ProgressWindowClass[] = L"RavletCommandProgress";
