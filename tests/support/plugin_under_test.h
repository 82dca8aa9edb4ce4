// Loads the built module the way the host does and resolves its exports, and
// starts the small test programs as child processes.
#pragma once

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_support {

struct PluginExports {
  HMODULE module = nullptr;
  int(WINAPI* FsInit)(int, void*, void*, void*) = nullptr;
  HANDLE(WINAPI* FsFindFirst)(char*, WIN32_FIND_DATAA*) = nullptr;
  BOOL(WINAPI* FsFindNext)(HANDLE, WIN32_FIND_DATAA*) = nullptr;
  int(WINAPI* FsFindClose)(HANDLE) = nullptr;
  int(WINAPI* FsGetFile)(char*, char*, int, void*) = nullptr;
  int(WINAPI* FsExecuteFile)(HWND, char*, char*) = nullptr;
  BOOL(WINAPI* FsDeleteFile)(char*) = nullptr;
  void(WINAPI* FsGetDefRootName)(char*, int) = nullptr;
  void(WINAPI* FsStatusInfo)(char*, int, int) = nullptr;
  int(WINAPI* FsExtractCustomIcon)(char*, int, HICON*) = nullptr;
};

// The folder of the running test program, with a trailing backslash.
inline std::string TestFolder() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

// The built module: one folder above the tests.
inline std::string ModulePath() { return TestFolder() + "..\\" RAVLET_MODULE_FILE; }

inline std::string TestProgramPath(const char* name) {
  return TestFolder() + "programs\\" + name;
}

// A test program of the other build: the 64-bit tree lies in x64\ below the 32-bit one.
inline std::string OtherBuildProgramPath(const char* name) {
#if defined(_WIN64)
  return TestFolder() + "..\\..\\tests\\programs\\" + name;
#else
  return TestFolder() + "..\\x64\\tests\\programs\\" + name;
#endif
}

template <typename Proc>
void Resolve(HMODULE module, const char* name, Proc& proc) {
  proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Loads the module once per test program; it stays loaded, as in the host.
inline const PluginExports& Plugin() {
  static PluginExports exports = [] {
    PluginExports e;
    e.module = LoadLibraryA(ModulePath().c_str());
    if (e.module != nullptr) {
      Resolve(e.module, "FsInit", e.FsInit);
      Resolve(e.module, "FsFindFirst", e.FsFindFirst);
      Resolve(e.module, "FsFindNext", e.FsFindNext);
      Resolve(e.module, "FsFindClose", e.FsFindClose);
      Resolve(e.module, "FsGetFile", e.FsGetFile);
      Resolve(e.module, "FsExecuteFile", e.FsExecuteFile);
      Resolve(e.module, "FsDeleteFile", e.FsDeleteFile);
      Resolve(e.module, "FsGetDefRootName", e.FsGetDefRootName);
      Resolve(e.module, "FsStatusInfo", e.FsStatusInfo);
      Resolve(e.module, "FsExtractCustomIcon", e.FsExtractCustomIcon);
    }
    return e;
  }();
  return exports;
}

// An icon asked as the host asks it: the remote name in a buffer of MAX_PATH
// characters, into which the module may write the icon's key; by default
// with the flag of a view of 16 px icons (without it: 32 px).
constexpr int SmallIconFlag = 1;
struct IconAnswer {
  int result;
  HICON icon;
  std::string key;  // the buffer's text after the call
};
inline IconAnswer AskIcon(const PluginExports& plugin, const std::string& remote, int flags = SmallIconFlag) {
  char buffer[MAX_PATH] = {};
  remote.copy(buffer, MAX_PATH - 1);
  IconAnswer answer{0, nullptr, std::string()};
  answer.result = plugin.FsExtractCustomIcon(buffer, flags, &answer.icon);
  answer.key = buffer;
  return answer;
}

struct ListedEntry {
  std::string name;
  DWORD size;
  FILETIME date;
};

// One whole listing through the exports, as the host runs it.
inline std::vector<ListedEntry> ListAll(const PluginExports& plugin) {
  std::vector<ListedEntry> entries;
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  HANDLE listing = plugin.FsFindFirst(path, &record);
  if (listing != INVALID_HANDLE_VALUE) {
    do {
      entries.push_back({record.cFileName, record.nFileSizeLow, record.ftLastWriteTime});
    } while (plugin.FsFindNext(listing, &record));
  }
  plugin.FsFindClose(listing);
  return entries;
}

// A new empty file in the temporary folder, named after the prefix.
inline std::string TemporaryFile(const char* prefix = "rav") {
  char folder[MAX_PATH];
  char file[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  GetTempFileNameA(folder, prefix, 0, file);
  return file;
}

// The bytes of a file; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A copied report without its last section, the files its process has open:
// the report's own text, which the section follows.
inline std::string WithoutOpenFiles(const std::string& copied) {
  size_t at = copied.rfind("\r\nOpen files");
  return at == std::string::npos ? copied : copied.substr(0, at + 2);
}
// That section alone, from its header line to the end of the copy.
inline std::string OpenFilesOfReport(const std::string& copied) {
  size_t at = copied.rfind("\r\nOpen files");
  return at == std::string::npos ? std::string() : copied.substr(at + 2);
}

// How long a wait for a child or a state may take: only a hang reaches it,
// however busy the machine.
constexpr DWORD HangMilliseconds = 60000;

// A started test program; ended and closed when the object goes. The
// constructor returns once the program runs (its modules loaded, its main
// function about to start; see programs/started_signal.cpp) or has ended.
class ChildProcess {
 public:
  // program: a test program's name, or a full path.
  explicit ChildProcess(const std::string& program, const std::string& arguments = "") {
    std::string path = program.find('\\') != std::string::npos ? program : TestProgramPath(program.c_str());
    std::string commandLine = "\"" + path + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    // A loaded system may refuse a start for a moment: it is tried again.
    bool created = false;
    for (int attempt = 0; attempt < 10 && !created; ++attempt) {
      if (attempt > 0) Sleep(100);
      created = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                               &startup, &info_) != FALSE;
    }
    if (created) {
      RunUntilStarted();
    } else {
      info_ = PROCESS_INFORMATION{};
    }
  }
  // A program started from any path, named in UTF-16, with UTF-16 arguments.
  explicit ChildProcess(const std::wstring& path, const std::wstring& arguments = L"") {
    std::wstring commandLine = L"\"" + path + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    bool created = false;
    for (int attempt = 0; attempt < 10 && !created; ++attempt) {
      if (attempt > 0) Sleep(100);
      created = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                               nullptr, &startup, &info_) != FALSE;
    }
    if (created) {
      RunUntilStarted();
    } else {
      info_ = PROCESS_INFORMATION{};
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (info_.hProcess != nullptr) {
      TerminateProcess(info_.hProcess, 0);
      WaitForSingleObject(info_.hProcess, 5000);
      CloseHandle(info_.hProcess);
      CloseHandle(info_.hThread);
    }
  }
  bool Started() const { return info_.hProcess != nullptr; }
  DWORD Pid() const { return info_.dwProcessId; }
  DWORD MainThreadId() const { return info_.dwThreadId; }
  HANDLE Process() const { return info_.hProcess; }
  bool HasEnded(DWORD waitMilliseconds = 0) const {
    return WaitForSingleObject(info_.hProcess, waitMilliseconds) == WAIT_OBJECT_0;
  }

 private:
  // Lets the suspended program run and waits until it says it runs, or ends;
  // then, for a program with windows, until it first waits for input (a
  // program that never reads its queue is given a few seconds, as before).
  void RunUntilStarted() {
    char name[64];
    wsprintfA(name, "ravlet-test-started-%lu", info_.dwProcessId);
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, name);
    ResumeThread(info_.hThread);
    if (started != nullptr) {
      HANDLE either[] = {started, info_.hProcess};
      WaitForMultipleObjects(2, either, FALSE, HangMilliseconds);
      CloseHandle(started);
    }
    WaitForInputIdle(info_.hProcess, 5000);
  }

  PROCESS_INFORMATION info_{};
};

// A test program put at a path of the test's own, as an update leaves an
// executable: new bytes, written now. A program that just ended may still
// hold its file for a moment, so the copy is tried a few times.
inline bool PutProgramAt(const char* program, const std::string& path) {
  bool copied = false;
  for (int attempt = 0; attempt < 50 && !copied; ++attempt) {
    copied = CopyFileA(TestProgramPath(program).c_str(), path.c_str(), FALSE) != FALSE;
    if (!copied) Sleep(20);
  }
  if (!copied) return false;
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  bool written = SetFileTime(file, nullptr, nullptr, &now) != FALSE;
  CloseHandle(file);
  return written;
}

// A new folder of this test run under the temporary folder, with a trailing
// backslash. Wine gives the same PIDs run after run: the tick count keeps a
// folder that an interrupted run left from holding this run's files.
inline std::string NewTemporaryFolder(const char* prefix) {
  char temporary[MAX_PATH];
  GetTempPathA(MAX_PATH, temporary);
  std::string folder = std::string(temporary) + prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(GetTickCount()) + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

// A small file of a few bytes at path, made anew; false when it cannot be written.
inline bool WriteSmallFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, "text", 4, &written, nullptr) != FALSE;
  CloseHandle(file);
  return ok;
}

// A message with its line breaks as blanks: the module wraps its messages'
// lines at about 60 characters, and a test compares the words, not where a
// line broke.
template <typename Char>
inline std::basic_string<Char> Flat(std::basic_string<Char> text) {
  for (Char& each : text) {
    if (each == '\n') each = ' ';
  }
  return text;
}
inline std::string Flat(const char* text) { return Flat(std::string(text)); }
inline std::wstring Flat(const wchar_t* text) { return Flat(std::wstring(text)); }

// The virtual file name's ending for a PID: "." and 8 upper-case hex digits.
inline std::string PidEnding(DWORD pid) {
  char text[16];
  wsprintfA(text, ".%08lX", pid);
  return text;
}

// The file name under which the listing shows a process of that image.
inline std::string ListedName(const std::string& image, DWORD pid) { return image + PidEnding(pid); }

// The remote name under which the listing shows the running test program.
inline std::string SelfRemoteName() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string image(path, length);
  return "\\" + image.substr(image.find_last_of('\\') + 1) + PidEnding(GetCurrentProcessId());
}

}  // namespace test_support
