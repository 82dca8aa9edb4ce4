// Holds something until it is ended, after signalling the named event:
//   holder EVENT file PATH     keeps the file open
//   holder EVENT files PATH... keeps each file or folder open (a path given twice: two handles)
//   holder EVENT library PATH  keeps the library loaded
//   holder EVENT where NAME    writes its current folder and command line into NAME (in that folder)
//   holder EVENT pipe NAME     keeps a read pending on its end of the pipe \\.\pipe\NAME, which nobody writes
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

// A path of MAX_PATH or more characters as the file system takes it.
std::wstring Extended(const std::wstring& path) {
  return path.size() >= MAX_PATH && path.compare(0, 4, L"\\\\?\\") != 0 ? L"\\\\?\\" + path : path;
}

DWORD WINAPI ReadOneByte(void* end) {
  char byte;
  DWORD read = 0;
  ReadFile(static_cast<HANDLE>(end), &byte, 1, &read, nullptr);
  return 0;
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count < 4) return 2;
  std::wstring what = arguments[2];
  std::wstring path = arguments[3];
  if (what == L"file" || what == L"files") {
    for (int at = 3; at < (what == L"file" ? 4 : count); ++at) {
      HANDLE file = CreateFileW(Extended(arguments[at]).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (file == INVALID_HANDLE_VALUE) return 3;
    }
  } else if (what == L"library") {
    if (LoadLibraryW(path.c_str()) == nullptr) return 3;
  } else if (what == L"where") {
    WCHAR folder[MAX_PATH];
    DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    std::wstring text = std::wstring(folder, length) + L"\n" + GetCommandLineW();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(WCHAR)), &written, nullptr);
    CloseHandle(file);
  } else if (what == L"pipe") {
    std::wstring name = L"\\\\.\\pipe\\" + path;
    HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                     nullptr);
    if (server == INVALID_HANDLE_VALUE) return 3;
    HANDLE client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client == INVALID_HANDLE_VALUE) return 3;
    // A synchronous read that never completes: the classic handle whose name query can block.
    HANDLE reader = CreateThread(nullptr, 0, &ReadOneByte, client, 0, nullptr);
    if (reader == nullptr) return 3;
    Sleep(200);
  } else {
    return 2;
  }
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, arguments[1]);
  if (ready != nullptr) SetEvent(ready);
  Sleep(120000);
  return 0;
}
