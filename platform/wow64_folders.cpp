#include "platform/wow64_folders.h"

#include <windows.h>

#include <utility>

#include "platform/entry_points.h"

namespace platform {
namespace {

// The subfolders of the system folder that a 32-bit program sees as they are.
constexpr std::wstring_view SharedSubfolders[] = {L"catroot", L"catroot2", L"drivers\\etc", L"driverstore",
                                                  L"logfiles", L"spool"};

std::wstring Upper(std::wstring_view text) {
  std::wstring upper(text);
  if (!upper.empty()) CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  return upper;
}

// Whether path lies in folder (or is it), ignoring case; the rest of the
// path after the folder's name, with its leading backslash, when it does.
bool InFolder(std::wstring_view path, const std::wstring& folder, std::wstring_view& rest) {
  if (folder.empty() || path.size() < folder.size()) return false;
  if (path.size() > folder.size() && path[folder.size()] != L'\\') return false;
  if (Upper(path.substr(0, folder.size())) != Upper(folder)) return false;
  rest = path.substr(folder.size());
  return true;
}

bool IsSharedSubfolder(std::wstring_view rest) {
  std::wstring upper = Upper(rest);
  for (std::wstring_view shared : SharedSubfolders) {
    std::wstring name = L"\\" + Upper(shared);
    if (upper.compare(0, name.size(), name) == 0 && (upper.size() == name.size() || upper[name.size()] == L'\\')) {
      return true;
    }
  }
  return false;
}

std::wstring Folder(UINT(WINAPI* read)(LPWSTR, UINT)) {
  WCHAR folder[MAX_PATH + 1];
  UINT length = read != nullptr ? read(folder, MAX_PATH + 1) : 0;
  if (length == 0 || length > MAX_PATH) return std::wstring();
  std::wstring text(folder, length);
  while (!text.empty() && text.back() == L'\\') text.pop_back();
  return text;
}

}  // namespace

const Wow64Folders& Wow64Folders::OfThisSystem() {
  static const Wow64Folders folders = [] {
    std::wstring wow64 = Folder(FindGetSystemWow64DirectoryW());
    BOOL underWow64 = FALSE;
    bool thisUnderWow64 = IsWow64Process(GetCurrentProcess(), &underWow64) && underWow64;
    if (wow64.empty()) return Wow64Folders(std::wstring(), std::wstring(), false);
    return Wow64Folders(Folder(&GetSystemDirectoryW), std::move(wow64), thisUnderWow64);
  }();
  return folders;
}

Wow64Folders::Wow64Folders(std::wstring systemFolder, std::wstring wow64Folder, bool thisModuleUnderWow64)
    : systemFolder_(std::move(systemFolder)),
      wow64Folder_(std::move(wow64Folder)),
      thisModuleUnderWow64_(thisModuleUnderWow64) {
  if (systemFolder_.empty() || wow64Folder_.empty()) {
    systemFolder_.clear();
    wow64Folder_.clear();
  }
}

std::wstring Wow64Folders::AsNamedBy32BitProgram(std::wstring_view path) const {
  std::wstring_view rest;
  if (!InFolder(path, wow64Folder_, rest) || IsSharedSubfolder(rest)) return std::wstring(path);
  return systemFolder_ + std::wstring(rest);
}

std::wstring Wow64Folders::FileOf32BitProgramsPath(std::wstring_view path) const {
  std::wstring_view rest;
  if (!InFolder(path, systemFolder_, rest) || IsSharedSubfolder(rest)) return std::wstring(path);
  return wow64Folder_ + std::wstring(rest);
}

std::wstring Wow64Folders::FileOfThisModulesPath(std::wstring_view path) const {
  return thisModuleUnderWow64_ ? FileOf32BitProgramsPath(path) : std::wstring(path);
}

}  // namespace platform
