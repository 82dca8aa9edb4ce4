// The module's text conversions, in one place. Text is UTF-16 inside; it
// becomes bytes only where an outside interface demands them: UTF-8 for the
// report file of the Unicode interface, the system's ANSI code page (CP_ACP)
// for the host's ANSI interface and the ToolHelp records.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

// UTF-16 to UTF-8 (CP_UTF8). Every character has a form; an unpaired
// surrogate becomes U+FFFD (EF BF BD), as the system's conversion does.
std::string Utf16ToUtf8(std::wstring_view text);
// Appends the same to a text, without an intermediate copy.
void AppendUtf16AsUtf8(std::string& result, std::wstring_view text);
// UTF-16 to the ANSI code page (CP_ACP); a character that the code page
// cannot hold becomes the code page's default character ("?").
std::string Utf16ToAnsi(std::wstring_view text);
// The ANSI code page (CP_ACP) to UTF-16; every byte sequence converts.
std::wstring AnsiToUtf16(std::string_view text);
// ANSI code page text as UTF-8, through UTF-16.
std::string AnsiToUtf8(std::string_view text);

// The characters (code points) of a UTF-8 text; continuation bytes do not count.
size_t Utf8CharacterCount(std::string_view text);

// The length of a cut of text to at most limit UTF-16 units that never
// leaves the first half of a surrogate pair at its end.
size_t SurrogateSafeCut(std::wstring_view text, size_t limit);

// The length of a NUL-terminated text, counting at most limit + 1 units: a
// result above limit means "longer than limit". 0 for null.
size_t BoundedLength(const WCHAR* text, size_t limit);

}  // namespace platform
