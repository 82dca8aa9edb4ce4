// Local files copied into the directory ask who holds them. The host tells
// the start and the end of a copy-in through FsStatusInfo(W); every file put
// in between is gathered, and the end asks once, for all of them, as "holds"
// asks. A put outside such a pair asks for its own file. The local file is
// only looked at: never opened for writing, changed, moved or deleted.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "backend/process_layer/file_holders.h"
#include "platform/per_thread.h"
#include "platform/text_encoding.h"
#include "commands/command_host.h"
#include "commands/holds_command.h"
#include "host_interface/host_interface.h"
#include "host_interface/host_callbacks.h"

namespace {

// A copy-in between its start and its end. Each is the calling thread's own:
// the host runs an operation on one thread, and may run two at once.
struct CopyIn {
  bool unicode = false;              // the interface its puts came through
  std::vector<std::wstring> items;   // the local files and folders dropped, each once, in order
  std::unordered_set<std::wstring> seen;  // the same upper-cased, to find each once
  // The folders the host made in the directory for folders dropped ("Name"),
  // and the local folder the items came from, known from the first put: a
  // folder with no file inside is found through them.
  std::vector<std::wstring> madeFolders;
  std::wstring sourceFolder;
  bool stopped = false;  // the user cancelled it in the host's progress window
};
platform::PerThread<CopyIn> CopyIns;

bool IsPutOperation(int operation) {
  return operation == FsStatusPutSingle || operation == FsStatusPutMulti || operation == FsStatusSyncPut ||
         operation == FsStatusPutMultiThread;
}

std::wstring Upper(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// The parts of a name in the directory: "\Folder\file" gives "Folder", "file".
std::vector<std::wstring_view> RemoteParts(std::wstring_view remote) {
  std::vector<std::wstring_view> parts;
  size_t at = 0;
  while (at <= remote.size()) {
    size_t end = remote.find(L'\\', at);
    if (end == std::wstring_view::npos) end = remote.size();
    if (end > at) parts.push_back(remote.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// Whether a name in the directory is a process's file name: at the top, and
// ending in "." and eight hexadecimal digits, as the listing writes them.
bool NamesAProcess(const std::vector<std::wstring_view>& parts) {
  constexpr size_t EndingLength = 9;
  if (parts.size() != 1 || parts[0].size() <= EndingLength) return false;
  std::wstring_view name = parts[0];
  if (name[name.size() - EndingLength] != L'.') return false;
  for (wchar_t c : name.substr(name.size() - 8)) {
    if (!iswxdigit(c)) return false;
  }
  return true;
}

// The local item that was dropped: the file itself, or, for a file that the
// host puts into a folder it made ("\Folder\sub\file"), that folder: the
// local path without as many trailing parts as the name has below its first,
// when they are the same parts. Else the file itself.
std::wstring DroppedItem(const std::wstring& local, const std::vector<std::wstring_view>& parts) {
  std::wstring item = local;
  for (size_t index = parts.size(); index-- > 0;) {
    size_t cut = item.find_last_of(L'\\');
    if (cut == std::wstring::npos || Upper(item.substr(cut + 1)) != Upper(std::wstring(parts[index]))) {
      return local;
    }
    if (index > 0) item.resize(cut);
  }
  return item;
}

// Tells the host how far a put has come: the interface's own progress
// callback, else the other's with the names converted; false when the user
// cancelled.
bool TellProgress(bool unicode, const std::wstring& local, std::wstring_view remote, int percent) {
  if (HostProgressCallbackW != nullptr && (unicode || HostProgressCallback == nullptr)) {
    std::wstring source(local);
    std::wstring target(remote);
    return HostProgressCallbackW(PluginNumber, source.data(), target.data(), percent) == 0;
  }
  if (HostProgressCallback == nullptr) return true;
  std::string source = platform::Utf16ToAnsi(local);
  std::string target = platform::Utf16ToAnsi(remote);
  return HostProgressCallback(PluginNumber, source.data(), target.data(), percent) == 0;
}

// One put. Refused, doing nothing: a move (the host would delete the local
// file after a success), a name that is a process's (a report is not written
// back into a process), a local file that is not there, and any put when the
// host gave no way to tell the user.
int PutLocalFile(bool unicode, const std::wstring& localName, std::wstring_view remote, int copyFlags) {
  if ((copyFlags & FsCopyFlagMove) != 0) return FsFileNotSupported;
  std::vector<std::wstring_view> parts = RemoteParts(remote);
  if (parts.empty() || NamesAProcess(parts)) return FsFileNotSupported;
  if (localName.empty()) return FsFileNotSupported;
  std::wstring local = holders::FullPath(localName);
  if (local.empty() || GetFileAttributesW(holders::ExtendedPath(local).c_str()) == INVALID_FILE_ATTRIBUTES) {
    return FsFileNotSupported;
  }
  CommandHost host = CommandHostFor(unicode);
  if (!host.canRequest) return FsFileNotSupported;

  CopyIn* copyIn = CopyIns.Find();
  if (!TellProgress(unicode, local, remote, 0)) {
    if (copyIn != nullptr) copyIn->stopped = true;
    return FsGetFileUserAbort;
  }
  std::wstring item = DroppedItem(local, parts);
  if (copyIn == nullptr) {
    AskWhoHolds({item}, host);
  } else {
    copyIn->unicode = unicode;
    if (copyIn->seen.insert(Upper(item)).second) {
      copyIn->items.push_back(item);
      if (copyIn->sourceFolder.empty()) copyIn->sourceFolder = item.substr(0, item.find_last_of(L'\\'));
    }
  }
  TellProgress(unicode, local, remote, 100);
  return FsGetFileOk;
}

// The end of a copy-in: one question for everything it put. A folder the
// host made but put nothing into is looked for beside the items, in the
// folder they came from; with no item at all its place is not known (the
// host names only the folder's name in the directory), and the message says so.
void EndCopyIn(std::unique_ptr<CopyIn> copyIn) {
  if (copyIn == nullptr || copyIn->stopped) return;
  std::wstring unplaced;
  for (const std::wstring& name : copyIn->madeFolders) {
    std::wstring folder = copyIn->sourceFolder + L"\\" + name;
    DWORD attributes = copyIn->sourceFolder.empty() ? INVALID_FILE_ATTRIBUTES
                                                    : GetFileAttributesW(holders::ExtendedPath(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      unplaced += (unplaced.empty() ? L"" : L", ") + name;
      continue;
    }
    if (copyIn->seen.insert(Upper(folder)).second) copyIn->items.push_back(folder);
  }
  CommandHost host = CommandHostFor(copyIn->unicode);
  if (!copyIn->items.empty()) AskWhoHolds(copyIn->items, host);
  if (!unplaced.empty()) {
    host.showMessage(L"The file manager handed over no file inside " + unplaced +
                     L", so the task manager cannot tell where it is. To see who holds an empty folder, type "
                     L"\"holds\" and its path.");
  }
}

void StatusInfo(bool unicode, int startOrEnd, int operation) {
  if (!IsPutOperation(operation)) return;
  if (startOrEnd == FsStatusStart) {
    auto copyIn = std::make_unique<CopyIn>();
    copyIn->unicode = unicode;
    CopyIns.Replace(std::move(copyIn));
  } else if (startOrEnd == FsStatusEnd) {
    EndCopyIn(CopyIns.Take());
  }
}

// A folder made in the directory: only for a folder dropped, while a copy-in
// runs. The directory holds no folders of its own: any other is refused,
// and the user told why (the host shows nothing when it fails).
BOOL MakeFolder(bool unicode, std::wstring_view path) {
  CopyIn* copyIn = CopyIns.Find();
  std::vector<std::wstring_view> parts = RemoteParts(path);
  if (copyIn == nullptr) {
    CommandHostFor(unicode).showMessage(
        L"No folder can be made here: the task manager's directory holds the running processes. Copy files or "
        L"folders into it to see who holds them.");
    return FALSE;
  }
  if (parts.empty() || NamesAProcess(parts)) return FALSE;
  if (parts.size() == 1) copyIn->madeFolders.emplace_back(parts[0]);
  return FsTrue;
}

// A name of the Unicode interface within the host's limit, or none.
bool TakeWideName(const WCHAR* name, std::wstring_view& taken) {
  if (name == nullptr) return false;
  size_t length = platform::BoundedLength(name, MaximumWidePathLength);
  if (length > MaximumWidePathLength) return false;
  taken = std::wstring_view(name, length);
  return true;
}

// A name of the ANSI interface within MAX_PATH, widened, or none.
bool TakeAnsiName(const char* name, std::wstring& taken) {
  if (name == nullptr) return false;
  size_t length = strnlen(name, MAX_PATH);
  if (length >= MAX_PATH) return false;
  taken = platform::AnsiToUtf16(std::string_view(name, length));
  return true;
}

}  // namespace

extern "C" int WINAPI FsPutFile(char* localName, char* remoteName, int copyFlags) {
  try {
    std::wstring local;
    std::wstring remote;
    if (!TakeAnsiName(localName, local) || !TakeAnsiName(remoteName, remote)) return FsFileNotSupported;
    return PutLocalFile(false, local, remote, copyFlags);
  } catch (...) {
    return FsFileNotSupported;
  }
}

extern "C" int WINAPI FsPutFileW(WCHAR* localName, WCHAR* remoteName, int copyFlags) {
  try {
    std::wstring_view local;
    std::wstring_view remote;
    if (!TakeWideName(localName, local) || !TakeWideName(remoteName, remote)) return FsFileNotSupported;
    return PutLocalFile(true, std::wstring(local), remote, copyFlags);
  } catch (...) {
    return FsFileNotSupported;
  }
}

extern "C" BOOL WINAPI FsMkDir(char* path) {
  try {
    std::wstring name;
    return TakeAnsiName(path, name) ? MakeFolder(false, name) : FALSE;
  } catch (...) {
    return FALSE;
  }
}

extern "C" BOOL WINAPI FsMkDirW(WCHAR* path) {
  try {
    std::wstring_view name;
    return TakeWideName(path, name) ? MakeFolder(true, name) : FALSE;
  } catch (...) {
    return FALSE;
  }
}

extern "C" void WINAPI FsStatusInfo(char* /*remoteDirectory*/, int startOrEnd, int operation) {
  try {
    StatusInfo(false, startOrEnd, operation);
  } catch (...) {
  }
}

extern "C" void WINAPI FsStatusInfoW(WCHAR* /*remoteDirectory*/, int startOrEnd, int operation) {
  try {
    StatusInfo(true, startOrEnd, operation);
  } catch (...) {
  }
}
