// Local files copied into the directory ask who holds them. The host tells
// the start and the end of a copy-in through FsStatusInfo(W); every file put
// in between is gathered, and the end asks once, for all of them, as "holds"
// asks. A put outside any copy-in asks for its own file. The local file is
// only looked at: never opened for writing, changed, moved or deleted.
//
// A put reads nothing of the file: it only notes the name. Whether it is
// there, a folder or a program is read at the end, on the search's worker,
// under the progress window (a drop may bring tens of thousands of files).
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "backend/process_layer/file_holders.h"
#include "platform/text_encoding.h"
#include "commands/command_host.h"
#include "commands/holds_command.h"
#include "host_interface/host_interface.h"
#include "host_interface/host_callbacks.h"

namespace {

// A copy-in between its start and its end. A host may spread one over
// threads (the start on one, the puts on another, the end on a third), nest
// one inside another, or run two at once on two threads: each copy-in keeps
// the threads that started it or put into it, and every call finds its own
// through its thread.
struct CopyIn {
  int depth = 1;                // starts not yet ended: a start inside it joins it
  std::vector<DWORD> threads;   // the threads that took part in it
  bool unicode = false;         // the interface its puts came through
  std::vector<std::wstring> items;        // the local files and folders dropped, each once, in order
  std::unordered_set<std::wstring> seen;  // the same upper-cased, to find each once
  // The folders the host made in the directory for folders dropped ("Name"),
  // and the local folder the items came from, known from the first put: a
  // folder with no file inside is found through them.
  std::vector<std::wstring> madeFolders;
  std::wstring sourceFolder;
  bool stopped = false;  // the user cancelled it in the host's progress window
};

// The copy-ins open now, the oldest first. The lock is held only while a
// call finds its copy-in and notes something in it, never while the host is
// called or the file system read.
class OpenCopyIns {
 public:
  void Start(bool unicode) {
    DWORD thread = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(mutex_);
    if (CopyIn* open = Of(thread)) {
      ++open->depth;
      return;
    }
    auto copyIn = std::make_unique<CopyIn>();
    copyIn->unicode = unicode;
    copyIn->threads.push_back(thread);
    open_.push_back(std::move(copyIn));
  }

  // Runs note on the calling thread's copy-in; a thread that has none joins
  // the newest one open. False when no copy-in is open.
  template <typename Note>
  bool Join(Note note) {
    DWORD thread = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(mutex_);
    CopyIn* copyIn = Of(thread);
    if (copyIn == nullptr) {
      if (open_.empty()) return false;
      copyIn = open_.back().get();
      copyIn->threads.push_back(thread);
    }
    note(*copyIn);
    return true;
  }

  // The end of the calling thread's copy-in, or, on a thread that has none,
  // of the newest one open: the copy-in itself when that was its last start.
  std::unique_ptr<CopyIn> End() {
    DWORD thread = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(mutex_);
    CopyIn* copyIn = Of(thread);
    if (copyIn == nullptr && !open_.empty()) copyIn = open_.back().get();
    if (copyIn == nullptr || --copyIn->depth > 0) return nullptr;
    for (auto at = open_.begin(); at != open_.end(); ++at) {
      if (at->get() != copyIn) continue;
      std::unique_ptr<CopyIn> ended = std::move(*at);
      open_.erase(at);
      return ended;
    }
    return nullptr;
  }

 private:
  // The newest copy-in the thread took part in.
  CopyIn* Of(DWORD thread) {
    for (auto at = open_.rbegin(); at != open_.rend(); ++at) {
      for (DWORD each : (*at)->threads) {
        if (each == thread) return at->get();
      }
    }
    return nullptr;
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<CopyIn>> open_;
};
OpenCopyIns CopyIns;

bool IsPutOperation(int operation) {
  return operation == FsStatusPutSingle || operation == FsStatusPutMulti || operation == FsStatusSyncPut ||
         operation == FsStatusPutMultiThread;
}

std::wstring Upper(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// The host's window that the user works in, for the progress window to
// belong to: the host tells none with a copy-in.
HWND HostWindow() {
  HWND foreground = GetForegroundWindow();
  DWORD pid = 0;
  if (foreground == nullptr || GetWindowThreadProcessId(foreground, &pid) == 0 || pid != GetCurrentProcessId()) {
    return nullptr;
  }
  return GetAncestor(foreground, GA_ROOT);
}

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
// back into a process), and any put when the host gave no way to tell the
// user. A local file that is not there is named at the end.
int PutLocalFile(bool unicode, const std::wstring& localName, std::wstring_view remote, int copyFlags) {
  if ((copyFlags & FsCopyFlagMove) != 0) return FsFileNotSupported;
  std::vector<std::wstring_view> parts = RemoteParts(remote);
  if (parts.empty() || NamesAProcess(parts)) return FsFileNotSupported;
  if (localName.empty()) return FsFileNotSupported;
  CommandHost host = CommandHostFor(unicode);
  if (!host.canRequest) return FsFileNotSupported;

  std::wstring local = holders::AbsolutePath(localName);
  if (!TellProgress(unicode, local, remote, 0)) {
    CopyIns.Join([](CopyIn& copyIn) { copyIn.stopped = true; });
    return FsGetFileUserAbort;
  }
  std::wstring item = DroppedItem(local, parts);
  std::wstring upper = Upper(item);
  bool gathered = CopyIns.Join([&](CopyIn& copyIn) {
    copyIn.unicode = unicode;
    if (!copyIn.seen.insert(std::move(upper)).second) return;
    if (copyIn.sourceFolder.empty()) copyIn.sourceFolder = item.substr(0, item.find_last_of(L'\\'));
    copyIn.items.push_back(std::move(item));
  });
  if (!gathered) {
    host.window = HostWindow();
    AskWhoHolds({item}, host);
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
    if (copyIn->sourceFolder.empty()) {
      unplaced += (unplaced.empty() ? L"" : L", ") + name;
      continue;
    }
    std::wstring folder = copyIn->sourceFolder + L"\\" + name;
    if (copyIn->seen.insert(Upper(folder)).second) copyIn->items.push_back(std::move(folder));
  }
  CommandHost host = CommandHostFor(copyIn->unicode);
  host.window = HostWindow();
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
    CopyIns.Start(unicode);
  } else if (startOrEnd == FsStatusEnd) {
    EndCopyIn(CopyIns.End());
  }
}

// A folder made in the directory: only for a folder dropped, while a copy-in
// runs. The directory holds no folders of its own: any other is refused,
// and the user told why (the host shows nothing when it fails).
BOOL MakeFolder(bool unicode, std::wstring_view path) {
  std::vector<std::wstring_view> parts = RemoteParts(path);
  bool refused = parts.empty() || NamesAProcess(parts);
  bool open = CopyIns.Join([&](CopyIn& copyIn) {
    if (!refused && parts.size() == 1) copyIn.madeFolders.emplace_back(parts[0]);
  });
  if (!open) {
    CommandHostFor(unicode).showMessage(
        L"No folder can be made here: the task manager's directory holds the running processes. Copy files or "
        L"folders into it to see who holds them.");
    return FALSE;
  }
  return refused ? FALSE : FsTrue;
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
