// The module's Unicode exports as the host resolves them, and the helpers the
// Unicode tests share: wide names, programs started under any name, files
// read as bytes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/plugin_under_test.h"

namespace test_support {

struct PluginExportsW {
  int(WINAPI* FsInitW)(int, void*, void*, void*) = nullptr;
  HANDLE(WINAPI* FsFindFirstW)(WCHAR*, WIN32_FIND_DATAW*) = nullptr;
  BOOL(WINAPI* FsFindNextW)(HANDLE, WIN32_FIND_DATAW*) = nullptr;
  int(WINAPI* FsGetFileW)(WCHAR*, WCHAR*, int, void*) = nullptr;
  BOOL(WINAPI* FsDeleteFileW)(WCHAR*) = nullptr;
  int(WINAPI* FsExecuteFileW)(HWND, WCHAR*, WCHAR*) = nullptr;
  int(WINAPI* FsExtractCustomIconW)(WCHAR*, int, HICON*) = nullptr;
  void(WINAPI* FsStatusInfoW)(WCHAR*, int, int) = nullptr;
  int(WINAPI* FsPutFileW)(WCHAR*, WCHAR*, int) = nullptr;
  BOOL(WINAPI* FsMkDirW)(WCHAR*) = nullptr;
};

inline const PluginExportsW& PluginW() {
  static PluginExportsW exports = [] {
    PluginExportsW e;
    HMODULE module = Plugin().module;
    if (module != nullptr) {
      Resolve(module, "FsInitW", e.FsInitW);
      Resolve(module, "FsFindFirstW", e.FsFindFirstW);
      Resolve(module, "FsFindNextW", e.FsFindNextW);
      Resolve(module, "FsGetFileW", e.FsGetFileW);
      Resolve(module, "FsDeleteFileW", e.FsDeleteFileW);
      Resolve(module, "FsExecuteFileW", e.FsExecuteFileW);
      Resolve(module, "FsExtractCustomIconW", e.FsExtractCustomIconW);
      Resolve(module, "FsStatusInfoW", e.FsStatusInfoW);
      Resolve(module, "FsPutFileW", e.FsPutFileW);
      Resolve(module, "FsMkDirW", e.FsMkDirW);
    }
    return e;
  }();
  return exports;
}

// The same for the Unicode export.
struct IconAnswerW {
  int result;
  HICON icon;
  std::wstring key;
};
inline IconAnswerW AskIconW(const std::wstring& remote, int flags = SmallIconFlag) {
  WCHAR buffer[MAX_PATH] = {};
  remote.copy(buffer, MAX_PATH - 1);
  IconAnswerW answer{0, nullptr, std::wstring()};
  answer.result = PluginW().FsExtractCustomIconW(buffer, flags, &answer.icon);
  answer.key = buffer;
  return answer;
}

struct ListedEntryW {
  std::wstring name;
  DWORD size;
};

// One whole listing through the W exports.
inline std::vector<ListedEntryW> ListAllW() {
  std::vector<ListedEntryW> entries;
  WIN32_FIND_DATAW record;
  WCHAR path[] = L"\\";
  HANDLE listing = PluginW().FsFindFirstW(path, &record);
  if (listing != INVALID_HANDLE_VALUE) {
    do {
      entries.push_back({record.cFileName, record.nFileSizeLow});
    } while (PluginW().FsFindNextW(listing, &record));
  }
  Plugin().FsFindClose(listing);
  return entries;
}

inline std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

inline std::wstring PidEndingW(DWORD pid) { return Widen(PidEnding(pid)); }
inline std::wstring ListedNameW(const std::wstring& image, DWORD pid) { return image + PidEndingW(pid); }

inline std::string Utf8(const std::wstring& text) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string result(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr,
                      nullptr);
  return result;
}

inline std::string ReadWholeFileW(const std::wstring& path) {
  std::string bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
  CloseHandle(file);
  return bytes;
}

// A program started from any path; ended and closed when the object goes.
using WideChildProcess = ChildProcess;

}  // namespace test_support
