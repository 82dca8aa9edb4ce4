// One icon per executable and size, extracted at its first request and kept
// by the module, so that every process of a program shows the one icon.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The sizes the host asks for: the system's small icon (16 px) and its large one (32 px).
enum class IconSize { Small, Large };
// The first icon of that size of the executable at path; null when the file
// gives none. The module owns the icon: whoever gets it must not destroy it.
// It is kept while the file's size and times stay the same, looked at again
// at most once per StampCheckMilliseconds. Safe from several threads at once.
HICON KeptProgramIcon(const std::wstring& path, IconSize size);
constexpr DWORD StampCheckMilliseconds = 1000;
// At most this many icons are kept (each size counts); the one used least recently goes first.
constexpr size_t KeptProgramIconsLimit = 256;
// An icon that was replaced or dropped may still be in a caller's hands for
// a moment: it is destroyed only this long after it was last handed out.
constexpr DWORD DroppedIconLifetimeMilliseconds = 60000;
// Destroys every kept icon; only for a caller that knows none is in use.
void ForgetProgramIcons();
