// Which processes hold a file or a folder: an open handle to it (or, for a
// folder, to anything below it), or the file loaded as a process's image or
// as one of its modules; which use a path that contains a text; and which
// files one process has open. Handle names are asked on a worker, each within
// a time bound, since a name query can block (a pipe with a pending read).
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/handles.h"

namespace holders {

// The one form in which paths are compared: a full path without the \??\,
// \\?\ and \\.\ prefixes, device names turned into their drive letters (or
// \\ for the network's), "/" as "\", no trailing "\", every unit upper-cased
// by itself (an ordinal comparison that ignores case).
class PathForms {
 public:
  // The system's device name of each drive letter is read when a name first
  // needs it (one in a device's form), once for this and its copies.
  PathForms();
  // A name as the system gives it: a handle's or a module's.
  std::wstring Normal(std::wstring_view name) const;
  // A full path given to this module, as the file it names: where this is
  // the 32-bit module under WOW64, a path in the system folder names the
  // 32-bit folder's file, as the file system takes it from this module.
  std::wstring NormalOfGivenPath(std::wstring_view fullPath) const;
  // The same name with its prefixes and device in drive-letter form, its case kept: for messages.
  std::wstring DriveForm(std::wstring_view name) const;

 private:
  struct Device {
    std::wstring device;  // upper-cased, as "\DEVICE\HARDDISKVOLUME1"
    std::wstring drive;   // "C:"
  };
  struct Devices {
    std::once_flag read;
    std::vector<Device> list;
  };
  const std::vector<Device>& DevicesOfDrives() const;
  std::shared_ptr<Devices> devices_;
};

// What is looked for: a path in normal form, and whether it is a folder.
struct HeldPath {
  std::wstring normal;
  bool folder = false;
};
bool IsHeld(const std::vector<HeldPath>& paths, std::wstring_view normalName);

// The same paths, looked up in a time that does not grow with their number
// (a drop may bring thousands, and every handle and module is asked): a name
// is held when it is one of them, or lies below one of the folders.
class HeldPathSet {
 public:
  explicit HeldPathSet(const std::vector<HeldPath>& paths);
  bool Holds(std::wstring_view normalName) const;

 private:
  std::unordered_set<std::wstring> whole_;
  std::unordered_set<std::wstring> folders_;
};

enum class HoldKind { Handle, Image, Module };

struct Hold {
  DWORD pid = 0;
  HoldKind kind = HoldKind::Handle;
  std::wstring name;  // as the system gave it, in its drive-letter form
  // A handle's value in its process, and the duplicate of it that the search
  // kept where it was asked to (the object the handle named when it was found).
  ULONG_PTR handle = 0;
  std::shared_ptr<const platform::KernelHandle> duplicate;
};

struct Search {
  std::vector<Hold> holds;
  // Handles whose names could not be asked: their process could not be
  // opened, the query stuck, or the search ran out of time.
  size_t unaskedHandles = 0;
  // Handles looked at (of the file type, where the system tells types apart).
  size_t handlesLookedAt = 0;
  bool handlesAsked = true;  // false outside the NT family: there only modules are asked
  // Processes whose modules could not be listed (a 64-bit process seen from
  // the 32-bit module, or one that may not be read): only their image was asked.
  size_t processesWithoutModules = 0;
  // Processes whose program and modules could not be looked at in the time
  // the search has (one bound over the handles and the modules).
  size_t processesNotLookedAt = 0;
  bool outOfTime = false;
  bool stopped = false;  // the caller asked the search to stop: what it found so far
};

// Every holder of the paths. pids: the processes to look at (all running);
// isImage says whether a path may be loaded as an image or a module (an
// executable file, or a folder), so that a plain file costs no module walk.
// forms: the paths' normal forms, as the paths were made with. When stop
// turns true, the search ends with what it has found so far.
// keepDuplicates: each handle found keeps its duplicate (Hold::duplicate),
// so that it can be told later whether the handle still names that object.
Search FindHolders(const std::vector<HeldPath>& paths, bool mayBeLoaded, const std::vector<DWORD>& pids,
                   const PathForms& forms, const std::atomic<bool>* stop = nullptr, bool keepDuplicates = false);

// Every open file and every loaded module (the image too, as a Module) of
// the processes whose full path contains text, compared as the normal forms
// are (an ordinal comparison that ignores case; "/" as "\"). Under the same
// bound as FindHolders.
Search FindPathsContaining(std::wstring_view text, const std::vector<DWORD>& pids, const PathForms& forms,
                           const std::atomic<bool>* stop = nullptr);

// The files one process has open, for its report.
struct OpenFiles {
  enum class Outcome {
    Read,
    NotOnThisSystem,   // the system does not tell a process's handles (outside the NT family)
    NoHandles,         // the system gave none of the process's handles
    ProcessNotOpened,  // the process may not be opened to copy its handles (error says why)
    ProcessGone,       // the process has ended, or its PID belongs to another since the report
  };
  Outcome outcome = Outcome::Read;
  DWORD error = 0;
  std::vector<std::wstring> paths;  // files and folders, drive-letter form, each once, sorted
  size_t otherHandles = 0;          // of the file kind without a path: pipes, devices, consoles
  size_t notLookedAt = 0;           // not asked in the time the report has
  // Whether the handles were walked slot by slot (the system gave no table of
  // them): notLookedAt counts slots then, some of which may hold no handle.
  bool walkedSlots = false;
  size_t notAsked = 0;              // could not be copied to be asked
};
// The handles of the file kind of pid, from the process's own table where the
// system has one, else from what the system tells of that process alone;
// each duplicated, named and closed once on a worker, all within timeBound
// (100-nanosecond units). createdAt: the creation time the process must
// still have (0: not checked).
OpenFiles OpenFilesOf(DWORD pid, LONGLONG createdAt, LONGLONG timeBound);
// The bound of a report's section: a quarter of a second.
constexpr LONGLONG OpenFilesTimeBound = 2500000;


// Whether a path may be loaded as an image or a module: a folder, or a file
// that begins as an executable does ("MZ"), or one that cannot be read.
bool MayBeLoaded(const std::wstring& fullPath, bool folder);

// A path as typed made full: relative parts and short names resolved, without
// the extended-length prefix.
std::wstring FullPath(std::wstring_view typed);
// Its two steps: the relative parts resolved (no file-system call), then
// the short names in their long form, where the path exists (a call that
// reads every folder on the way: about a millisecond under Wine).
std::wstring AbsolutePath(std::wstring_view typed);
std::wstring LongForm(const std::wstring& absolute);
// The form the file system takes a full path in: a path of MAX_PATH or more
// characters gets the extended-length prefix.
std::wstring ExtendedPath(const std::wstring& full);

}  // namespace holders
