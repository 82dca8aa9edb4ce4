// Calls on a window that wait for its thread to answer (enabling it, changing
// its extended style, setting its text). The dialog never waits for the
// window of another thread: such a call is handed to a worker thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

// Asks the window's thread to answer within a moment; false when it does not
// (it stopped reading its queue, or the system knows it as hung). A window
// of the calling thread always answers. An answer says nothing about the
// next message, which is why a call that waits is still handed on.
bool WindowAnswers(HWND window);

// A call handed on: set once it has returned.
using CallDone = std::shared_ptr<const std::atomic<bool>>;

// Runs the call now for a window of the calling thread; hands it to a worker
// for any other window. There is one worker for the windows of each thread:
// it runs their calls one at a time in the order given, so a window whose
// thread holds on to a call holds up only the later calls for the windows of
// that thread, never those for another thread's. Each worker holds a
// reference on this module until its last call has returned, so a host that
// frees the module meanwhile cannot unload code that still runs. Null when
// the call could not be handed on: nothing is done.
CallDone CallWithoutWaiting(HWND window, std::function<void()> call);
