// The template formatter and the value formats, character by character.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "report/format.h"

namespace {

// The decimal separator of the tests is the locale's, read as at start-up.
class Format : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLocale_ = GetThreadLocale();
    ReadDecimalSeparator();
  }
  void TearDown() override {
    SetThreadLocale(savedLocale_);
    ReadDecimalSeparator();
  }
  LCID savedLocale_ = 0;
};

FILETIME FileTimeOf(uint64_t ticks) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

constexpr uint64_t Millisecond = 10000;
constexpr uint64_t Second = 1000 * Millisecond;
constexpr uint64_t Minute = 60 * Second;
constexpr uint64_t Hour = 60 * Minute;
constexpr uint64_t Day = 24 * Hour;

// What the system's own conversions give, written out independently.
SYSTEMTIME SystemParts(FILETIME time, bool toLocal) {
  FILETIME converted = time;
  if (toLocal) {
    EXPECT_TRUE(FileTimeToLocalFileTime(&time, &converted));
  }
  SYSTEMTIME parts{};
  EXPECT_TRUE(FileTimeToSystemTime(&converted, &parts));
  return parts;
}

std::string ExpectedTimeOfDay(FILETIME time, bool toLocal) {
  SYSTEMTIME parts = SystemParts(time, toLocal);
  char text[32];
  std::snprintf(text, sizeof(text), "%02u:%02u:%02u.%03u", parts.wHour, parts.wMinute, parts.wSecond,
                parts.wMilliseconds);
  return text;
}

std::string ExpectedDayMonthYear(FILETIME time) {
  SYSTEMTIME parts = SystemParts(time, true);
  char text[32];
  std::snprintf(text, sizeof(text), "%02u.%02u.%04u", parts.wDay, parts.wMonth, parts.wYear);
  return text;
}

}  // namespace

TEST_F(Format, TextDirectives) {
  const std::string twenty = "abcdefghijklmnopqrst";
  struct Case {
    const char* templateText;
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"%s", "abc", "abc"},
      {"%s", "", ""},
      {"[%s]", std::string_view("ab\0cd", 5), "[ab]"},  // a character array ends at its NUL
      {"%-15s", "abc", "abc            "},
      {"%-15s", "", "               "},
      {"%-15s", twenty, twenty},
      {"%-15s|", "fifteen_chars__", "fifteen_chars__|"},
      {"%-15s", std::string_view("ab\0cd", 5), "ab             "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTemplate(c.templateText, {c.text}), c.expected) << c.templateText << " " << c.text;
  }
  const char* absent = nullptr;
  EXPECT_EQ(FormatTemplate("<%s>", {absent}), "<>");
  EXPECT_EQ(FormatTemplate("%s", {std::string("owned")}), "owned");
}

TEST_F(Format, IntegerDirectives) {
  struct Case {
    const char* templateText;
    FormatArgument argument;
    const char* expected;
  } cases[] = {
      {"%d", 0, "0"},
      {"%d", 1240, "1240"},
      {"%d", -1, "-1"},
      {"%d", INT32_MIN, "-2147483648"},
      {"%d", INT32_MAX, "2147483647"},
      {"%d", 4294967295u, "-1"},  // read as signed
      {"%.d", 0, "0"},
      {"%.d", 42, "42"},
      {"%.d", -42, "-42"},
      {"%0.2d", 7, "07"},
      {"%0.2d", 0, "00"},
      {"%0.2d", 2004, "2004"},
      {"%0.2d", -5, "-05"},
      {"%0.3d", 5, "005"},
      {"%0.3d", 59, "059"},
      {"%0.3d", 1500, "1500"},
      {"%0.8x", 1240, "000004D8"},
      {"%0.8x", 4294967295u, "FFFFFFFF"},
      {"%0.8x", -1, "FFFFFFFF"},
      {"%0.8x", 0x80000000u, "80000000"},
      {"%0.8x", 0xABCDEF12u, "ABCDEF12"},
      {"%0.8x", 0, "00000000"},
      {"%x", 255, "FF"},
      {"%.20d", 5, "5"},  // a precision above 16 adds nothing
      {"%.16x", 1, "0000000000000001"},
      {"%5d", -42, "  -42"},
      {"%-5d|", 42, "42   |"},
      {"%4.2d", 7, "  07"},
      {"%d", static_cast<unsigned short>(65535), "65535"},
      {"%d", 3000000000ul, "-1294967296"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTemplate(c.templateText, {c.argument}), c.expected) << c.templateText;
  }
}

