// The progress window of a long typed command, through the Unicode exports:
// a dump through a faked system writer that is as slow as the test wants it
// (Wine's writes a small process at once) shows the window over the host's,
// with the host's window disabled meanwhile, and its Cancel leaves no file;
// a quick one shows none. A host's window of another thread is never waited
// for, and a Cancel pressed once the file is written, while it is moved into
// place, is told as too late.
#include <gtest/gtest.h>
#include <windows.h>
#include <dbghelp.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/entry_points.h"
#include "commands/command_progress.h"
#include "host_interface/host_interface.h"
#include "support/plugin_under_test.h"
#include "support/progress_window.h"
#include "support/unicode_plugin.h"

using test_support::Flat;
using test_support::ChildProcess;

namespace {

using MiniDumpWriteDumpProc = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, DWORD, void*, void*, void*);

// The fake writer writes a minidump of 4 KiB that holds no stream (a header
// and one unused directory entry), then waits until the test lets it return
// (or the longest a test may take), as a slow disk would.
HANDLE LetTheWriterReturn = nullptr;
std::atomic<int> WriterCalls{0};
BOOL WINAPI SlowMiniDumpWriteDump(HANDLE, DWORD, HANDLE file, DWORD, void*, void*, void*) {
  ++WriterCalls;
  DWORD bytes[1024] = {0x504D444D, 0xA793, 1, 32};  // "MDMP", version, one stream, its directory at 32
  DWORD written = 0;
  WriteFile(file, bytes, sizeof(bytes), &written, nullptr);
  WaitForSingleObject(LetTheWriterReturn, test_support::HangMilliseconds);
  return TRUE;
}

// The step of putting a file in place that the test makes slow, as on a slow
// share: it waits there until the user has pressed Cancel.
enum class SlowStep { None, Write, Move };
SlowStep Slow = SlowStep::None;
HANDLE StepReached = nullptr;
HANDLE StepMayGoOn = nullptr;
void WaitInTheSlowStep() {
  SetEvent(StepReached);
  WaitForSingleObject(StepMayGoOn, test_support::HangMilliseconds);
}
BOOL WINAPI SlowWriteFile(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped) {
  WaitInTheSlowStep();
  return ::WriteFile(file, data, length, written, overlapped);
}
BOOL WINAPI SlowMoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  WaitInTheSlowStep();
  return ::MoveFileExW(existing, target, flags);
}

// A writer as the system's is where it asks whether to stop: it writes the
// same and then asks, every 20 ms, until it is told to stop (then fails as
// cancelled) or the test lets it return.
std::atomic<bool> WriterWasStopped{false};
BOOL WINAPI AskingMiniDumpWriteDump(HANDLE process, DWORD pid, HANDLE file, DWORD, void*, void*, void* callback) {
  ++WriterCalls;
  DWORD bytes[1024] = {0x504D444D, 0xA793, 1, 32};
  DWORD written = 0;
  WriteFile(file, bytes, sizeof(bytes), &written, nullptr);
  auto* answers = static_cast<MINIDUMP_CALLBACK_INFORMATION*>(callback);
  if (answers == nullptr) return FALSE;
  const DWORD giveUp = GetTickCount() + test_support::HangMilliseconds;
  while (WaitForSingleObject(LetTheWriterReturn, 20) == WAIT_TIMEOUT && static_cast<LONG>(giveUp - GetTickCount()) > 0) {
    MINIDUMP_CALLBACK_INPUT input{};
    input.ProcessId = pid;
    input.ProcessHandle = process;
    input.CallbackType = CancelCallback;
    MINIDUMP_CALLBACK_OUTPUT output{};
    if (answers->CallbackRoutine(answers->CallbackParam, &input, &output) && output.Cancel) {
      WriterWasStopped = true;
      SetLastError(HRESULT_FROM_WIN32(ERROR_CANCELLED));
      return FALSE;
    }
    if (!output.CheckCancel) break;
  }
  return TRUE;
}
bool UseAskingWriter = false;

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  if (reinterpret_cast<ULONG_PTR>(name) > 0xFFFF) {
    std::string wanted(name);
    if (wanted == "MiniDumpWriteDump") {
      return UseAskingWriter ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&AskingMiniDumpWriteDump))
                             : reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&SlowMiniDumpWriteDump));
    }
    if (wanted == "WriteFile" && Slow == SlowStep::Write) {
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&SlowWriteFile));
    }
    if (wanted == "MoveFileExW" && Slow == SlowStep::Move) {
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&SlowMoveFileExW));
    }
  }
  return ::GetProcAddress(module, name);
}

