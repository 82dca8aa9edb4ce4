// What tells a file apart from the one that stood at its path before.
#pragma once

#include <windows.h>

#include <string>

// A program replaced by a newer one has other times or another size.
struct FileStamp {
  bool found = false;
  ULONGLONG created = 0;
  ULONGLONG written = 0;
  ULONGLONG size = 0;
  bool operator==(const FileStamp& other) const {
    return found == other.found && created == other.created && written == other.written && size == other.size;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of the file at a path; not found when it cannot be read.
FileStamp StampOf(const std::wstring& path);
