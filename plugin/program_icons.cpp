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
// One map per size.
std::map<std::wstring, KeptIcon> KeptByPath[2];
size_t KeptCount = 0;
std::vector<DroppedIcon> Dropped;
ULONGLONG UseCount = 0;

std::map<std::wstring, KeptIcon>& KeptOfSize(IconSize size) {
  return KeptByPath[size == IconSize::Small ? 0 : 1];
}

// The first icon of the file in the one size asked.
platform::IconHandle ExtractIcon(const std::wstring& path, IconSize size) {
  HICON icon = nullptr;
  UINT count = size == IconSize::Small ? ExtractIconExW(path.c_str(), 0, nullptr, &icon, 1)
                                       : ExtractIconExW(path.c_str(), 0, &icon, nullptr, 1);
  platform::IconHandle extracted(icon);
  if (count == 0 || count == static_cast<UINT>(-1)) extracted.Reset();
  return extracted;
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
  std::map<std::wstring, KeptIcon>* oldestMap = nullptr;
  std::map<std::wstring, KeptIcon>::iterator oldest;
  for (auto& map : KeptByPath) {
    for (auto kept = map.begin(); kept != map.end(); ++kept) {
      if (oldestMap == nullptr || kept->second.lastUse < oldest->second.lastUse) {
        oldestMap = &map;
        oldest = kept;
      }
    }
  }
  if (oldestMap == nullptr) return;
  Drop(std::move(oldest->second.icon), oldest->second.handedAt);
  oldestMap->erase(oldest);
  --KeptCount;
}

}  // namespace

HICON KeptProgramIcon(const std::wstring& path, IconSize size) {
  std::map<std::wstring, KeptIcon>& keptByPath = KeptOfSize(size);
  {
    std::lock_guard<std::mutex> hold(Lock);
    DWORD now = GetTickCount();
    auto kept = keptByPath.find(path);
    if (kept != keptByPath.end() && now - kept->second.checkedAt < StampCheckMilliseconds) {
      return HandOut(kept->second, now);
    }
  }
  // Taken before the extraction: a file replaced during it is read again next time.
  FileStamp stamp = StampOf(path);
  {
    std::lock_guard<std::mutex> hold(Lock);
    DWORD now = GetTickCount();
    auto kept = keptByPath.find(path);
    if (kept != keptByPath.end() && kept->second.stamp == stamp) {
      kept->second.checkedAt = now;
      return HandOut(kept->second, now);
    }
  }
  platform::IconHandle fresh = ExtractIcon(path, size);
  std::lock_guard<std::mutex> hold(Lock);
  DWORD now = GetTickCount();
  auto kept = keptByPath.find(path);
  if (kept == keptByPath.end()) {
    if (KeptCount >= KeptProgramIconsLimit) DropLeastRecentlyUsed();
    kept = keptByPath.emplace(path, KeptIcon{stamp, std::move(fresh), now, now, 0}).first;
    ++KeptCount;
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
  for (auto& map : KeptByPath) map.clear();
  KeptCount = 0;
  Dropped.clear();
}
