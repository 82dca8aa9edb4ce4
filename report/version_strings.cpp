#include "report/version_strings.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/text_encoding.h"
#include "report/format.h"

namespace {

// Most version blocks take a few KiB: one read into a buffer of this size
// spares the size query, which opens and maps the file a second time.
constexpr DWORD FirstVersionBlockLength = 16384;
// The room a block needs beside itself: the system converts its texts into
// the buffer behind the block, and four times its length covers every form.
constexpr DWORD VersionBlockRoomFactor = 4;

// Whether the block read into the first buffer is whole, with its room: its
// length is its first 16-bit word.
bool IsWholeBlock(const std::vector<char>& block) {
  WORD length = 0;
  std::memcpy(&length, block.data(), sizeof(length));
  return length != 0 && static_cast<DWORD>(length) * VersionBlockRoomFactor + 8 <= FirstVersionBlockLength;
}

// The version block of a file, read through the A or the W entry points: into
// the first buffer, and only a block too long for it asks for its size. A
// file without a block fails the first read as it would fail the size query.
template <typename Char, typename SizeQuery, typename Reader>
bool ReadVersionBlock(const Char* path, std::vector<char>& block, SizeQuery sizeOf, Reader read) {
  block.assign(FirstVersionBlockLength, 0);
  if (!read(path, 0, FirstVersionBlockLength, block.data())) return false;
  if (IsWholeBlock(block)) return true;
  DWORD unused = 0;
  DWORD size = sizeOf(path, &unused);
  if (size == 0) return false;
  block.assign(size, 0);
  return read(path, 0, size, block.data()) != FALSE;
}
bool ReadVersionBlock(const char* path, std::vector<char>& block) {
  return ReadVersionBlock(path, block, GetFileVersionInfoSizeA, GetFileVersionInfoA);
}
bool ReadVersionBlock(const wchar_t* path, std::vector<char>& block) {
  return ReadVersionBlock(path, block, GetFileVersionInfoSizeW, GetFileVersionInfoW);
}
BOOL QueryValue(const std::vector<char>& block, const char* subBlock, void** value, UINT* length) {
  return VerQueryValueA(block.data(), subBlock, value, length);
}
BOOL QueryValue(const std::vector<char>& block, const wchar_t* subBlock, void** value, UINT* length) {
  return VerQueryValueW(block.data(), subBlock, value, length);
}

// The fixed file version as "major.minor.build.revision"; "N/A" without one.
template <typename Char>
std::string FixedFileVersion(const std::vector<char>& block) {
  static const Char Root[] = {'\\', 0};
  void* value = nullptr;
  UINT length = 0;
  if (!QueryValue(block, Root, &value, &length) || value == nullptr || length < sizeof(VS_FIXEDFILEINFO)) {
    return "N/A";
  }
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, value, sizeof(fixed));
  return FormatTemplate("%d.%d.%d.%d", {HIWORD(fixed.dwFileVersionMS), LOWORD(fixed.dwFileVersionMS),
                                        HIWORD(fixed.dwFileVersionLS), LOWORD(fixed.dwFileVersionLS)});
}

// The key of the first translation (language, then code page, 8 hex digits);
// false when the block has none.
template <typename Char>
bool FirstTranslationKey(const std::vector<char>& block, std::basic_string<Char>& key) {
  static const Char Translation[] = {'\\', 'V', 'a', 'r', 'F', 'i', 'l', 'e', 'I', 'n', 'f', 'o', '\\',
                                     'T',  'r', 'a', 'n', 's', 'l', 'a', 't', 'i', 'o', 'n', 0};
  void* value = nullptr;
  UINT length = 0;
  if (!QueryValue(block, Translation, &value, &length) || value == nullptr || length < 4) return false;
  WORD translation[2];
  std::memcpy(translation, value, sizeof(translation));
  std::string hex = FormatHex(translation[0], 4) + FormatHex(translation[1], 4);
  key.assign(hex.begin(), hex.end());
  return true;
}

// A UTF-16 string value of the block; false when it has none. The length
// counts characters; the text still ends at its NUL, never past the block.
bool QueryWideVersionString(const std::vector<char>& block, const std::wstring& translationKey,
                            const wchar_t* name, std::wstring& text) {
  std::wstring subBlock = L"\\StringFileInfo\\" + translationKey + L"\\" + name;
  void* value = nullptr;
  UINT length = 0;
  if (!QueryValue(block, subBlock.c_str(), &value, &length) || length == 0 || value == nullptr) return false;
  const WCHAR* characters = static_cast<const WCHAR*>(value);
  const char* blockStart = block.data();
  const char* textStart = reinterpret_cast<const char*>(characters);
  size_t limit = static_cast<size_t>(-1) / sizeof(WCHAR);
  if (textStart >= blockStart && textStart < blockStart + block.size()) {
    limit = static_cast<size_t>(blockStart + block.size() - textStart) / sizeof(WCHAR);
  }
  size_t count = 0;
  while (count < limit && characters[count] != 0) ++count;
  text.assign(characters, count);
  return true;
}

std::string QueryVersionStringUtf8(const std::vector<char>& block, const std::wstring& translationKey,
                                   const wchar_t* name) {
  std::wstring text;
  return QueryWideVersionString(block, translationKey, name, text) ? platform::Utf16ToUtf8(text) : "N/A";
}

}  // namespace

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
  std::vector<char> block;
  if (!ReadVersionBlock(path.c_str(), block)) return strings;
  strings.version = FixedFileVersion<char>(block);
  // Only the first translation's string table.
  std::string translationKey;
  if (!FirstTranslationKey(block, translationKey)) return strings;
  strings.copyright = QueryVersionString(block.data(), block.size(), translationKey, "LegalCopyright");
  strings.description = QueryVersionString(block.data(), block.size(), translationKey, "FileDescription");
  return strings;
}

VersionStrings ReadVersionStringsUtf8(const std::wstring& path) {
  VersionStrings strings;
  std::vector<char> block;
  if (!ReadVersionBlock(path.c_str(), block)) return strings;
  strings.version = FixedFileVersion<wchar_t>(block);
  std::wstring translationKey;
  if (!FirstTranslationKey(block, translationKey)) return strings;
  strings.copyright = QueryVersionStringUtf8(block, translationKey, L"LegalCopyright");
  strings.description = QueryVersionStringUtf8(block, translationKey, L"FileDescription");
  return strings;
}

std::wstring ReadFileDescriptionW(const std::wstring& path) {
  std::vector<char> block;
  std::wstring translationKey;
  std::wstring description;
  if (ReadVersionBlock(path.c_str(), block) && FirstTranslationKey(block, translationKey)) {
    QueryWideVersionString(block, translationKey, L"FileDescription", description);
  }
  return description;
}

FileVersionTexts ReadFileVersionTextsW(const std::wstring& path) {
  FileVersionTexts texts;
  std::vector<char> block;
  std::wstring translationKey;
  if (!ReadVersionBlock(path.c_str(), block)) return texts;
  // The same four numbers as the report's "File version"; empty without them.
  std::string version = FixedFileVersion<wchar_t>(block);
  if (version != "N/A") texts.fileVersion.assign(version.begin(), version.end());
  if (FirstTranslationKey(block, translationKey)) {
    QueryWideVersionString(block, translationKey, L"FileDescription", texts.description);
    QueryWideVersionString(block, translationKey, L"CompanyName", texts.company);
  }
  return texts;
}
