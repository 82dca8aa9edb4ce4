// Version, copyright and description read from programs with version
// resources of their own.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "report/version_strings.h"
#include "support/plugin_under_test.h"

TEST(VersionStrings, ReadFromTheProgramsResources) {
  struct Case {
    const char* program;
    const char* version;
    const char* copyright;
    const char* description;
  } cases[] = {
      // Four numbers of the fixed part, not the "FileVersion" text.
      {"version_plain.exe", "5.1.2600.0", "Copyright (C) 2026 Plain", "Plain version program"},
      // Key 040004B0; the words of the version are unsigned.
      {"version_neutral.exe", "65535.0.10.7", "Neutral copyright", "Neutral language program"},
      // Only the first translation counts, although the second has a copyright.
      {"version_two_translations.exe", "1.2.3.4", "N/A", "First translation"},
      {"version_no_copyright.exe", "2.0.0.1", "N/A", "Program without a copyright"},
      // Length 1 (the NUL alone): an empty text, not "N/A".
      {"version_empty_value.exe", "3.0.0.0", "", "Program with an empty copyright"},
      {"version_no_translation.exe", "4.3.2.1", "N/A", "N/A"},
      {"version_none.exe", "N/A", "N/A", "N/A"},
      {"no_such_program.exe", "N/A", "N/A", "N/A"},
  };
  for (const Case& c : cases) {
    VersionStrings strings = ReadVersionStrings(test_support::TestProgramPath(c.program));
    EXPECT_EQ(strings.version, c.version) << c.program;
    EXPECT_EQ(strings.copyright, c.copyright) << c.program;
    EXPECT_EQ(strings.description, c.description) << c.program;
  }
}

TEST(VersionStrings, AnEmptyPathGivesNotAvailableForAllThree) {
  VersionStrings strings = ReadVersionStrings("");
  EXPECT_EQ(strings.version, "N/A");
  EXPECT_EQ(strings.copyright, "N/A");
  EXPECT_EQ(strings.description, "N/A");
}

TEST(VersionStrings, TheListingsTextsComeFromOneReadAsTheReportReadsThem) {
  struct Case {
    const char* program;
    const wchar_t* description;
    const wchar_t* company;
    const wchar_t* fileVersion;
  } cases[] = {
      {"version_plain.exe", L"Plain version program", L"Plain makers", L"5.1.2600.0"},
      {"version_neutral.exe", L"Neutral language program", L"", L"65535.0.10.7"},
      {"version_no_translation.exe", L"", L"", L"4.3.2.1"},
      {"version_none.exe", L"", L"", L""},
      {"no_such_program.exe", L"", L"", L""},
  };
  for (const Case& c : cases) {
    std::string path = test_support::TestProgramPath(c.program);
    FileVersionTexts texts = ReadFileVersionTextsW(std::wstring(path.begin(), path.end()));
    EXPECT_EQ(texts.description, c.description) << c.program;
    EXPECT_EQ(texts.company, c.company) << c.program;
    EXPECT_EQ(texts.fileVersion, c.fileVersion) << c.program;
  }
}
