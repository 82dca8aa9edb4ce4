// The kept icons of the programs, each extracted outside the lock and let go
// only a while after it was last handed out.
#include "plugin/program_icons.h"

#include <shellapi.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/handles.h"
#include "report/file_stamp.h"

namespace {

struct KeptIcon {
  FileStamp stamp;
  platform::IconHandle icon;  // empty when the file gives none
  DWORD checkedAt;            // when the stamp was last compared with the file's
  DWORD handedAt;             // when the icon was last handed out
  ULONGLONG lastUse;
};

struct DroppedIcon {
  platform::IconHandle icon;
  DWORD handedAt;
};

// The lock guards the kept icons only; the file is read and the icon
// extracted outside it.
std::mutex Lock;
std::map<std::wstring, KeptIcon> KeptByPath;
std::vector<DroppedIcon> Dropped;
ULONGLONG UseCount = 0;

// The first small icon of the file; whatever else was extracted is destroyed here.
platform::IconHandle ExtractSmallIcon(const std::wstring& path) {
  HICON largeIcon = nullptr;
  HICON smallIcon = nullptr;
  UINT count = ExtractIconExW(path.c_str(), 0, &largeIcon, &smallIcon, 1);
  platform::IconHandle large(largeIcon);
  platform::IconHandle small(smallIcon);
  if (count < 2 || count == static_cast<UINT>(-1)) small.Reset();
  return small;
}

// Below, with the lock held.

HICON HandOut(KeptIcon& kept, DWORD now) {
  kept.lastUse = ++UseCount;
  kept.handedAt = now;
  return kept.icon.Get();
}

void Drop(platform::IconHandle icon, DWORD handedAt) {
  if (icon) Dropped.push_back(DroppedIcon{std::move(icon), handedAt});
}

void DestroyLongDropped(DWORD now) {
  for (size_t i = 0; i < Dropped.size();) {
    if (now - Dropped[i].handedAt >= DroppedIconLifetimeMilliseconds) {
      Dropped[i] = std::move(Dropped.back());
      Dropped.pop_back();
    } else {
      ++i;
    }
  }
}

void DropLeastRecentlyUsed() {
  auto oldest = KeptByPath.begin();
  for (auto kept = KeptByPath.begin(); kept != KeptByPath.end(); ++kept) {
    if (kept->second.lastUse < oldest->second.lastUse) oldest = kept;
  }
  if (oldest == KeptByPath.end()) return;
  Drop(std::move(oldest->second.icon), oldest->second.handedAt);
  KeptByPath.erase(oldest);
}

}  // namespace

HICON KeptProgramIcon(const std::wstring& path) {
  {
    std::lock_guard<std::mutex> hold(Lock);
    DWORD now = GetTickCount();
    auto kept = KeptByPath.find(path);
    if (kept != KeptByPath.end() && now - kept->second.checkedAt < StampCheckMilliseconds) {
      return HandOut(kept->second, now);
    }
  }
  // Taken before the extraction: a file replaced during it is read again next time.
  FileStamp stamp = StampOf(path);
  {
    std::lock_guard<std::mutex> hold(Lock);
    DWORD now = GetTickCount();
    auto kept = KeptByPath.find(path);
    if (kept != KeptByPath.end() && kept->second.stamp == stamp) {
      kept->second.checkedAt = now;
      return HandOut(kept->second, now);
    }
  }
  platform::IconHandle fresh = ExtractSmallIcon(path);
  std::lock_guard<std::mutex> hold(Lock);
  DWORD now = GetTickCount();
  auto kept = KeptByPath.find(path);
  if (kept == KeptByPath.end()) {
    if (KeptByPath.size() >= KeptProgramIconsLimit) DropLeastRecentlyUsed();
    kept = KeptByPath.emplace(path, KeptIcon{stamp, std::move(fresh), now, now, 0}).first;
  } else if (kept->second.stamp != stamp) {
    Drop(std::move(kept->second.icon), kept->second.handedAt);
    kept->second.stamp = stamp;
    kept->second.icon = std::move(fresh);
    kept->second.checkedAt = now;
  }
  // Otherwise another thread kept the same file's icon meanwhile; the fresh one goes.
  DestroyLongDropped(now);
  return HandOut(kept->second, now);
}

void ForgetProgramIcons() {
  std::lock_guard<std::mutex> hold(Lock);
  KeptByPath.clear();
  Dropped.clear();
}
