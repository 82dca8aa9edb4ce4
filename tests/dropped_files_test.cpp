// Files dropped on the directory, through the Unicode exports as a host
// sends them: the start, the puts and the end spread over threads, nested or
// side by side (one table of cases), and a drop of thousands of files whose
// puts read nothing of them and whose end reads them under the progress
// window, while the host's thread goes on running its messages.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_interface/host_interface.h"
#include "platform/entry_points.h"
#include "platform/module_state.h"
#include "support/plugin_under_test.h"
#include "support/progress_window.h"
#include "support/unicode_plugin.h"

namespace {

constexpr int PutMulti = 5;

// The host's request callback: every text kept, every question answered no.
std::mutex RequestsMutex;
std::vector<std::wstring> Requests;
BOOL WINAPI RecordRequest(int, int, WCHAR*, WCHAR* text, WCHAR*, int) {
  std::lock_guard<std::mutex> lock(RequestsMutex);
  Requests.push_back(text != nullptr ? text : L"");
  return FALSE;
}
std::vector<std::wstring> TakeRequests() {
  std::lock_guard<std::mutex> lock(RequestsMutex);
  std::vector<std::wstring> taken;
  taken.swap(Requests);
  return taken;
}

void TellStatus(int startOrEnd) {
  WCHAR directory[] = L"\\";
  FsStatusInfoW(directory, startOrEnd, PutMulti);
}

int Put(const std::wstring& local, const std::wstring& remote) {
  std::wstring localName = local;
  std::wstring remoteName = remote;
  return FsPutFileW(localName.data(), remoteName.data(), 0);
}


size_t Occurrences(const std::wstring& text, const std::wstring& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// One of the host's threads: runs the calls the test hands it, one at a
// time, and returns when each is done.
class HostThread {
 public:
  HostThread() : thread_([this] { Loop(); }) {}
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;
  ~HostThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void Run(std::function<void()> call) {
    std::unique_lock<std::mutex> lock(mutex_);
    next_ = std::move(call);
    changed_.notify_all();
    changed_.wait(lock, [this] { return !next_; });
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return quit_ || next_; });
      if (!next_) return;
      lock.unlock();
      next_();
      lock.lock();
      next_ = nullptr;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> next_;
  bool quit_ = false;
  std::thread thread_;
};

class DroppedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeRequests();
    IsNtPlatform = true;  // as the module's start sets it on this system
    FsInitW(7, nullptr, nullptr, &RecordRequest);
    folder_ = test_support::Widen(test_support::NewTemporaryFolder("dropped"));
  }
  void TearDown() override {
    platform::UseRealSystemLoader();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder_ + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        DeleteFileW((folder_ + found.cFileName).c_str());
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(folder_.c_str());
  }

  std::wstring folder_;
};

// ---- How the host may spread a copy-in over its threads ----------------------

enum class Call { Start, Put, End };
struct Step {
  int thread;
  Call call;
  const wchar_t* file;                  // the file put, for a put
  std::vector<const wchar_t*> asked;    // the files the one message after this step names: none, no message
};
struct BracketCase {
  const char* what;
  std::vector<Step> steps;
};

const wchar_t* const Alpha = L"alpha.txt";
const wchar_t* const Beta = L"beta.txt";

