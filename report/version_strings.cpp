// Reads an executable's version texts from one read of its version block, and
// keeps them per path while the file's size and times stay the same.
#include "report/version_strings.h"

#include <windows.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/text_encoding.h"
#include "report/file_stamp.h"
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

// The version block of a file: into the first buffer, and only a block too
// long for it asks for its size. A file without a block fails the first read
// as it would fail the size query.
bool ReadVersionBlock(const std::wstring& path, std::vector<char>& block) {
  block.assign(FirstVersionBlockLength, 0);
  if (!GetFileVersionInfoW(path.c_str(), 0, FirstVersionBlockLength, block.data())) return false;
  if (IsWholeBlock(block)) return true;
  DWORD unused = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unused);
  if (size == 0) return false;
  block.assign(size, 0);
  return GetFileVersionInfoW(path.c_str(), 0, size, block.data()) != FALSE;
}

// The fixed file version as "major.minor.build.revision"; "N/A" without one.
std::string FixedFileVersion(const std::vector<char>& block) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", &value, &length) || value == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return "N/A";
  }
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, value, sizeof(fixed));
  return FormatTemplate("%d.%d.%d.%d", {HIWORD(fixed.dwFileVersionMS), LOWORD(fixed.dwFileVersionMS),
                                        HIWORD(fixed.dwFileVersionLS), LOWORD(fixed.dwFileVersionLS)});
}

// The key of the first translation (language, then code page, 8 hex digits);
// false when the block has none.
bool FirstTranslationKey(const std::vector<char>& block, std::string& key) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) || value == nullptr ||
      length < 4) {
    return false;
  }
  WORD translation[2];
  std::memcpy(translation, value, sizeof(translation));
  key = FormatHex(translation[0], 4) + FormatHex(translation[1], 4);
  return true;
}

// A UTF-16 string value of the block; false when it has none. The length
// counts characters; the text still ends at its NUL, never past the block.
bool QueryWideVersionString(const std::vector<char>& block, const std::wstring& translationKey,
                            const wchar_t* name, std::wstring& text) {
  std::wstring subBlock = L"\\StringFileInfo\\" + translationKey + L"\\" + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), subBlock.c_str(), &value, &length) || length == 0 || value == nullptr) {
    return false;
  }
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

// Every text of a file from one read of its block. The ANSI texts are the
// system's own conversion of the values (the A query), the UTF-16 ones the
// values as they stand in the block.
VersionTexts ReadVersionTexts(const std::wstring& path) {
  VersionTexts texts;
  std::vector<char> block;
  if (!ReadVersionBlock(path, block)) return texts;
  texts.version = FixedFileVersion(block);
  // Only the first translation's string table.
  std::string translationKey;
  if (!FirstTranslationKey(block, translationKey)) return texts;
  texts.ansiCopyright = QueryVersionString(block.data(), block.size(), translationKey, "LegalCopyright");
  texts.ansiDescription = QueryVersionString(block.data(), block.size(), translationKey, "FileDescription");
  std::wstring wideKey(translationKey.begin(), translationKey.end());
  texts.hasCopyright = QueryWideVersionString(block, wideKey, L"LegalCopyright", texts.copyright);
  texts.hasDescription = QueryWideVersionString(block, wideKey, L"FileDescription", texts.description);
  texts.hasCompany = QueryWideVersionString(block, wideKey, L"CompanyName", texts.company);
  return texts;
}

struct KeptFile {
  FileStamp stamp;
  VersionTexts texts;
  ULONGLONG lastUse = 0;
};
// Guards the kept texts; no file is read under it.
std::mutex KeptLock;
std::map<std::wstring, KeptFile> KeptByPath;
ULONGLONG UseCount = 0;

void DropLeastRecentlyUsed() {
  auto oldest = KeptByPath.begin();
  for (auto kept = KeptByPath.begin(); kept != KeptByPath.end(); ++kept) {
    if (kept->second.lastUse < oldest->second.lastUse) oldest = kept;
  }
  if (oldest != KeptByPath.end()) KeptByPath.erase(oldest);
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

VersionTexts KeptVersionTexts(const std::wstring& path) {
  // Taken before the read: a file replaced during it is read again next time.
  FileStamp stamp = StampOf(path);
  {
    std::lock_guard<std::mutex> hold(KeptLock);
    auto kept = KeptByPath.find(path);
    if (kept != KeptByPath.end() && kept->second.stamp == stamp) {
      kept->second.lastUse = ++UseCount;
      return kept->second.texts;
    }
  }
  // Read without the lock: a copy in the background and the columns ask at once.
  VersionTexts texts = ReadVersionTexts(path);
  std::lock_guard<std::mutex> hold(KeptLock);
  auto kept = KeptByPath.find(path);
  if (kept == KeptByPath.end()) {
    if (KeptByPath.size() >= KeptVersionTextsLimit) DropLeastRecentlyUsed();
    kept = KeptByPath.emplace(path, KeptFile{stamp, texts, 0}).first;
  } else {
    kept->second.stamp = stamp;
    kept->second.texts = texts;
  }
  kept->second.lastUse = ++UseCount;
  return texts;
}

void ForgetVersionTexts() {
  std::lock_guard<std::mutex> hold(KeptLock);
  KeptByPath.clear();
}

VersionStrings ReadVersionStrings(const std::string& path) {
  // The system's A entry points read the file under the path's UTF-16 form.
  VersionTexts texts = KeptVersionTexts(platform::AnsiToUtf16(path));
  VersionStrings strings;
  strings.version = texts.version;
  strings.copyright = texts.ansiCopyright;
  strings.description = texts.ansiDescription;
  return strings;
}

VersionStrings ReadVersionStringsUtf8(const std::wstring& path) {
  VersionTexts texts = KeptVersionTexts(path);
  VersionStrings strings;
  strings.version = texts.version;
  if (texts.hasCopyright) strings.copyright = platform::Utf16ToUtf8(texts.copyright);
  if (texts.hasDescription) strings.description = platform::Utf16ToUtf8(texts.description);
  return strings;
}

FileVersionTexts ReadFileVersionTextsW(const std::wstring& path) {
  VersionTexts kept = KeptVersionTexts(path);
  FileVersionTexts texts;
  if (kept.hasDescription) texts.description = kept.description;
  if (kept.hasCompany) texts.company = kept.company;
  // The same four numbers as the report's "File version"; empty without them.
  if (kept.version != "N/A") texts.fileVersion.assign(kept.version.begin(), kept.version.end());
  return texts;
}
