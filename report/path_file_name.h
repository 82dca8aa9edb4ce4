// The file-name part of a path, as the listing and both reports show it.
#pragma once

#include <string>
#include <string_view>

// The text after the last backslash or colon of a path (trail bytes of
// double-byte characters count as neither), or the whole path.
std::string PathFileName(const char* path);
// The same for a UTF-8 or a UTF-16 path: no unit of a multi-unit character
// is a backslash or a colon.
std::string Utf8PathFileName(const std::string& path);
std::wstring_view PathFileName(std::wstring_view path);