std::vector<std::wstring> Messages;
BOOL WINAPI RecordRequest(int, int, WCHAR*, WCHAR* text, WCHAR*, int) {
  Messages.push_back(text != nullptr ? text : L"");
  return TRUE;
}

// Progress windows made on this thread, counted as they are created.
std::atomic<int> ProgressWindowsMade{0};
LRESULT CALLBACK CountProgressWindows(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    WCHAR name[64] = {};
    if (GetClassNameW(reinterpret_cast<HWND>(wParam), name, 64) > 0 && std::wstring(name) == ProgressWindowClass) {
      ++ProgressWindowsMade;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) files.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return files;
}

// What the test saw of the window while the command ran.
struct Seen {
  bool window = false;
  bool ownedByTheHost = false;
  bool hostDisabled = false;
  std::wstring text;
  std::wstring textAfterCancel;  // once it changed after the click
};

using test_support::ShownProgressWindow;

// Finds the progress window (the module disables the host before it shows
// it), notes what it shows, presses its Cancel and then lets the slow part
// go on: by default the writer.
Seen PressCancel(HWND host, HANDLE release = LetTheWriterReturn) {
  Seen seen;
  HWND window = test_support::AwaitProgressWindow();
  if (window != nullptr) {
    seen.window = true;
    seen.ownedByTheHost = GetWindow(window, GW_OWNER) == host;
    seen.hostDisabled = !IsWindowEnabled(host);
    HWND text = FindWindowExW(window, nullptr, L"STATIC", nullptr);
    auto shownText = [text] {
      WCHAR shown[512] = {};
      if (text != nullptr) GetWindowTextW(text, shown, 512);
      return std::wstring(shown);
    };
    seen.text = shownText();
    HWND cancel = FindWindowExW(window, nullptr, L"BUTTON", L"Cancel");
    PostMessageW(cancel != nullptr ? cancel : window, BM_CLICK, 0, 0);
    if (cancel == nullptr) PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    // The writer returns once the window has heard the click, and has said so.
    for (int wait = 0; wait < 200 && IsWindowEnabled(cancel); ++wait) Sleep(25);
    for (int wait = 0; wait < 200 && IsWindow(window) && shownText() == seen.text; ++wait) Sleep(25);
    seen.textAfterCancel = shownText();
  }
  SetEvent(release);
  return seen;
}

class CommandProgressWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    LetTheWriterReturn = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    StepReached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    StepMayGoOn = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Slow = SlowStep::None;
    WriterCalls = 0;
    WriterWasStopped = false;
    UseAskingWriter = false;
    ProgressWindowsMade = 0;
    Messages.clear();
    platform::SystemLoader().GetProcAddress = &FakeGetProcAddress;
    platform::ForgetBindings();
    FsInitW(1, nullptr, nullptr, &RecordRequest);
    host_ = CreateWindowExW(0, L"STATIC", L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 600, 400, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    hook_ = SetWindowsHookExW(WH_CBT, &CountProgressWindows, nullptr, GetCurrentThreadId());
    WCHAR temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    folder_ = std::wstring(temporary) + L"ravlet-progress-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder_.c_str(), nullptr);
  }
  void TearDown() override {
    for (const std::wstring& file : FilesIn(folder_)) DeleteFileW((folder_ + file).c_str());
    RemoveDirectoryW(folder_.c_str());
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
    DestroyWindow(host_);
    platform::UseRealSystemLoader();
    CloseHandle(LetTheWriterReturn);
    CloseHandle(StepReached);
    CloseHandle(StepMayGoOn);
  }
  int Dump(DWORD pid, HWND owner = nullptr) {
    return Type(L"dump -f " + std::to_wstring(pid) + L" \"" + folder_ + L"\"", owner);
  }
  int Type(const std::wstring& line, HWND owner = nullptr) {
    std::wstring verb = L"quote " + line;
    WCHAR root[] = L"\\";
    return FsExecuteFileW(owner != nullptr ? owner : host_, root, verb.data());
  }

  HWND host_ = nullptr;
  HHOOK hook_ = nullptr;
  std::wstring folder_;
};

}  // namespace

