// The module's text conversions: what each code page makes of characters it
// cannot hold, and cuts that keep surrogate pairs whole.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/text_encoding.h"

using namespace platform;

TEST(TextEncoding, Utf8HoldsEveryCharacterAndTurnsAnUnpairedSurrogateIntoTheReplacementCharacter) {
  struct Case {
    std::wstring text;
    std::string utf8;
  } cases[] = {
      {L"", ""},
      {L"plain", "plain"},
      {L"\u041F\u0440\u043E", "\xD0\x9F\xD1\x80\xD0\xBE"},
      {L"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {L"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::wstring(L"a") + L'\xD83D' + L"b", "a\xEF\xBF\xBD" "b"},
      {std::wstring(L"a") + L'\xDE00', "a\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.text), c.utf8);
    std::string appended = "x";
    AppendUtf16AsUtf8(appended, c.text);
    EXPECT_EQ(appended, "x" + c.utf8);
  }
  EXPECT_EQ(Utf8CharacterCount("\xD0\x9F\xE6\x97\xA5\xF0\x9F\x98\x80z"), 4u);
}

TEST(TextEncoding, AnsiTakesWhatTheCodePageHoldsAndTheDefaultCharacterForTheRest) {
  // U+4E00 has no form in any single-byte ANSI code page, and ASCII in all.
  std::string converted = Utf16ToAnsi(L"ab\u4E00");
  if (GetACP() == 1252 || GetACP() == 1251 || GetACP() == 1250) {
    EXPECT_EQ(converted, "ab?");
  }
  EXPECT_EQ(converted.substr(0, 2), "ab");
  EXPECT_EQ(AnsiToUtf16("ab"), L"ab");
  EXPECT_EQ(AnsiToUtf8("ab"), "ab");
  EXPECT_EQ(AnsiToUtf16(""), L"");
}

TEST(TextEncoding, CutsNeverSplitASurrogatePair) {
  std::wstring pair = L"\U0001F600";
  struct Case {
    std::wstring text;
    size_t limit;
    size_t expected;
  } cases[] = {
      {L"abc", 5, 3},
      {L"abc", 3, 3},
      {L"abc", 2, 2},
      {L"ab" + pair, 3, 2},  // the pair would be split: it goes whole
      {L"ab" + pair, 4, 4},
      {L"ab" + pair + L"c", 4, 4},
      {pair, 1, 0},
      {L"", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SurrogateSafeCut(c.text, c.limit), c.expected) << c.text.size() << " units, limit " << c.limit;
  }
}

TEST(TextEncoding, BoundedLengthCountsNoFurtherThanOnePastTheLimit) {
  std::wstring text(2000, L'x');
  EXPECT_EQ(BoundedLength(text.c_str(), 1023), 1024u);
  EXPECT_EQ(BoundedLength(text.substr(0, 1023).c_str(), 1023), 1023u);
  EXPECT_EQ(BoundedLength(L"", 1023), 0u);
  EXPECT_EQ(BoundedLength(nullptr, 1023), 0u);
}
