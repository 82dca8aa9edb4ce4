// The file-name part of a path, as the listing and both reports show it.
#pragma once

#include <string>

// The text after the last backslash or colon of a path (trail bytes of
// double-byte characters count as neither), or the whole path.
std::string PathFileName(const char* path);
