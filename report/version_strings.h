// File version, copyright and description of an executable.
#pragma once

#include <string>

struct VersionStrings {
  std::string version = "N/A";
  std::string copyright = "N/A";
  std::string description = "N/A";
};

// Each text is "N/A" when it cannot be read from the file's version resource.
VersionStrings ReadVersionStrings(const std::string& path);
