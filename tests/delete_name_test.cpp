// The delete ends a process only under the name the listing gives it,
// compared character for character without regard to case: a name that
// differs only by where a soft hyphen stands names another file. Through the
// ANSI export of both modules and the Unicode one where the module has it.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "support/plugin_under_test.h"
#include "support/unicode_plugin.h"

using test_support::Plugin;
using test_support::PluginW;

namespace {

// The listed image: "sle" SOFT HYPHEN "eper.exe".
const std::wstring ImageName = L"sle\u00ADeper.exe";

struct NameCase {
  const char* name;
  const wchar_t* givenImage;
  bool ends;
};

const NameCase NameCases[] = {
    {"SoftHyphenMovedNamesAnotherFile", L"sl\u00ADeeper.exe", false},
    {"SoftHyphenMovedToTheEndNamesAnotherFile", L"sleeper.exe\u00AD", false},
    {"CaseAloneDiffersTheProcessEnds", L"SLE\u00ADEPER.EXE", true},
};

enum class Interface { Ansi, Unicode };

struct DeleteCase {
  Interface interface;
  NameCase name;
};

std::string CaseName(const ::testing::TestParamInfo<DeleteCase>& info) {
  return std::string(info.param.interface == Interface::Ansi ? "Ansi" : "Unicode") + info.param.name.name;
}

std::wstring ProgramPath() {
  static std::wstring path = [] {
    WCHAR temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    std::wstring folder = std::wstring(temporary) + L"ravlet-delete-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring target = folder + L"\\" + ImageName;
    CopyFileW(test_support::Widen(test_support::TestProgramPath("sleeper.exe")).c_str(), target.c_str(), FALSE);
    return target;
  }();
  return path;
}

// The text in the ANSI code page; false when a character has no form there.
bool ToAnsi(const std::wstring& text, std::string* ansi) {
  BOOL lost = FALSE;
  int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, &lost);
  ansi->assign(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), ansi->data(), length,
                      nullptr, &lost);
  return !lost;
}

class DeleteByName : public ::testing::TestWithParam<DeleteCase> {};

}  // namespace

TEST_P(DeleteByName, EndsTheProcessOnlyUnderItsListedName) {
  ASSERT_NE(Plugin().FsDeleteFile, nullptr) << test_support::ModulePath();
  const DeleteCase& test = GetParam();
  test_support::WideChildProcess child(ProgramPath());
  ASSERT_TRUE(child.Started());
  std::wstring remote = L"\\" + std::wstring(test.name.givenImage) + test_support::PidEndingW(child.Pid());

  BOOL result = FALSE;
  if (test.interface == Interface::Ansi) {
    std::string ansi;
    if (!ToAnsi(remote, &ansi)) GTEST_SKIP() << "no soft hyphen in the ANSI code page";
    result = Plugin().FsDeleteFile(ansi.data());
  } else {
    if (PluginW().FsDeleteFileW == nullptr) GTEST_SKIP() << "no Unicode interface";
    result = PluginW().FsDeleteFileW(remote.data());
  }
  if (test.name.ends) {
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(child.HasEnded(test_support::HangMilliseconds));
  } else {
    EXPECT_EQ(result, FALSE);
    EXPECT_FALSE(child.HasEnded(200)) << "another file's name ended the process";
  }
}

INSTANTIATE_TEST_SUITE_P(Names, DeleteByName,
                         ::testing::Values(DeleteCase{Interface::Ansi, NameCases[0]},
                                           DeleteCase{Interface::Ansi, NameCases[1]},
                                           DeleteCase{Interface::Ansi, NameCases[2]},
                                           DeleteCase{Interface::Unicode, NameCases[0]},
                                           DeleteCase{Interface::Unicode, NameCases[1]},
                                           DeleteCase{Interface::Unicode, NameCases[2]}),
                         CaseName);
