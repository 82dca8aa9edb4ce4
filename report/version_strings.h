// File version, copyright and description of an executable.
#pragma once

#include <cstddef>
#include <string>

struct VersionStrings {
  std::string version = "N/A";
  std::string copyright = "N/A";
  std::string description = "N/A";
};

// The version texts of one executable file in each form that is shown: the
// ANSI texts as the A query gives them, the UTF-16 ones as the W query does.
struct VersionTexts {
  std::string version = "N/A";
  std::string ansiCopyright = "N/A";
  std::string ansiDescription = "N/A";
  std::wstring copyright;  // meaningful where hasCopyright
  std::wstring description;
  std::wstring company;
  bool hasCopyright = false;
  bool hasDescription = false;
  bool hasCompany = false;
};

// The texts of the file at a path, read from its version resource once and
// kept for that path while the file's size and times stay the same. At most
// KeptVersionTextsLimit paths are kept; the one used least recently goes first.
VersionTexts KeptVersionTexts(const std::wstring& path);
constexpr size_t KeptVersionTextsLimit = 256;
// Drops every kept text; the next request reads its file again.
void ForgetVersionTexts();

// Each text is "N/A" when it cannot be read from the file's version resource.
// The path is in the ANSI code page, as the system's A entry points take it.
VersionStrings ReadVersionStrings(const std::string& path);
// The same read for a UTF-16 path, each text in UTF-8.
VersionStrings ReadVersionStringsUtf8(const std::wstring& path);

// The texts a listing shows of an executable, from its kept texts, in
// UTF-16, each empty when the first translation's table lacks it.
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
