// A long command's progress window after the module was unloaded and loaded
// again, as a host does that lets go of its plugins and takes them up anew:
// each load shows the window. The dump is made long by a stand-in for the
// system's dump library, which returns when the test has seen the window.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "support/plugin_under_test.h"
#include "support/progress_window.h"
#include "support/unicode_plugin.h"

using test_support::ChildProcess;

namespace {

std::vector<std::wstring> Messages;
BOOL WINAPI RecordRequest(int, int, WCHAR*, WCHAR* text, WCHAR*, int) {
  Messages.push_back(text != nullptr ? text : L"");
  return TRUE;
}

using InitProc = int(WINAPI*)(int, void*, void*, void*);
using ExecuteProc = int(WINAPI*)(HWND, WCHAR*, WCHAR*);
using LetDumpsReturnOnProc = void(WINAPI*)(HANDLE);

// Empties the folder, and removes it when asked.
void EmptyFolder(const std::wstring& folder, bool remove = false) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileW((folder + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  if (remove) RemoveDirectoryW(folder.c_str());
}

}  // namespace

TEST(ProgressWindowAfterReload, EveryLoadOfTheModuleShowsTheWindowOfALongCommand) {
  HMODULE library = LoadLibraryA((test_support::TestFolder() + "programs\\slow_dump\\dbghelp.dll").c_str());
  ASSERT_NE(library, nullptr);
  LetDumpsReturnOnProc letDumpsReturnOn = nullptr;
  test_support::Resolve(library, "LetDumpsReturnOn", letDumpsReturnOn);
  ASSERT_NE(letDumpsReturnOn, nullptr);
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  std::wstring folder = test_support::Widen(test_support::NewTemporaryFolder("progress-reload"));
  HWND host = CreateWindowExW(0, L"STATIC", L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 600, 400, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  for (int load = 1; load <= 3; ++load) {
    SCOPED_TRACE("load " + std::to_string(load));
    HMODULE module = LoadLibraryA(test_support::ModulePath().c_str());
    ASSERT_NE(module, nullptr);
    InitProc init = nullptr;
    ExecuteProc execute = nullptr;
    test_support::Resolve(module, "FsInitW", init);
    test_support::Resolve(module, "FsExecuteFileW", execute);
    ASSERT_NE(init, nullptr);
    ASSERT_NE(execute, nullptr);
    init(1, nullptr, nullptr, reinterpret_cast<void*>(&RecordRequest));
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    letDumpsReturnOn(release);
    bool shown = false;
    std::thread user([&] {
      shown = test_support::AwaitProgressWindow() != nullptr;
      SetEvent(release);
    });
    Messages.clear();
    std::wstring verb = L"quote dump " + std::to_wstring(child.Pid()) + L" \"" + folder + L"\"";
    WCHAR root[] = L"\\";
    EXPECT_EQ(execute(host, root, verb.data()), 0);
    user.join();
    letDumpsReturnOn(nullptr);
    CloseHandle(release);
    EXPECT_TRUE(shown) << "the progress window came up";
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].rfind(L"Wrote " + folder, 0), 0u) << test_support::Utf8(Messages[0]);
    // Dumps of one second share their name.
    EmptyFolder(folder);
    EXPECT_TRUE(IsWindowEnabled(host));
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleA(RAVLET_MODULE_FILE), nullptr) << "the module was unloaded";
  }
  DestroyWindow(host);
  EmptyFolder(folder, true);
}
