// The text conversions between UTF-16, UTF-8 and the ANSI code page, and the
// length and cut helpers that keep a character whole.
#include "platform/text_encoding.h"

#include <climits>

namespace platform {
namespace {

// WideCharToMultiByte into the end of result; the code page decides what an
// unrepresentable character becomes.
void AppendConverted(std::string& result, UINT codePage, std::wstring_view text) {
  if (text.empty()) return;
  if (text.size() > static_cast<size_t>(INT_MAX)) text = text.substr(0, INT_MAX);
  int sourceLength = static_cast<int>(text.size());
  int length = WideCharToMultiByte(codePage, 0, text.data(), sourceLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return;
  size_t start = result.size();
  result.resize(start + static_cast<size_t>(length));
  int written = WideCharToMultiByte(codePage, 0, text.data(), sourceLength, result.data() + start, length,
                                    nullptr, nullptr);
  result.resize(start + static_cast<size_t>(written > 0 ? written : 0));
}

}  // namespace

std::string Utf16ToUtf8(std::wstring_view text) {
  std::string result;
  AppendConverted(result, CP_UTF8, text);
  return result;
}

void AppendUtf16AsUtf8(std::string& result, std::wstring_view text) {
  AppendConverted(result, CP_UTF8, text);
}

std::string Utf16ToAnsi(std::wstring_view text) {
  std::string result;
  AppendConverted(result, CP_ACP, text);
  return result;
}

std::wstring AnsiToUtf16(std::string_view text) {
  std::wstring result;
  if (text.empty()) return result;
  if (text.size() > static_cast<size_t>(INT_MAX)) text = text.substr(0, INT_MAX);
  int sourceLength = static_cast<int>(text.size());
  int length = MultiByteToWideChar(CP_ACP, 0, text.data(), sourceLength, nullptr, 0);
  if (length <= 0) return result;
  result.resize(static_cast<size_t>(length));
  int written = MultiByteToWideChar(CP_ACP, 0, text.data(), sourceLength, result.data(), length);
  result.resize(static_cast<size_t>(written > 0 ? written : 0));
  return result;
}

std::string AnsiToUtf8(std::string_view text) { return Utf16ToUtf8(AnsiToUtf16(text)); }

size_t Utf8CharacterCount(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

size_t SurrogateSafeCut(std::wstring_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t length = limit;
  // A high surrogate at the end would lose its partner: it goes too.
  if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
  return length;
}

size_t BoundedLength(const WCHAR* text, size_t limit) {
  if (text == nullptr) return 0;
  size_t length = 0;
  while (length <= limit && text[length] != 0) ++length;
  return length;
}

}  // namespace platform
