#include "report/version_strings.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/text_encoding.h"
#include "report/format.h"

std::string QueryVersionString(const void* block, size_t blockSize, const std::string& translationKey,
                               const char* name) {
  std::string subBlock = "\\StringFileInfo\\" + translationKey + "\\" + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block, subBlock.c_str(), &value, &length) || length == 0 || value == nullptr) {
    return "N/A";
  }
  // The text ends at its NUL; inside the block, never past the block's end.
  const char* text = static_cast<const char*>(value);
  const char* blockStart = static_cast<const char*>(block);
  if (text >= blockStart && text < blockStart + blockSize) {
    return std::string(text, strnlen(text, static_cast<size_t>(blockStart + blockSize - text)));
  }
  return std::string(text);
}

VersionStrings ReadVersionStrings(const std::string& path) {
  VersionStrings strings;
  DWORD unused = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &unused);
  if (size == 0) return strings;
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return strings;

  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueA(block.data(), "\\", &value, &length) && value != nullptr &&
      length >= sizeof(VS_FIXEDFILEINFO)) {
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof(fixed));
    strings.version = FormatTemplate("%d.%d.%d.%d", {HIWORD(fixed.dwFileVersionMS), LOWORD(fixed.dwFileVersionMS),
                                                     HIWORD(fixed.dwFileVersionLS), LOWORD(fixed.dwFileVersionLS)});
  }

  value = nullptr;
  length = 0;
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || value == nullptr ||
      length < 4) {
    return strings;
  }
  // Only the first entry: language, then code page.
  WORD translation[2];
  std::memcpy(translation, value, sizeof(translation));
  std::string translationKey = FormatHex(translation[0], 4) + FormatHex(translation[1], 4);
  strings.copyright = QueryVersionString(block.data(), block.size(), translationKey, "LegalCopyright");
  strings.description = QueryVersionString(block.data(), block.size(), translationKey, "FileDescription");
  return strings;
}

namespace {

std::string QueryVersionStringUtf8(const void* block, size_t blockSize, const std::wstring& translationKey,
                                   const wchar_t* name) {
  std::wstring subBlock = L"\\StringFileInfo\\" + translationKey + L"\\" + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block, subBlock.c_str(), &value, &length) || length == 0 || value == nullptr) {
    return "N/A";
  }
  // The length counts characters; the text still ends at its NUL, inside the block.
  const WCHAR* text = static_cast<const WCHAR*>(value);
  const char* blockStart = static_cast<const char*>(block);
  const char* textStart = reinterpret_cast<const char*>(text);
  size_t limit = static_cast<size_t>(-1) / sizeof(WCHAR);
  if (textStart >= blockStart && textStart < blockStart + blockSize) {
    limit = static_cast<size_t>(blockStart + blockSize - textStart) / sizeof(WCHAR);
  }
  size_t count = 0;
  while (count < limit && text[count] != 0) ++count;
  return platform::Utf16ToUtf8(std::wstring_view(text, count));
}

std::wstring HexKey(WORD language, WORD codePage) {
  std::string key = FormatHex(language, 4) + FormatHex(codePage, 4);
  return std::wstring(key.begin(), key.end());
}

}  // namespace

VersionStrings ReadVersionStringsUtf8(const std::wstring& path) {
  VersionStrings strings;
  DWORD unused = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unused);
  if (size == 0) return strings;
  std::vector<char> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return strings;

  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueW(block.data(), L"\\", &value, &length) && value != nullptr &&
      length >= sizeof(VS_FIXEDFILEINFO)) {
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof(fixed));
    strings.version = FormatTemplate("%d.%d.%d.%d", {HIWORD(fixed.dwFileVersionMS), LOWORD(fixed.dwFileVersionMS),
                                                     HIWORD(fixed.dwFileVersionLS), LOWORD(fixed.dwFileVersionLS)});
  }

  value = nullptr;
  length = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) || value == nullptr ||
      length < 4) {
    return strings;
  }
  WORD translation[2];
  std::memcpy(translation, value, sizeof(translation));
  std::wstring translationKey = HexKey(translation[0], translation[1]);
  strings.copyright = QueryVersionStringUtf8(block.data(), block.size(), translationKey, L"LegalCopyright");
  strings.description = QueryVersionStringUtf8(block.data(), block.size(), translationKey, L"FileDescription");
  return strings;
}
