// The least a handle search does for one handle of another process, the step
// each benchmark's floor is made of.
#pragma once

#include <windows.h>

#include <vector>

#include "backend/process_layer/handle_candidates.h"
#include "platform/entry_points.h"

// One duplicate of the handle; where checkType, its type asked and only a
// file's name asked; then the name, into name, and the close. Whether a
// file's name was asked.
inline bool NameOneHandle(HANDLE owner, ULONG_PTR value, bool checkType, platform::NtQueryObjectProc query,
                          std::vector<BYTE>& name) {
  HANDLE duplicate = nullptr;
  if (!DuplicateHandle(owner, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &duplicate, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  bool file = !checkType || holders::IsOfFileType(query, duplicate);
  if (file) {
    constexpr ULONG ObjectNameClass = 1;
    ULONG returned = 0;
    query(duplicate, ObjectNameClass, name.data(), static_cast<ULONG>(name.size()), &returned);
  }
  CloseHandle(duplicate);
  return file;
}