TEST_F(DroppedFiles, EveryFileIsAskedOnceAtTheEndOfItsCopyInHoweverTheHostSpreadsItsCalls) {
  const std::vector<const wchar_t*> files = {Alpha, Beta};
  for (const wchar_t* file : files) ASSERT_TRUE(test_support::WriteSmallFile(folder_ + file));
  const BracketCase cases[] = {
      {"a start inside an open copy-in joins it, asked once at the outer end",
       {{0, Call::Start, nullptr, {}},
        {0, Call::Put, Alpha, {}},
        {0, Call::Start, nullptr, {}},
        {0, Call::Put, Beta, {}},
        {0, Call::End, nullptr, {}},
        {0, Call::End, nullptr, {Alpha, Beta}}}},
      {"puts on a thread without a copy-in join the one open on another",
       {{0, Call::Start, nullptr, {}},
        {1, Call::Put, Alpha, {}},
        {1, Call::Put, Beta, {}},
        {0, Call::End, nullptr, {Alpha, Beta}}}},
      {"the end may come on the thread that put",
       {{0, Call::Start, nullptr, {}}, {1, Call::Put, Alpha, {}}, {1, Call::End, nullptr, {Alpha}}}},
      {"an end on another thread closes the copy-in, and a later put asks on its own",
       {{0, Call::Start, nullptr, {}},
        {0, Call::Put, Alpha, {}},
        {1, Call::End, nullptr, {Alpha}},
        {0, Call::Put, Beta, {Beta}}}},
      {"two copy-ins at once on two threads stay apart, whichever ends first",
       {{0, Call::Start, nullptr, {}},
        {1, Call::Start, nullptr, {}},
        {0, Call::Put, Alpha, {}},
        {1, Call::Put, Beta, {}},
        {1, Call::End, nullptr, {Beta}},
        {0, Call::End, nullptr, {Alpha}}}},
      {"a file put twice, from two threads, is asked about once",
       {{0, Call::Start, nullptr, {}},
        {0, Call::Put, Alpha, {}},
        {1, Call::Put, Alpha, {}},
        {0, Call::End, nullptr, {Alpha}}}},
      {"an end without a start closes nothing", {{0, Call::End, nullptr, {}}, {0, Call::Put, Alpha, {Alpha}}}},
  };
  for (const BracketCase& each : cases) {
    SCOPED_TRACE(each.what);
    HostThread threads[2];
    for (size_t index = 0; index < each.steps.size(); ++index) {
      SCOPED_TRACE("step " + std::to_string(index + 1));
      const Step& step = each.steps[index];
      int put = -1;
      threads[step.thread].Run([&] {
        if (step.call == Call::Start) TellStatus(FsStatusStart);
        if (step.call == Call::End) TellStatus(FsStatusEnd);
        if (step.call == Call::Put) put = Put(folder_ + step.file, std::wstring(L"\\") + step.file);
      });
      if (step.call == Call::Put) {
        EXPECT_EQ(put, FsGetFileOk);
      }
      std::vector<std::wstring> asked = TakeRequests();
      if (step.asked.empty()) {
        EXPECT_TRUE(asked.empty()) << test_support::Utf8(asked.front());
        continue;
      }
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].rfind(L"No process holds ", 0), 0u) << test_support::Utf8(asked[0]);
      for (const wchar_t* file : files) {
        bool named = std::find(step.asked.begin(), step.asked.end(), file) != step.asked.end();
        EXPECT_EQ(Occurrences(asked[0], folder_ + file), named ? 1u : 0u)
            << test_support::Utf8(file) << " in " << test_support::Utf8(asked[0]);
      }
    }
  }
}

// ---- A drop of thousands of files ----------------------------------------------

// The long form of a path asks the file system about every folder on the way
// (about a millisecond a file under Wine): the fake notes what it is asked
// and holds each call off the host's thread until the test lets it go on.
std::mutex LongFormsMutex;
std::set<std::wstring> LongFormsAsked;
HANDLE LetLongFormsReturn = nullptr;
DWORD HostThreadId = 0;
DWORD WINAPI HeldGetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD length) {
  {
    std::lock_guard<std::mutex> lock(LongFormsMutex);
    LongFormsAsked.insert(shortPath != nullptr ? shortPath : L"");
  }
  if (GetCurrentThreadId() != HostThreadId) WaitForSingleObject(LetLongFormsReturn, test_support::HangMilliseconds);
  return ::GetLongPathNameW(shortPath, longPath, length);
}
FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  if (reinterpret_cast<ULONG_PTR>(name) > 0xFFFF && std::string(name) == "GetLongPathNameW") {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&HeldGetLongPathNameW));
  }
  return ::GetProcAddress(module, name);
}
std::set<std::wstring> TakeLongFormsAsked() {
  std::lock_guard<std::mutex> lock(LongFormsMutex);
  std::set<std::wstring> taken;
  taken.swap(LongFormsAsked);
  return taken;
}

