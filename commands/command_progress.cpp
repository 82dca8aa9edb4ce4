// The progress window: a plain window of this module's own class with a
// text and a Cancel button, over the host's window, while the calling thread
// waits for the worker and dispatches every message that comes meanwhile.
#include "commands/command_progress.h"

#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/handles.h"
#include "platform/module_state.h"

void CommandProgress::Say(const std::wstring& text) {
  std::lock_guard<std::mutex> lock(textMutex_);
  text_ = text;
}

void CommandProgress::SayWhileStopping(std::function<std::wstring()> text) {
  std::lock_guard<std::mutex> lock(textMutex_);
  stoppingText_ = std::move(text);
}

std::wstring CommandProgress::StoppingText() const {
  std::function<std::wstring()> text;
  {
    std::lock_guard<std::mutex> lock(textMutex_);
    text = stoppingText_;
  }
  return text ? text() : std::wstring();
}

std::wstring CommandProgress::Text() const {
  std::lock_guard<std::mutex> lock(textMutex_);
  return text_;
}

namespace {

constexpr int TextId = 100;
constexpr UINT_PTR TickTimer = 1;
constexpr UINT TickMilliseconds = 250;
constexpr int WindowWidth = 420, WindowHeight = 150;

// What the window shows and hears, kept with the window.
struct ProgressWindow {
  CommandProgress* progress;
  HWND text = nullptr;
  HWND cancel = nullptr;
  HFONT font = nullptr;
  DWORD started = 0;
};

// The text as the window shows it: what the work says, and how long it has
// run, from its first whole second on.
std::wstring ShownText(const ProgressWindow& window) {
  DWORD seconds = (GetTickCount() - window.started) / 1000;
  std::wstring text = window.progress->Text();
  if (window.progress->Cancelled()) {
    std::wstring stopping = window.progress->StoppingText();
    return stopping.empty() ? text + L"\n\nStopping..." : stopping;
  }
  if (seconds == 0) return text;
  return text + L"\n\n" + std::to_wstring(seconds) + (seconds == 1 ? L" second" : L" seconds");
}

void CancelFrom(ProgressWindow& window) {
  if (window.progress->Cancelled()) return;
  window.progress->Cancel();
  EnableWindow(window.cancel, FALSE);
  SetWindowTextW(window.text, ShownText(window).c_str());
}

LRESULT CALLBACK ProgressWindowProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* window = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_COMMAND:
      if (window != nullptr && (LOWORD(wParam) == IDCANCEL)) CancelFrom(*window);
      return 0;
    case WM_CLOSE:
      // The window goes when the work has ended; closing it asks for that.
      if (window != nullptr) CancelFrom(*window);
      return 0;
    case WM_TIMER:
      if (window != nullptr && wParam == TickTimer) SetWindowTextW(window->text, ShownText(*window).c_str());
      return 0;
    default:
      break;
  }
  return DefWindowProcW(handle, message, wParam, lParam);
}

// The class is registered once per load of the module. The system keeps a
// module's classes after it is unloaded: a load at the same address finds
// the class of the load before it, whose window procedure is gone, and
// registers its own in its place.
std::mutex ClassMutex;
ATOM ClassAtom = 0;

ATOM RegisterProgressClass() {
  std::lock_guard<std::mutex> lock(ClassMutex);
  if (ClassAtom != 0) return ClassAtom;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &ProgressWindowProc;
  windowClass.hInstance = ModuleInstance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = ProgressWindowClass;
  ClassAtom = RegisterClassExW(&windowClass);
  if (ClassAtom == 0 && GetLastError() == ERROR_CLASS_ALREADY_EXISTS &&
      UnregisterClassW(ProgressWindowClass, ModuleInstance)) {
    ClassAtom = RegisterClassExW(&windowClass);
  }
  return ClassAtom;
}

// The font of message boxes, as a dialog's texts have it.
HFONT MessageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    return CreateFontIndirectW(&metrics.lfMessageFont);
  }
  return nullptr;
}

