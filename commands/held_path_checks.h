// The paths that "holds" and a drop look for, checked in one pass on the
// search's worker: each made full, its attributes read, a missing one kept
// aside, and whether any of them may be loaded as a program or a module.
// A drop may bring tens of thousands: no path costs more than a few string
// operations and one attribute read, and no step walks the list again.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "backend/process_layer/file_holders.h"

struct CheckedPaths {
  std::vector<holders::HeldPath> paths;  // those that are there, in normal form
  std::vector<std::wstring> fullForms;   // the same, as the messages name them
  std::vector<std::wstring> missing;     // as given: those that are not there
  bool mayBeLoaded = false;              // whether the search must look at the modules
  bool stopped = false;                  // stop turned true: the rest was not looked at
};

// Files read to see whether they begin as an executable does; past that
// many, looking at the processes' modules costs less than reading more.
constexpr size_t FilesReadForModules = 16;

CheckedPaths CheckPaths(const std::vector<std::wstring>& given, const holders::PathForms& forms,
                        const std::atomic<bool>& stop);

// The first few names and how many more: "C:\a, C:\b and 3 more".
std::wstring NamedPaths(const std::vector<std::wstring>& names, size_t total);