TEST_F(CommandProgressWindow, ALongDumpShowsItsWindowOverTheHostAndItsCancelLeavesNoFile) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  Seen seen;
  std::thread user([&] { seen = PressCancel(host_); });
  EXPECT_EQ(Dump(child.Pid()), 0);
  user.join();
  EXPECT_EQ(WriterCalls, 1);
  EXPECT_EQ(ProgressWindowsMade, 1);
  ASSERT_TRUE(seen.window) << "the window came up";
  EXPECT_TRUE(seen.ownedByTheHost);
  EXPECT_TRUE(seen.hostDisabled) << "as under a dialog";
  EXPECT_TRUE(IsWindowEnabled(host_)) << "given back";
  std::string ending = test_support::PidEnding(child.Pid());  // ".0000ABCD"
  std::wstring listed = L"sleeper.exe" + std::wstring(ending.begin(), ending.end());
  EXPECT_EQ(seen.text.rfind(L"Writing the minidump of " + listed + L", with all of its memory, into", 0), 0u)
      << test_support::Utf8(seen.text);
  EXPECT_EQ(seen.text.find(L"\n\n0 second"), std::wstring::npos) << "no count before the first second";
  // This writer never asks whether to stop, as Wine's: the window says so, and how far it is.
  EXPECT_EQ(seen.textAfterCancel, L"This dump cannot be stopped halfway: the system writes it whole, then it is "
                                  L"thrown away.\n\nWritten so far: 4 KB.");
  EXPECT_EQ(ShownProgressWindow(), nullptr) << "gone";
  EXPECT_TRUE(FilesIn(folder_).empty()) << "a cancelled dump leaves no file, whole or partial";
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Flat(Messages[0]), Flat(L"Cancelled the minidump of " + listed + L": no file was written."));
  EXPECT_FALSE(child.HasEnded(0));
}

TEST_F(CommandProgressWindow, ACancelStopsAWriterThatAsksWhetherToStopAndLeavesNoFile) {
  UseAskingWriter = true;
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  // The writer is let go only by its question: an event of its own, set
  // after the click, would let it return before it asks again.
  HANDLE unused = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Seen seen;
  std::thread user([&] {
    seen = PressCancel(host_, unused);
  });
  EXPECT_EQ(Dump(child.Pid()), 0);
  user.join();
  CloseHandle(unused);
  ASSERT_TRUE(seen.window) << "the window came up";
  EXPECT_TRUE(WriterWasStopped) << "the writer was told to stop";
  EXPECT_TRUE(FilesIn(folder_).empty());
  std::string ending = test_support::PidEnding(child.Pid());
  std::wstring listed = L"sleeper.exe" + std::wstring(ending.begin(), ending.end());
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Flat(Messages[0]), Flat(L"Cancelled the minidump of " + listed + L": no file was written."));
  EXPECT_FALSE(child.HasEnded(0));
}

// Quick is a dump done within the delay by the clock. A loaded machine may
// take longer than that even over a quick writer, and then a window is
// right: the dump is made again until one is done within the delay.
TEST_F(CommandProgressWindow, AQuickDumpShowsNoWindow) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  SetEvent(LetTheWriterReturn);
  DWORD took = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    for (const std::wstring& file : FilesIn(folder_)) DeleteFileW((folder_ + file).c_str());
    WriterCalls = 0;
    ProgressWindowsMade = 0;
    Messages.clear();
    DWORD start = GetTickCount();
    EXPECT_EQ(Dump(child.Pid()), 0);
    took = GetTickCount() - start;
    if (took < ProgressWindowDelayMilliseconds) break;
  }
  ASSERT_LT(took, ProgressWindowDelayMilliseconds) << "not one of 20 quick dumps was done within the delay";
  EXPECT_EQ(WriterCalls, 1);
  EXPECT_EQ(ProgressWindowsMade, 0);
  std::vector<std::wstring> files = FilesIn(folder_);
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Flat(Messages[0]), Flat(L"Wrote " + folder_ + files[0] + L" (4 KB, 4096 bytes)."));
}

