#include "commands/held_path_checks.h"

#include <windows.h>

#include <unordered_map>

namespace {

// How many paths a message names before "and N more".
constexpr size_t PathsNamed = 5;

// The long form of paths, each folder's asked once: the files of a drop
// mostly share a few folders, and the call costs a read of every folder on
// the way. A file's own name is asked only when it may be a short name
// (those the system makes have a "~"); the host hands over the names it listed.
class LongForms {
 public:
  std::wstring Of(const std::wstring& absolute) {
    size_t cut = absolute.find_last_of(L'\\');
    if (cut == std::wstring::npos || cut + 1 == absolute.size() ||
        absolute.find(L'~', cut + 1) != std::wstring::npos) {
      return holders::LongForm(absolute);
    }
    std::wstring folder = absolute.substr(0, cut + 1);  // with its "\": "C:\" is the root, "C:" is not
    auto found = folders_.find(folder);
    if (found == folders_.end()) {
      std::wstring longFolder = holders::LongForm(folder);
      if (longFolder.empty() || longFolder.back() != L'\\') longFolder += L'\\';
      found = folders_.emplace(folder, std::move(longFolder)).first;
    }
    return found->second + absolute.substr(cut + 1);
  }

 private:
  std::unordered_map<std::wstring, std::wstring> folders_;
};

}  // namespace

CheckedPaths CheckPaths(const std::vector<std::wstring>& given, const holders::PathForms& forms,
                        const std::atomic<bool>& stop) {
  CheckedPaths checked;
  LongForms longForms;
  size_t filesRead = 0;
  for (const std::wstring& typed : given) {
    if (stop.load(std::memory_order_acquire)) {
      checked.stopped = true;
      break;
    }
    std::wstring full = typed.empty() ? std::wstring() : longForms.Of(holders::AbsolutePath(typed));
    DWORD attributes = full.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(holders::ExtendedPath(full).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      checked.missing.push_back(typed);
      continue;
    }
    bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!checked.mayBeLoaded) {
      if (folder || filesRead == FilesReadForModules) {
        checked.mayBeLoaded = true;
      } else {
        ++filesRead;
        checked.mayBeLoaded = holders::MayBeLoaded(full, false);
      }
    }
    checked.paths.push_back(holders::HeldPath{forms.NormalOfGivenPath(full), folder});
    checked.fullForms.push_back(std::move(full));
  }
  return checked;
}

std::wstring NamedPaths(const std::vector<std::wstring>& names, size_t total) {
  std::wstring text;
  for (size_t index = 0; index < names.size() && index < PathsNamed; ++index) {
    text += (index == 0 ? L"" : L", ") + names[index];
  }
  if (total > PathsNamed) text += L" and " + std::to_wstring(total - PathsNamed) + L" more";
  return text;
}