TEST_F(Format, FixedPointDirective) {
  ASSERT_EQ(DecimalSeparator(), '.');  // the test prefix's locale
  struct Case {
    FormatArgument argument;
    const char* expected;
  } cases[] = {
      {1.125, "1.13"},  // halves away from zero
      {0.125, "0.13"},
      {-1.125, "-1.13"},
      {2.675, "2.67"},  // 2.67499999999999982236431605997495353221893310546875
      {1.005, "1.00"},  // 1.00499999999999989341858963598497211933135986328125
      {1024.0, "1024.00"},  // no digit grouping
      {1234567.891, "1234567.89"},
      {0.0, "0.00"},
      {0.004, "0.00"},
      {0.005, "0.01"},
      {-0.004, "0.00"},  // rounds to zero: no sign
      {-0.0, "0.00"},
      {999.995, "1000.00"},  // carry into a new digit
      {9.999, "10.00"},
      {0.5L, "0.50"},
      {512.0L, "512.00"},
      {4095.999999046325683594L, "4096.00"},  // 0xFFFFFFFF bytes in megabytes
      {1e20, "100000000000000000000.00"},
      {123456789012345678901234.0L, "123456789012345679000000.00"},  // 18 significant digits
      {1e-30, "0.00"},
      {7, "7.00"},  // an integer argument
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTemplate("%0.2f", {c.argument}), c.expected) << static_cast<double>(c.argument.real);
  }
  EXPECT_EQ(FormatTemplate("%.0f|%.3f|%8.2f|%-8.2f|", {2.5, 1.0625, 3.14159, 3.14159}),
            "3|1.063|    3.14|3.14    |");
}

TEST_F(Format, FixedPointUsesTheLocaleDecimalSeparatorReadAtStartUp) {
  ASSERT_TRUE(SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT)));
  EXPECT_EQ(FormatTemplate("%0.2f", {1.5}), "1.50");  // not read again until start-up
  ReadDecimalSeparator();
  EXPECT_EQ(DecimalSeparator(), ',');
  EXPECT_EQ(FormatTemplate("%0.2f mb of %0.2f mb", {512.0L, 1024.0L}), "512,00 mb of 1024,00 mb");
  EXPECT_EQ(FormatTemplate("%d.%d", {5, 1}), "5.1");  // only "f" uses it
}

TEST_F(Format, TemplatesCombineLiteralTextAndDirectives) {
  EXPECT_EQ(FormatTemplate("%d.%d.%d.%d", {5, 1, 2600, 0}), "5.1.2600.0");
  EXPECT_EQ(FormatTemplate("Name: %-15s PID: %0.8x (%d)", {"a.exe", 1240, -3}),
            "Name: a.exe           PID: 000004D8 (-3)");
  EXPECT_EQ(FormatTemplate("no directives\r\n", {}), "no directives\r\n");
  EXPECT_EQ(FormatTemplate("100% sure, %q, trailing %", {}), "100% sure, %q, trailing %");
  EXPECT_EQ(FormatTemplate("%s", {std::string(100000, 'x')}).size(), 100000u);  // no length limit
}

TEST_F(Format, AppendFormattedAppendsToTheTextSoFar) {
  std::string text = "head ";
  AppendFormatted(text, "%d-%s", {1, "one"});
  AppendFormatted(text, " %0.2d", {2});
  EXPECT_EQ(text, "head 1-one 02");
}

TEST_F(Format, ArgumentsThatDoNotMatchTheTemplateAreAnError) {
  EXPECT_THROW(FormatTemplate("%d %d", {1}), std::invalid_argument);
  EXPECT_THROW(FormatTemplate("%d", {"text"}), std::invalid_argument);
  EXPECT_THROW(FormatTemplate("%s", {5}), std::invalid_argument);
}