// The host's window belongs to a thread that reads no messages until the
// command has ended (a host that types the line from a worker of its own):
// the command never waits for that thread. Its window is then neither
// the owner nor disabled.
TEST_F(CommandProgressWindow, AHostWindowOfAThreadThatReadsNoMessagesIsNeverWaitedFor) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND other = nullptr;
  DWORD waited = WAIT_FAILED;
  std::thread owner([&] {
    other = CreateWindowExW(0, L"STATIC", L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 600, 400, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    SetEvent(made);
    waited = WaitForSingleObject(ended, test_support::HangMilliseconds);
    DestroyWindow(other);
  });
  WaitForSingleObject(made, test_support::HangMilliseconds);
  Seen seen;
  std::thread user([&] { seen = PressCancel(other); });
  EXPECT_EQ(Dump(child.Pid(), other), 0);
  SetEvent(ended);
  user.join();
  owner.join();
  CloseHandle(made);
  CloseHandle(ended);
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the command ended only once the host's thread read its messages";
  ASSERT_TRUE(seen.window) << "the window came up";
  EXPECT_FALSE(seen.ownedByTheHost);
  EXPECT_FALSE(seen.hostDisabled);
  EXPECT_TRUE(FilesIn(folder_).empty());
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].rfind(L"Cancelled the minidump of ", 0), 0u) << test_support::Utf8(Messages[0]);
}

// A Cancel pressed while the written file is moved into place (made slow, as
// on a slow share) comes too late: the file is in place and the message says
// so; one pressed while the file is written leaves the old file.
TEST_F(CommandProgressWindow, TheMessageSaysWhatIsOnDiskWhenCancelComesDuringTheMove) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  SetEvent(LetTheWriterReturn);
  std::wstring saved = folder_ + L"cancel.csv";
  struct Case {
    const char* what;
    SlowStep step;
    bool dump;
    bool placed;
  } cases[] = {
      {"save, Cancel while the file is written", SlowStep::Write, false, false},
      {"save, Cancel while the file is moved into place", SlowStep::Move, false, true},
      {"dump, Cancel while the file is moved into place", SlowStep::Move, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::wstring& file : FilesIn(folder_)) DeleteFileW((folder_ + file).c_str());
    if (!c.dump) {
      HANDLE old = CreateFileW(saved.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(old, INVALID_HANDLE_VALUE);
      DWORD written = 0;
      WriteFile(old, "OLD", 3, &written, nullptr);
      CloseHandle(old);
    }
    ResetEvent(StepReached);
    ResetEvent(StepMayGoOn);
    Slow = c.step;
    platform::ForgetBindings();
    Messages.clear();
    Seen seen;
    std::thread user([&] {
      WaitForSingleObject(StepReached, test_support::HangMilliseconds);
      seen = PressCancel(host_, StepMayGoOn);
    });
    EXPECT_EQ(c.dump ? Dump(child.Pid()) : Type(L"save \"" + saved + L"\""), 0);
    user.join();
    Slow = SlowStep::None;
    platform::ForgetBindings();
    EXPECT_TRUE(seen.window) << "the window came up";
    ASSERT_FALSE(Messages.empty());
    const std::wstring& told = Messages.back();
    std::vector<std::wstring> files = FilesIn(folder_);
    if (c.dump) {
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(told, L"Wrote " + folder_ + files[0] + L" (4 KB, 4096 bytes); the Cancel came too late to stop it.");
      continue;
    }
    ASSERT_EQ(files.size(), 1u) << "the new file was removed";
    std::string content = test_support::ReadWholeFileW(saved);
    if (c.placed) {
      EXPECT_EQ(content.rfind("\xEF\xBB\xBFName,", 0), 0u) << content.substr(0, 40);
      EXPECT_EQ(told.rfind(L"Saved ", 0), 0u) << test_support::Utf8(told);
      std::wstring ending = L" to " + saved + L"; the Cancel came too late to stop it.";
      EXPECT_TRUE(told.size() > ending.size() && told.compare(told.size() - ending.size(), ending.size(), ending) == 0)
          << test_support::Utf8(told);
    } else {
      EXPECT_EQ(content, "OLD");
      EXPECT_EQ(told, L"\"save\" was cancelled: " + saved + L" was left as it was.");
    }
  }
}
