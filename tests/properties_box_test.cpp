// "properties" on the directory itself (the host's Configure button) shows
// the plugin's own box, whatever came before it: through the host's request
// callback once there is one, else a plain message box owned by the host's
// window, as before FsInit.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host_interface/host_interface.h"
#include "host_interface/host_callbacks.h"
#include "support/dialog_closer.h"

namespace {

// The message boxes of this process while it lives: their owner and texts;
// each is closed once read.
class BoxReader {
 public:
  BoxReader() : stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
  }
  ~BoxReader() {
    SetEvent(stop_);
    WaitForSingleObject(thread_, 5000);
    CloseHandle(thread_);
    CloseHandle(stop_);
  }
  struct Box {
    HWND owner;
    std::wstring title;
    std::wstring text;
  };
  std::vector<Box> Boxes() {
    std::lock_guard<std::mutex> hold(lock_);
    return boxes_;
  }

 private:
  static BOOL CALLBACK AddText(HWND child, LPARAM text) {
    WCHAR className[16] = L"";
    WCHAR buffer[8192] = L"";
    GetClassNameW(child, className, 16);
    if (lstrcmpiW(className, L"Static") == 0 && GetWindowTextW(child, buffer, 8192) > 0) {
      *reinterpret_cast<std::wstring*>(text) += buffer;
    }
    return TRUE;
  }
  static BOOL CALLBACK ReadIfBox(HWND window, LPARAM reader) {
    auto self = reinterpret_cast<BoxReader*>(reader);
    DWORD pid = 0;
    WCHAR className[16] = L"";
    GetWindowThreadProcessId(window, &pid);
    GetClassNameW(window, className, 16);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(window) || std::wcscmp(className, L"#32770") != 0) return TRUE;
    Box box{GetWindow(window, GW_OWNER), std::wstring(), std::wstring()};
    WCHAR title[256] = L"";
    GetWindowTextW(window, title, 256);
    box.title = title;
    EnumChildWindows(window, &AddText, reinterpret_cast<LPARAM>(&box.text));
    {
      std::lock_guard<std::mutex> hold(self->lock_);
      self->boxes_.push_back(box);
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
  }
  static DWORD WINAPI Run(LPVOID reader) {
    auto self = static_cast<BoxReader*>(reader);
    while (WaitForSingleObject(self->stop_, 100) == WAIT_TIMEOUT) {
      EnumWindows(&ReadIfBox, reinterpret_cast<LPARAM>(self));
    }
    return 0;
  }
  HANDLE stop_;
  HANDLE thread_ = nullptr;
  std::mutex lock_;
  std::vector<Box> boxes_;
};

std::vector<std::string> Requests;
BOOL WINAPI Request(int /*pluginNumber*/, int requestType, char* title, char* text, char* /*returned*/,
                    int /*maximumLength*/) {
  Requests.push_back(std::to_string(requestType) + " " + (title != nullptr ? title : "") + ": " +
                     (text != nullptr ? text : ""));
  return TRUE;
}

// The state at load: no FsInit yet.
void Unload() {
  PluginNumber = 0;
  HostProgressCallback = nullptr;
  HostLogCallback = nullptr;
  HostRequestCallback = nullptr;
  HostProgressCallbackW = nullptr;
  HostLogCallbackW = nullptr;
  HostRequestCallbackW = nullptr;
}

class PropertiesOfTheDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    Unload();
    Requests.clear();
    window_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(window_);
    Unload();
  }
  HWND window_ = nullptr;
};

TEST_F(PropertiesOfTheDirectory, BeforeFsInitAPlainMessageBoxOwnedByTheHostsWindow) {
  BoxReader reader;
  char directory[] = "\\";
  char verb[] = "properties";
  EXPECT_EQ(FsExecuteFile(window_, directory, verb), FsExecuteOk);
  WCHAR wideDirectory[] = L"\\";
  WCHAR wideVerb[] = L"properties";
  EXPECT_EQ(FsExecuteFileW(window_, wideDirectory, wideVerb), FsExecuteOk);
  std::vector<BoxReader::Box> boxes = reader.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (const BoxReader::Box& box : boxes) {
    EXPECT_EQ(box.owner, window_);
    EXPECT_EQ(box.title, L"Task manager");
    // The module's version resource, whose fixed part gives four numbers.
    EXPECT_EQ(box.text.rfind(L"Task manager (ravlet) " RAVLET_TEST_VERSION "\n", 0), 0u);
    EXPECT_NE(box.text.find(L"kill TARGET... - ends each target"), std::wstring::npos) << "the typed commands";
  }
}

TEST_F(PropertiesOfTheDirectory, AfterFsInitTheHostsMessageAndWithoutARequestCallbackTheMessageBox) {
  test_support::DialogCloser closer;
  FsInit(3, nullptr, nullptr, &Request);
  char directory[] = "\\";
  char verb[] = "properties";
  EXPECT_EQ(FsExecuteFile(window_, directory, verb), FsExecuteOk);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].rfind("8 Task manager: Task manager (ravlet) ", 0), 0u) << Requests[0];
  EXPECT_NE(Requests[0].find("help or ? - shows these commands"), std::string::npos);
  // A host that gives no request callback: the plain box again.
  FsInit(3, nullptr, nullptr, nullptr);
  EXPECT_EQ(FsExecuteFile(window_, directory, verb), FsExecuteOk);
  EXPECT_EQ(Requests.size(), 1u);
  EXPECT_EQ(closer.Closed(), 1);
  // No owner at all and an empty name are the directory too.
  char empty[] = "";
  EXPECT_EQ(FsExecuteFile(nullptr, empty, verb), FsExecuteOk);
  EXPECT_EQ(closer.Closed(), 2);
}

}  // namespace
