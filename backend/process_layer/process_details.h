// The details of a listed process that need the process itself: its image
// path, user, integrity, architecture and GUI object counts. One open of the
// process serves them all; a user's name is looked up once per SID.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/handles.h"

namespace details {

// The one open process (and its token) that the details of a process share.
// It is held until a detail of another process is asked for, or Release().
class SharedProcessOpen {
 public:
  // The process with this PID and creation time, opened for queries (and
  // memory reads where they are granted); null when it cannot be opened or
  // the PID now belongs to another process.
  HANDLE Process(DWORD pid, LONGLONG createTime);
  // The open process's token for queries; null when it cannot be had.
  HANDLE Token(DWORD pid, LONGLONG createTime);
  void Release();

 private:
  bool IsHeld(DWORD pid, LONGLONG createTime) const {
    return tried_ && pid_ == pid && createTime_ == createTime;
  }
  DWORD pid_ = 0;
  LONGLONG createTime_ = 0;
  bool tried_ = false;
  bool tokenTried_ = false;
  platform::ProcessHandle process_;
  platform::TokenHandle token_;
};

// The module's one shared open. Readers of the listing run on several
// threads: the open, and every text read through it, is used only with
// SharedProcessOpenMutex held.
SharedProcessOpen& TheSharedProcessOpen();
std::mutex& SharedProcessOpenMutex();

// The image path from the system's record of the PID (information class
// 88), without opening the process, in the DOS form; empty when the system
// has no such record.
std::wstring ImagePathById(DWORD pid);
// The image path of an open process; empty when it cannot be had.
std::wstring ImagePathOf(HANDLE process);
// A kernel path ("\Device\HarddiskVolume2\dir\file.exe", "\??\C:\dir\file.exe")
// in its DOS form; empty when no drive maps the device.
std::wstring DosPathOf(const std::wstring& kernelPath);
// The drives' devices are asked for once and kept until this is called (at
// each listing's start).
void ForgetDriveDevices();

// Whether the system marks the process critical: the system stops when it
// ends. False for a process that cannot be opened for a query, one whose PID
// passed to a process that started at another time, and wherever the system
// cannot tell.
bool IsMarkedCritical(DWORD pid, LONGLONG createTime);
// Whether the system tells which processes are critical, from its answer for
// this process: a system that does not know the question is not asked it for
// each process.
bool SystemTellsCriticalProcesses();

// "x64" or "x86": a 32-bit process on a 64-bit system, or any process on a
// 32-bit one, is x86. Empty for a null handle.
std::wstring ArchitectureOf(HANDLE process);

// "System", "High", "Medium", "Low" or "Untrusted" from the token's
// integrity level, with " (elevated)" when the token is elevated; empty when
// the token tells no level.
std::wstring IntegrityOf(HANDLE token);
// The text of an integrity level's relative identifier and the elevation.
std::wstring IntegrityText(DWORD levelRid, bool elevated);

// DOMAIN\name of the token's user, each SID looked up once.
class UserNames {
 public:
  const std::wstring& UserOf(HANDLE token);
  void Forget() { names_.clear(); }

 private:
  std::map<std::vector<BYTE>, std::wstring> names_;
  std::wstring none_;
};

}  // namespace details
