#include "plugin/process_file_name.h"

#include <cstring>
#include <cwchar>

namespace {
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

size_t WriteProcessFileName(char (&fileName)[MAX_PATH], std::string_view imageName, DWORD pid) {
  static const char Digits[] = "0123456789ABCDEF";
  constexpr size_t EndingLength = 9;  // "." and 8 digits, what PidFromFileName reads back
  size_t imageLength = imageName.size();
  if (imageLength > MaximumFileNameLength - EndingLength) imageLength = MaximumFileNameLength - EndingLength;
  std::memcpy(fileName, imageName.data(), imageLength);
  char* ending = fileName + imageLength;
  ending[0] = '.';
  for (int i = 0; i < 8; ++i) ending[8 - i] = Digits[(pid >> (4 * i)) & 0xF];
  ending[EndingLength] = '\0';
  return imageLength + EndingLength;
}

size_t WriteProcessFileName(WCHAR (&fileName)[MAX_PATH], std::wstring_view imageName, DWORD pid) {
  static const wchar_t Digits[] = L"0123456789ABCDEF";
  constexpr size_t EndingLength = 9;
  size_t imageLength = imageName.size();
  if (imageLength > MaximumFileNameLength - EndingLength) {
    imageLength = MaximumFileNameLength - EndingLength;
    // Cut before a whole character, never inside a surrogate pair.
    if (imageName[imageLength - 1] >= 0xD800 && imageName[imageLength - 1] <= 0xDBFF) --imageLength;
  }
  std::wmemcpy(fileName, imageName.data(), imageLength);
  wchar_t* ending = fileName + imageLength;
  ending[0] = L'.';
  for (int i = 0; i < 8; ++i) ending[8 - i] = Digits[(pid >> (4 * i)) & 0xF];
  ending[EndingLength] = L'\0';
  return imageLength + EndingLength;
}

std::string ProcessFileName(std::string_view imageName, DWORD pid) {
  char fileName[MAX_PATH];
  size_t length = WriteProcessFileName(fileName, imageName, pid);
  return std::string(fileName, length);
}

DWORD PidFromFileName(const char* name) {
  if (name == nullptr) return 0;
  size_t length = strlen(name);
  if (length < 9) return 0;
  DWORD pid = 0;
  for (const char* c = name + length - 8; *c != '\0'; ++c) {
    int value = HexDigitValue(*c);
    if (value < 0) return 0;
    pid = (pid << 4) | static_cast<DWORD>(value);
  }
  return pid;
}

std::string PathFileName(const char* path) {
  if (path == nullptr) return std::string();
  const char* start = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (IsDBCSLeadByte(static_cast<BYTE>(*c)) && c[1] != '\0') {
      ++c;  // the trail byte is part of the character, never a separator
      continue;
    }
    if (*c == '\\' || *c == ':') start = c + 1;
  }
  return std::string(start);
}
