// The progress window of a long typed command, through the Unicode exports:
// a dump through a faked system writer that is as slow as the test wants it
// (Wine's writes a small process at once) shows the window over the host's,
// with the host's window disabled meanwhile, and its Cancel leaves no file;
// a quick one shows none.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/entry_points.h"
#include "commands/command_progress.h"
#include "host_interface/host_interface.h"
#include "support/plugin_under_test.h"
#include "support/unicode_plugin.h"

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

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  if (reinterpret_cast<ULONG_PTR>(name) > 0xFFFF && std::string(name) == "MiniDumpWriteDump") {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&SlowMiniDumpWriteDump));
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
};

// The progress window of this process once it shows (the module disables the
// host before it shows the window), or null. Other test programs that run
// beside this one show windows of the same class.
struct WindowSearch {
  HWND found;
};
BOOL CALLBACK MatchShownProgressWindow(HWND window, LPARAM parameter) {
  WCHAR name[64] = {};
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(window) || GetClassNameW(window, name, 64) == 0 ||
      std::wstring(name) != ProgressWindowClass) {
    return TRUE;
  }
  reinterpret_cast<WindowSearch*>(parameter)->found = window;
  return FALSE;
}
HWND ShownProgressWindow() {
  WindowSearch search{nullptr};
  EnumWindows(MatchShownProgressWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Finds the progress window, notes what it shows, presses its Cancel and
// then lets the writer return.
Seen PressCancel(HWND host) {
  Seen seen;
  HWND window = nullptr;
  const DWORD giveUp = GetTickCount() + test_support::HangMilliseconds;
  while (window == nullptr && static_cast<LONG>(giveUp - GetTickCount()) > 0) {
    window = ShownProgressWindow();
    if (window == nullptr) Sleep(50);
  }
  if (window != nullptr) {
    seen.window = true;
    seen.ownedByTheHost = GetWindow(window, GW_OWNER) == host;
    seen.hostDisabled = !IsWindowEnabled(host);
    HWND text = FindWindowExW(window, nullptr, L"STATIC", nullptr);
    WCHAR shown[512] = {};
    if (text != nullptr) GetWindowTextW(text, shown, 512);
    seen.text = shown;
    HWND cancel = FindWindowExW(window, nullptr, L"BUTTON", L"Cancel");
    PostMessageW(cancel != nullptr ? cancel : window, BM_CLICK, 0, 0);
    if (cancel == nullptr) PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    // The writer returns once the window has heard the click.
    for (int wait = 0; wait < 200 && IsWindowEnabled(cancel); ++wait) Sleep(25);
  }
  SetEvent(LetTheWriterReturn);
  return seen;
}

class CommandProgressWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    LetTheWriterReturn = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WriterCalls = 0;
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
  }
  int Dump(DWORD pid) {
    std::wstring verb = L"quote dump -f " + std::to_wstring(pid) + L" \"" + folder_ + L"\"";
    WCHAR root[] = L"\\";
    return FsExecuteFileW(host_, root, verb.data());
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
  EXPECT_EQ(ShownProgressWindow(), nullptr) << "gone";
  EXPECT_TRUE(FilesIn(folder_).empty()) << "a cancelled dump leaves no file, whole or partial";
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], L"Cancelled the minidump of " + listed + L": no file was written.");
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
  EXPECT_EQ(Messages[0], L"Wrote " + folder_ + files[0] + L" (4 KB, 4096 bytes).");
}