// What the user saw while the end ran.
struct Seen {
  bool window = false;
  bool ownedByTheHost = false;
  bool hostPumped = false;  // the host's window answered a message sent to it
  std::wstring text;
};

TEST_F(DroppedFiles, AThousandsOfFilesDropReadsNothingPerPutAndReadsAtTheEndUnderTheWindowWithCancel) {
  constexpr int Count = 2000;
  std::vector<std::wstring> names;
  for (int index = 0; index < Count; ++index) {
    names.push_back(L"dropped " + std::to_wstring(index) + L".txt");
    ASSERT_TRUE(test_support::WriteSmallFile(folder_ + names.back()));
  }
  // One of them held by this process, which the search must find among them all.
  const std::wstring held = folder_ + names[Count / 2];
  HANDLE holding = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holding, INVALID_HANDLE_VALUE);
  HWND host = CreateWindowExW(0, L"STATIC", L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 600, 400, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  SetForegroundWindow(host);
  LetLongFormsReturn = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HostThreadId = GetCurrentThreadId();
  platform::SystemLoader().GetProcAddress = &FakeGetProcAddress;
  platform::ForgetBindings();

  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "let run");
    ResetEvent(LetLongFormsReturn);
    TakeLongFormsAsked();
    TakeRequests();
    TellStatus(FsStatusStart);
    for (const std::wstring& name : names) ASSERT_EQ(Put(folder_ + name, L"\\" + name), FsGetFileOk);
    EXPECT_TRUE(TakeLongFormsAsked().empty()) << "a put reads nothing of its file";
    EXPECT_TRUE(TakeRequests().empty());
    // The user: waits for the window, sees the host's window answer, then
    // cancels or lets the end go on.
    Seen seen;
    std::thread user([&] {
      HWND window = test_support::AwaitProgressWindow();
      if (window != nullptr) {
        seen.window = true;
        seen.ownedByTheHost = GetWindow(window, GW_OWNER) == host;
        DWORD_PTR answer = 0;
        seen.hostPumped = SendMessageTimeoutW(host, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &answer) != 0;
        seen.text = test_support::ProgressText(window);
        if (cancel) test_support::PressProgressCancel(window);
      }
      SetEvent(LetLongFormsReturn);
    });
    TellStatus(FsStatusEnd);
    user.join();
    ASSERT_TRUE(seen.window) << "the end read the files on its worker, under the window";
    EXPECT_TRUE(seen.ownedByTheHost);
    EXPECT_TRUE(seen.hostPumped) << "the host's thread ran its messages meanwhile";
    EXPECT_EQ(seen.text.rfind(L"Looking for the processes that hold\n" + folder_ + names[0] + L", ", 0), 0u)
        << test_support::Utf8(seen.text);
    EXPECT_EQ(TakeLongFormsAsked(), std::set<std::wstring>{folder_}) << "the folder's long form, asked once";
    std::vector<std::wstring> told = TakeRequests();
    ASSERT_EQ(told.size(), 1u);
    if (cancel) {
      EXPECT_EQ(test_support::Flat(told[0]),
                L"\"holds\" was cancelled before it looked at any process: nothing was found or ended.");
      continue;
    }
    EXPECT_NE(told[0].find(L", " + folder_ + names[4] + L" and " + std::to_wstring(Count - 5) + L" more:"),
              std::wstring::npos)
        << test_support::Utf8(told[0]);
    EXPECT_NE(told[0].find(L"has open " + held), std::wstring::npos) << test_support::Utf8(told[0]);
  }
  platform::UseRealSystemLoader();
  CloseHandle(LetLongFormsReturn);
  CloseHandle(holding);
  DestroyWindow(host);
}

}  // namespace
