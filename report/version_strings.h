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
// The same read through the W entry points, each text in UTF-8.
VersionStrings ReadVersionStringsUtf8(const std::wstring& path);
// The file description alone, in UTF-16; empty when the file has none.
std::wstring ReadFileDescriptionW(const std::wstring& path);

// The texts a listing shows of an executable, from one read of its version
// block, in UTF-16, each empty when the first translation's table lacks it.
struct FileVersionTexts {
  std::wstring description;  // "FileDescription"
  std::wstring company;      // "CompanyName"
  std::wstring fileVersion;  // the report's file version: the fixed part's four numbers
};
FileVersionTexts ReadFileVersionTextsW(const std::wstring& path);

// One string value of a version-information block under the string table
// named by translationKey (language and code page, 8 hex digits); "N/A" when
// the block has no such value or reports it with length 0.
std::string QueryVersionString(const void* block, size_t blockSize, const std::string& translationKey,
                               const char* name);
