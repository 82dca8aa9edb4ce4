// The one way the module puts a file of its own in place: beside, then moved in.
#include "host_interface/local_files.h"

#include <atomic>

#include "platform/entry_points.h"
#include "platform/handles.h"
#include "host_interface/host_interface.h"

namespace {

// A new file in the target's folder, under a name of its own, and its path.
platform::FileHandle CreateFileBeside(const std::wstring& target, std::wstring& freshPath) {
  static std::atomic<unsigned> sequence{0};
  size_t separator = target.find_last_of(L"\\/:");
  std::wstring folder = separator == std::wstring::npos ? std::wstring() : target.substr(0, separator + 1);
  for (int attempt = 0; attempt < 16; ++attempt) {
    WCHAR name[32];
    wsprintfW(name, L"~ravlet%08lX%04X.tmp", GetCurrentProcessId(), ++sequence & 0xFFFFu);
    freshPath = LocalFilePath(folder + name);
    // Readable too, so that a writer can check what it wrote (a dump).
    platform::FileHandle file(CreateFileW(freshPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file || (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)) return file;
  }
  return platform::FileHandle();
}

}  // namespace

std::wstring LocalFilePath(std::wstring path) {
  if (path.size() < MAX_PATH) return path;
  if (path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"\\\\.\\") == 0) return path;
  DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return path;
  full.resize(written);
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool WriteAll(HANDLE file, std::string_view bytes) {
  const char* data = bytes.data();
  size_t length = bytes.size();
  while (length > 0) {
    DWORD chunk = length > 0x10000000u ? 0x10000000u : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!platform::WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    length -= written;
  }
  return true;
}

int WriteFileInPlace(const std::wstring& target, const std::function<bool(HANDLE file)>& write, bool replace,
                     DWORD& error, const std::function<bool()>& mayPlace) {
  error = 0;
  std::wstring freshPath;
  platform::FileHandle file = CreateFileBeside(target, freshPath);
  if (!file) {
    error = GetLastError();
    return FsGetFileWriteError;
  }
  bool written = write(file.Get());
  if (!written) error = GetLastError();
  written = file.Close() && written;
  if (written && mayPlace && !mayPlace()) {
    DeleteFileW(freshPath.c_str());
    return FsGetFileUserAbort;
  }
  DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (written && platform::MoveFileExW(freshPath.c_str(), target.c_str(), flags)) return FsGetFileOk;
  if (error == 0) error = GetLastError();
  DeleteFileW(freshPath.c_str());
  // A target that appeared after the question waits for the host's say too.
  if (written && !replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
    return FsGetFileExists;
  }
  return FsGetFileWriteError;
}

int WriteReportFile(const std::wstring& target, std::string_view leadingBytes, std::string_view report,
                    bool replace, const std::function<bool()>& mayPlace) {
  DWORD error = 0;
  return WriteFileInPlace(
      target, [&](HANDLE file) { return WriteAll(file, leadingBytes) && WriteAll(file, report); }, replace, error,
      mayPlace);
}

std::wstring DocumentsFolder() {
  constexpr int PersonalFolder = 0x0005;  // CSIDL_PERSONAL: the user's Documents
  platform::SHGetFolderPathWProc folderPath = platform::FindSHGetFolderPathW();
  WCHAR path[MAX_PATH] = {};
  if (folderPath != nullptr && SUCCEEDED(folderPath(nullptr, PersonalFolder, nullptr, 0, path)) && path[0] != 0) {
    return path;
  }
  DWORD length = GetEnvironmentVariableW(L"USERPROFILE", path, MAX_PATH);
  return length != 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

std::wstring LocalTimeStamp() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  WCHAR text[32];
  wsprintfW(text, L"%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
            now.wSecond);
  return text;
}

std::wstring PathInFolder(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  wchar_t last = folder.back();
  return last == L'\\' || last == L'/' ? folder + name : folder + L"\\" + name;
}

std::wstring SystemErrorText(DWORD error) {
  WCHAR* text = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::wstring result = length != 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
  if (text != nullptr) LocalFree(text);
  while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r' || result.back() == L' ' ||
                             result.back() == L'.')) {
    result.pop_back();
  }
  return result.empty() ? L"error " + std::to_wstring(error) : result;
}

