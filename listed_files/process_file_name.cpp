// Builds a process's virtual file name from its image name and PID, and reads
// the PID back out of a name.
#include "listed_files/process_file_name.h"

#include <cstring>
#include <cwchar>

#include "platform/text_encoding.h"

namespace {
// Ties a virtual file name to a process through a fixed ending, a dot and eight hexadecimal
// digits, and gets the PID back from it. The narrow and the wide writer share that layout, and
// both readers look at the last eight characters, so dots in the image name or a shortened image
// name do not disturb the PID. The readers accept lower-case digits too, and 0 stands for a name
// without a PID.
int HexDigitValue(wchar_t c) {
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
  // The image name gives way, not the ending. With MAX_PATH at 260 the longest name is 259, so 250
  // characters of the image name stay and the NUL lands on index 259, the last of the buffer.
  if (imageLength > MaximumFileNameLength - EndingLength) imageLength = MaximumFileNameLength - EndingLength;
  std::memcpy(fileName, imageName.data(), imageLength);
  char* ending = fileName + imageLength;
  ending[0] = '.';
  // Fills the digits from the right, lowest four bits first: PID 0x1A4 puts 4 at ending[8], A at
  // ending[7], 1 at ending[6] and zeros before them, giving ".000001A4".
  for (int i = 0; i < 8; ++i) ending[8 - i] = Digits[(pid >> (4 * i)) & 0xF];
  ending[EndingLength] = '\0';
  return imageLength + EndingLength;
}

size_t WriteProcessFileName(WCHAR (&fileName)[MAX_PATH], std::wstring_view imageName, DWORD pid) {
  static const WCHAR Digits[] = L"0123456789ABCDEF";
  constexpr size_t EndingLength = 9;
  size_t imageLength = platform::SurrogateSafeCut(imageName, MaximumFileNameLength - EndingLength);
  std::memcpy(fileName, imageName.data(), imageLength * sizeof(WCHAR));
  WCHAR* ending = fileName + imageLength;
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
    // Eight digits of four bits fill a DWORD exactly, so no shift pushes a digit out.
    pid = (pid << 4) | static_cast<DWORD>(value);
  }
  return pid;
}

DWORD PidFromFileName(std::wstring_view name) {
  if (name.size() < 9) return 0;
  DWORD pid = 0;
  for (wchar_t c : name.substr(name.size() - 8)) {
    int value = HexDigitValue(c);
    if (value < 0) return 0;
    pid = (pid << 4) | static_cast<DWORD>(value);
  }
  return pid;
}
