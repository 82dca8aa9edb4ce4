// The system folder of a 32-bit program on 64-bit Windows. The program sees
// the 32-bit system files under the system folder's name (system32), while
// they lie in a folder of their own (syswow64), as every 64-bit program and
// the kernel name them; a few subfolders of the system folder are the same
// for both. These say which name is which, so that one file has one name.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class Wow64Folders {
 public:
  // This system's, read once. Both folders are empty on a system without
  // 32-bit programs of that kind (32-bit Windows, and before it).
  static const Wow64Folders& OfThisSystem();

  Wow64Folders(std::wstring systemFolder, std::wstring wow64Folder, bool thisModuleUnderWow64);

  // A path as a 32-bit program names it: one in the 32-bit folder in the
  // system folder's spelling; any other path as it is.
  std::wstring AsNamedBy32BitProgram(std::wstring_view path) const;
  // The file that a 32-bit program's path names, as the kernel names it: a
  // path in the system folder in the 32-bit folder's spelling.
  std::wstring FileOf32BitProgramsPath(std::wstring_view path) const;
  // The file that a path given to this module names: as a 32-bit program's
  // when this module runs under WOW64, else the path itself.
  std::wstring FileOfThisModulesPath(std::wstring_view path) const;

 private:
  std::wstring systemFolder_;  // as the system gives it: "C:\windows\system32"
  std::wstring wow64Folder_;   // "C:\windows\syswow64"
  bool thisModuleUnderWow64_;
};

}  // namespace platform
