// The virtual file name of a process and its inverse.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Longest file name the find record holds, without the NUL.
constexpr size_t MaximumFileNameLength = MAX_PATH - 1;

// Image name, ".", the PID as 8 upper-case hexadecimal digits. A name longer
// than MaximumFileNameLength keeps its ending and shortens the image name.
std::string ProcessFileName(std::string_view imageName, DWORD pid);
// The same name written into a find record's name field, NUL-terminated;
// returns its length.
size_t WriteProcessFileName(char (&fileName)[MAX_PATH], std::string_view imageName, DWORD pid);
// The same in UTF-16; the image name is cut before a whole character, never
// inside a surrogate pair.
size_t WriteProcessFileName(WCHAR (&fileName)[MAX_PATH], std::wstring_view imageName, DWORD pid);
// The PID in the last 8 characters of a name; 0 when there is none.
DWORD PidFromFileName(const char* name);
// The same for a UTF-16 name of at most length units (not NUL-terminated).
DWORD PidFromFileName(std::wstring_view name);
