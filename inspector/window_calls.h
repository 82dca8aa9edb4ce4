// Calls on a window that wait for its thread to answer (enabling it, changing
// its extended style, setting its text). The dialog never waits for the
// window of another thread: such a call is handed to a worker thread.
#pragma once

#include <windows.h>

#include <functional>

// Asks the window's thread to answer within a moment; false when it does not
// (it stopped reading its queue, or the system knows it as hung). A window
// of the calling thread always answers. An answer says nothing about the
// next message, which is why a call that waits is still handed on.
bool WindowAnswers(HWND window);

// Runs the call now for a window of the calling thread; hands it to the
// worker for any other window. The worker runs the calls one at a time in
// the order given, and holds a reference on this module until its last call
// has returned, so a host that frees the module meanwhile cannot unload code
// that still runs. False when the call could not be handed on: nothing is done.
bool CallWithoutWaiting(HWND window, std::function<void()> call);
