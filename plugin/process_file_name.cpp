#include "plugin/process_file_name.h"

#include <cstring>

namespace {
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::string ProcessFileName(const std::string& imageName, DWORD pid) {
  static const char Digits[] = "0123456789ABCDEF";
  char ending[10];
  ending[0] = '.';
  for (int i = 0; i < 8; ++i) ending[8 - i] = Digits[(pid >> (4 * i)) & 0xF];
  ending[9] = '\0';
  constexpr size_t EndingLength = 9;
  size_t imageLength = imageName.size();
  if (imageLength + EndingLength > MaximumFileNameLength) {
    imageLength = MaximumFileNameLength - EndingLength;
  }
  std::string name;
  name.reserve(imageLength + EndingLength);
  name.append(imageName, 0, imageLength);
  name.append(ending, EndingLength);
  return name;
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