// The window, centred over the host's window (its owner when owned); null
// when it cannot be made. A window of its own stays on top, as an owned one
// stays over its owner.
HWND CreateProgressWindow(HWND over, bool owned, ProgressWindow& window) {
  if (RegisterProgressClass() == 0) return nullptr;
  RECT area{};
  if (over == nullptr || !GetWindowRect(over, &area)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  int x = area.left + (area.right - area.left - WindowWidth) / 2;
  int y = area.top + (area.bottom - area.top - WindowHeight) / 2;
  HWND handle = CreateWindowExW(WS_EX_DLGMODALFRAME | (owned ? 0 : WS_EX_TOPMOST), ProgressWindowClass,
                                L"Task manager", WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, WindowWidth,
                                WindowHeight, owned ? over : nullptr, nullptr, ModuleInstance, &window);
  if (handle == nullptr) return nullptr;
  RECT client{};
  GetClientRect(handle, &client);
  window.font = MessageFont();
  window.text = CreateWindowExW(0, L"STATIC", ShownText(window).c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, 12, 10,
                                client.right - 24, client.bottom - 54, handle, reinterpret_cast<HMENU>(TextId),
                                ModuleInstance, nullptr);
  window.cancel = CreateWindowExW(0, L"BUTTON", L"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                  (client.right - 88) / 2, client.bottom - 36, 88, 26, handle,
                                  reinterpret_cast<HMENU>(IDCANCEL), ModuleInstance, nullptr);
  for (HWND child : {window.text, window.cancel}) {
    if (child != nullptr && window.font != nullptr) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(window.font), 0);
  }
  SetTimer(handle, TickTimer, TickMilliseconds, nullptr);
  return handle;
}

struct WorkerStart {
  const std::function<void(CommandProgress&)>* work;
  CommandProgress* progress;
  std::exception_ptr failure;  // what the work threw, thrown again on the calling thread
};

DWORD WINAPI ProgressWorker(void* parameter) {
  auto* start = static_cast<WorkerStart*>(parameter);
  try {
    (*start->work)(*start->progress);
  } catch (...) {
    start->failure = std::current_exception();
  }
  return 0;
}

// Dispatches the thread's messages until the worker has ended. A quit
// message is kept for the loop it was meant for.
void RunMessagesUntil(HANDLE worker, HWND window, CommandProgress& progress, bool& quit, int& quitCode) {
  for (;;) {
    DWORD woken = MsgWaitForMultipleObjectsEx(1, &worker, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) return;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        quitCode = static_cast<int>(message.wParam);
        progress.Cancel();
        continue;
      }
      if (window != nullptr && IsDialogMessageW(window, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace

bool RunWithProgress(HWND owner, const std::wstring& what, const std::function<void(CommandProgress&)>& work) {
  CommandProgress progress;
  progress.Say(what);
  WorkerStart start{&work, &progress, nullptr};
  platform::KernelHandle worker(CreateThread(nullptr, 0, &ProgressWorker, &start, 0, nullptr));
  if (!worker) {
    work(progress);
    return true;
  }
  // Short work shows nothing.
  if (WaitForSingleObject(worker.Get(), ProgressWindowDelayMilliseconds) == WAIT_OBJECT_0) {
    if (start.failure) std::rethrow_exception(start.failure);
    return !progress.Cancelled();
  }
  HWND top = owner != nullptr && IsWindow(owner) ? GetAncestor(owner, GA_ROOT) : nullptr;
  // Only a window of this thread is owner and disabled: a window of another
  // thread answers the system's messages about either (an activation, its
  // enabling) only when that thread reads its queue, which it may not do
  // until this command has ended. The window then is one of its own.
  bool ownedHere = top != nullptr && GetWindowThreadProcessId(top, nullptr) == GetCurrentThreadId();
  ProgressWindow window{&progress};
  window.started = GetTickCount() - ProgressWindowDelayMilliseconds;
  HWND handle = CreateProgressWindow(top, ownedHere, window);
  bool ownerEnabled = false;
  if (handle != nullptr) {
    // As under a dialog: the host takes no input until the work has ended.
    if (ownedHere) ownerEnabled = !EnableWindow(top, FALSE);
    ShowWindow(handle, SW_SHOWNORMAL);
    UpdateWindow(handle);
  }
  bool quit = false;
  int quitCode = 0;
  RunMessagesUntil(worker.Get(), handle, progress, quit, quitCode);
  WaitForSingleObject(worker.Get(), INFINITE);
  if (handle != nullptr) {
    // The owner first, so that it takes the activation back.
    if (ownerEnabled) EnableWindow(top, TRUE);
    KillTimer(handle, TickTimer);
    DestroyWindow(handle);
  }
  if (window.font != nullptr) DeleteObject(window.font);
  if (quit) PostQuitMessage(quitCode);
  if (start.failure) std::rethrow_exception(start.failure);
  return !progress.Cancelled();
}

void UnregisterProgressClass() {
  std::lock_guard<std::mutex> lock(ClassMutex);
  if (ClassAtom != 0 && UnregisterClassW(ProgressWindowClass, ModuleInstance)) ClassAtom = 0;
}
