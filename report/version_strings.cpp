#include "report/version_strings.h"

VersionStrings ReadVersionStrings(const std::string&) { return VersionStrings{}; }
