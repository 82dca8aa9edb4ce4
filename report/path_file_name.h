// The file-name part of a path, as the listing and both reports show it.
#pragma once

#include <string>

// The text after the last backslash or colon of a path (trail bytes of
// double-byte characters count as neither), or the whole path.
std::string PathFileName(const char* path);
// The same for a UTF-8 path: no byte of a multi-byte character is a backslash or a colon.
std::string Utf8PathFileName(const std::string& path);
