// The file-name part of a path, in ANSI and UTF-16.
#include "report/path_file_name.h"

#include <windows.h>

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

namespace {
template <typename Text>
Text AfterLastSeparator(Text path) {
  static const typename Text::value_type Separators[] = {'\\', ':', 0};
  size_t separator = path.find_last_of(Separators);
  return separator == Text::npos ? path : path.substr(separator + 1);
}
}  // namespace

std::string Utf8PathFileName(const std::string& path) { return AfterLastSeparator(path); }

std::wstring_view PathFileName(std::wstring_view path) { return AfterLastSeparator(path); }