TEST_F(Format, Hex) {
  struct Case {
    uint32_t value;
    int digits;
    const char* expected;
  } cases[] = {
      {0x4D8, 8, "000004D8"}, {0xFFFFFFFF, 8, "FFFFFFFF"}, {0, 8, "00000000"},
      {0x0409, 4, "0409"},    {0x04B0, 4, "04B0"},         {0xFFFF, 4, "FFFF"},
      {0x0400, 4, "0400"},    {0x12345, 4, "12345"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatHex(c.value, c.digits), c.expected);
}

TEST_F(Format, ByteCount) {
  struct Case {
    uint32_t count;
    const char* expected;
  } cases[] = {
      {0, "0 Bytes"},
      {12, "12 Bytes"},
      {123, "123 Bytes"},
      {999, "999 Bytes"},
      {1000, "1 000 Bytes"},
      {1234, "1 234 Bytes"},
      {123456, "123 456 Bytes"},
      {999999, "999 999 Bytes"},
      {1000000, "1 000 000 Bytes"},
      {1048576, "1 048 576 Bytes"},
      {4294967295u, "4 294 967 295 Bytes"},
  };
  ReadDecimalSeparator();
  for (const Case& c : cases) EXPECT_EQ(FormatByteCount(c.count), c.expected);
}

TEST_F(Format, DurationsShowTheTotalHoursAndIgnoreTheTimeZone) {
  struct Case {
    uint64_t ticks;
    const char* expected;
  } cases[] = {
      {0, "00:00:00.000"},
      {Second + 500 * Millisecond, "00:00:01.500"},
      {23 * Hour + 59 * Minute + 59 * Second + 999 * Millisecond + 9999, "23:59:59.999"},
      {Day, "24:00:00.000"},
      {25 * Hour, "25:00:00.000"},
      {Day + Hour + 3 * Minute, "25:03:00.000"},
      {123 * Hour + 4 * Minute + 5 * Second + 678 * Millisecond, "123:04:05.678"},
      {400 * Day + 5 * Hour + 7 * Second + 42 * Millisecond, "9605:00:07.042"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(FileTimeOf(c.ticks)), c.expected);
  // A time of day still drops whole days.
  EXPECT_EQ(FormatTimeOfDay(FileTimeOf(Day + Hour + 3 * Minute), false), "01:03:00.000");
}

TEST_F(Format, TimesOfDayAndDatesFollowTheSystemConversion) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  SYSTEMTIME march{2004, 3, 0, 3, 23, 30, 15, 250};
  FILETIME marchTime;
  ASSERT_TRUE(SystemTimeToFileTime(&march, &marchTime));
  for (FILETIME time : {now, marchTime, FileTimeOf(2 * Day + Hour)}) {
    EXPECT_EQ(FormatTimeOfDay(time, true), ExpectedTimeOfDay(time, true));
    EXPECT_EQ(FormatTimeOfDay(time, true), FormatTimeOfDay(time, true));
    EXPECT_EQ(FormatDayMonthYear(time), ExpectedDayMonthYear(time));
  }

  // Noon of the 3rd of March 2004 in local time.
  SYSTEMTIME localNoon{2004, 3, 0, 3, 12, 0, 0, 0};
  FILETIME local, universal;
  ASSERT_TRUE(SystemTimeToFileTime(&localNoon, &local));
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &universal));
  EXPECT_EQ(FormatDayMonthYear(universal), "03.03.2004");
  EXPECT_EQ(FormatTimeOfDay(universal, true), "12:00:00.000");
}

TEST_F(Format, TimesTheSystemCannotConvert) {
  FILETIME tooLate = FileTimeOf(0x8000000000000000ull);
  EXPECT_EQ(FormatTimeOfDay(tooLate, false), "N/A");
  EXPECT_EQ(FormatTimeOfDay(tooLate, true), "N/A");
  EXPECT_EQ(FormatDayMonthYear(tooLate), "N/A");
  EXPECT_EQ(FormatDuration(tooLate), "N/A");
}
