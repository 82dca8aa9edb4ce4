// The ordinal comparison of names, ignoring case, through the platform layer:
// the system's CompareStringOrdinal, and this module's own comparison where a
// fake loader hides it, give the same answers; the delete's name check ends a
// process through either only under its listed name.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/entry_points.h"
#include "listed_files/back_end_choice.h"
#include "support/plugin_under_test.h"

namespace {

// Raised by the fake loader each time it is asked for CompareStringOrdinal. SetUp zeroes it, so a
// Fallback test that ends with it above zero has had its own lookup refused.
int OrdinalLookups = 0;

FARPROC WINAPI HideCompareStringOrdinal(HMODULE module, LPCSTR name) {
  // GetProcAddress also accepts an ordinal: a small number in the low word with the high word
  // zero. That is no string, so the high word is tested before strcmp reads through the pointer.
  if (HIWORD(reinterpret_cast<uintptr_t>(name)) != 0 && std::strcmp(name, "CompareStringOrdinal") == 0) {
    ++OrdinalLookups;
    return nullptr;
  }
  return ::GetProcAddress(module, name);
}

enum class Comparison { System, Fallback };

class OrdinalComparison : public ::testing::TestWithParam<Comparison> {
 protected:
  void SetUp() override {
    OrdinalLookups = 0;
    if (GetParam() == Comparison::Fallback) platform::SystemLoader().GetProcAddress = &HideCompareStringOrdinal;
  }
  // Runs after both parameters, so the fake loader does not carry over into the next test.
  void TearDown() override { platform::UseRealSystemLoader(); }
};

std::string ComparisonName(const ::testing::TestParamInfo<Comparison>& info) {
  return info.param == Comparison::System ? "System" : "Fallback";
}

// One row of the table: lengths count UTF-16 units, and expected is a CSTR_ value. In the first
// pair "sl" matches, then "e", 0x45 in upper case, meets the soft hyphen 0xAD, hence
// CSTR_LESS_THAN; a comparison that skipped soft hyphens would call the two equal.
struct ComparedPair {
  const wchar_t* first;
  int firstLength;
  const wchar_t* second;
  int secondLength;
  BOOL ignoreCase;
  int expected;
};

// -1: NUL-terminated.
const ComparedPair Pairs[] = {
    {L"sle\u00ADeper.exe", -1, L"sl\u00ADeeper.exe", -1, TRUE, CSTR_LESS_THAN},
    {L"sleeper.exe\u00AD", -1, L"\u00ADsleeper.exe", -1, TRUE, CSTR_LESS_THAN},
    {L"SLE\u00ADEPER.EXE", -1, L"sle\u00ADeper.exe", -1, TRUE, CSTR_EQUAL},
    {L"\u00C9t\u00E9.exe", -1, L"\u00E9T\u00C9.EXE", -1, TRUE, CSTR_EQUAL},
    {L"\u0416\u0443\u043A.exe", -1, L"\u0436\u0423\u041A.EXE", -1, TRUE, CSTR_EQUAL},
    {L"stra\u00DFe", -1, L"STRASSE", -1, TRUE, CSTR_GREATER_THAN},
    {L"a.exe", -1, L"a.ex", -1, TRUE, CSTR_GREATER_THAN},
    {L"abc", -1, L"abd", -1, TRUE, CSTR_LESS_THAN},
    {L"ABC", -1, L"abc", -1, FALSE, CSTR_LESS_THAN},
    {L"\U0001F600.exe", -1, L"\U0001F600.EXE", -1, TRUE, CSTR_EQUAL},
    // Only the given units count, not what follows them.
    {L"name.exeX", 8, L"NAME.EXEY", 8, TRUE, CSTR_EQUAL},
};

}  // namespace

TEST_P(OrdinalComparison, ComparesUnitByUnitSkippingNothing) {
  for (const ComparedPair& pair : Pairs) {
    // The pointer difference is the row's index in Pairs, so a failure names its row.
    SCOPED_TRACE(testing::Message() << "pair " << (&pair - Pairs));
    EXPECT_EQ(platform::CompareStringOrdinal(pair.first, pair.firstLength, pair.second, pair.secondLength,
                                             pair.ignoreCase),
              pair.expected);
  }
  // A null string yields 0, the failure value, which is distinct from all three CSTR_ results.
  EXPECT_EQ(platform::CompareStringOrdinal(nullptr, 0, L"a", 1, TRUE), 0);
  if (GetParam() == Comparison::Fallback) {
    EXPECT_GT(OrdinalLookups, 0);
  }
}

TEST_P(OrdinalComparison, TheDeleteEndsAProcessOnlyUnderItsListedName) {
  IsNtPlatform = true;
  // "sle" SOFT HYPHEN "eper.exe", a copy of the sleeper.
  WCHAR temporary[MAX_PATH];
  GetTempPathW(MAX_PATH, temporary);
  std::wstring folder = std::wstring(temporary) + L"ravlet-ordinal-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring program = folder + L"\\sle\u00ADeper.exe";
  std::string sleeper = test_support::TestProgramPath("sleeper.exe");
  // FALSE lets the copy replace an existing one: both parameters build the same path when they run
  // in one process.
  ASSERT_TRUE(CopyFileW(std::wstring(sleeper.begin(), sleeper.end()).c_str(), program.c_str(), FALSE));

  test_support::ChildProcess child(program);
  ASSERT_TRUE(child.Started());
  std::string pidEnding = test_support::PidEnding(child.Pid());
  std::wstring ending(pidEnding.begin(), pidEnding.end());
  // The refused name comes first, while the child still runs. It differs from the listed one only
  // in where the soft hyphen stands; the accepted name below differs only in case.
  EXPECT_FALSE(TerminateProcessByIdW(child.Pid(), L"sl\u00ADeeper.exe" + ending));
  EXPECT_FALSE(child.HasEnded(200)) << "another file's name ended the process";
  EXPECT_TRUE(TerminateProcessByIdW(child.Pid(), L"SLE\u00ADEPER.EXE" + ending));
  EXPECT_TRUE(child.HasEnded(test_support::HangMilliseconds));
  if (GetParam() == Comparison::Fallback) {
    EXPECT_GT(OrdinalLookups, 0);
  }
  // Deleted only after the child has ended, because Windows refuses to delete the image of a
  // running process.
  DeleteFileW(program.c_str());
}

INSTANTIATE_TEST_SUITE_P(SystemAndFallback, OrdinalComparison,
                         ::testing::Values(Comparison::System, Comparison::Fallback), ComparisonName);
