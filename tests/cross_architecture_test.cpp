// Each module on a 64-bit Windows, with a child process of each architecture:
// both are listed and reported; a 32-bit module cannot read a 64-bit
// process's modules, but still names its executable, versions and icon.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <cctype>
#include <string>
#include <vector>

#include "support/expected_layouts.h"
#include "support/loaded_modules.h"
#include "support/plugin_under_test.h"

using test_support::ChildProcess;
using test_support::Plugin;

namespace {

constexpr bool ModuleIs64Bit = sizeof(void*) == 8;

std::string FullPath(const std::string& path) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return std::string(full, length);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The child's file name once the listing holds it (a new process may need a moment).
std::string ListedName(DWORD pid) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    for (const auto& entry : test_support::ListAll(Plugin())) {
      if (entry.name.size() > 9 && entry.name.substr(entry.name.size() - 9) == test_support::PidEnding(pid)) {
        return entry.name;
      }
    }
    Sleep(100);
  }
  return std::string();
}

// The report's own text: the open files that follow it are not looked at here.
std::string CopyReport(const std::string& name) {
  std::string remote = "\\" + name;
  std::string local = test_support::TemporaryFile();
  // The temporary file exists already: the host has said "overwrite".
  EXPECT_EQ(Plugin().FsGetFile(&remote[0], &local[0], 1, nullptr), 0);
  std::string report = test_support::WithoutOpenFiles(test_support::ReadWholeFile(local));
  DeleteFileA(local.c_str());
  return report;
}

std::string ValueOf(const std::string& report, const std::string& label) {
  std::string key = label + " " + std::string(32 - label.size(), '-') + "| ";
  size_t at = report.find(key);
  if (at == std::string::npos) return "<missing " + label + ">";
  at += key.size();
  return report.substr(at, report.find("\r\n", at) - at);
}

struct Child {
  const char* what;
  std::string path;
  bool is64Bit;
};

}  // namespace

TEST(CrossArchitecture, BothChildrenAreListedReportedAndGetTheirIcon) {
  Child children[] = {
      {"a child of the module's own architecture", test_support::TestProgramPath("sleeper.exe"), ModuleIs64Bit},
      {"a child of the other architecture", test_support::OtherBuildProgramPath("sleeper.exe"), !ModuleIs64Bit},
  };
  for (const Child& c : children) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(GetFileAttributesA(c.path.c_str()), INVALID_FILE_ATTRIBUTES) << c.path << " is not built";
    ChildProcess child(c.path);
    ASSERT_TRUE(child.Started());
    BOOL isWow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(child.Process(), &isWow64));
    EXPECT_EQ(!isWow64, c.is64Bit) << "the child's architecture";

    std::string name = ListedName(child.Pid());
    ASSERT_EQ(name, "sleeper.exe" + test_support::PidEnding(child.Pid()));
    test_support::WaitForLoadedModules(child.Process());
    std::string report = CopyReport(name);
    EXPECT_EQ(Lower(ValueOf(report, "Full name")), Lower(FullPath(c.path)));
    EXPECT_EQ(ValueOf(report, "File version"), "5.1.2600.0");
    EXPECT_EQ(ValueOf(report, "File description"), "Sleeper test program");

    size_t header = report.find(expected_layout::NtModuleHeader);
    ASSERT_NE(header, std::string::npos) << report;
    std::string rows = report.substr(header + std::string(expected_layout::NtModuleHeader).size());
    if (!ModuleIs64Bit && c.is64Bit) {
      // The module table stays empty: the list's line break, the empty last part, the copy's.
      EXPECT_EQ(rows, "\r\n\r\n\r\n");
    } else {
      // Every module, the executable first, its addresses at the module's full width.
      std::string first = "\r\n   sleeper.exe      |  ";
      ASSERT_EQ(rows.compare(0, first.size(), first), 0) << rows;
      std::string base = rows.substr(first.size(), expected_layout::AddressDigits + 3);
      EXPECT_EQ(base.find_first_not_of("0123456789ABCDEF"), static_cast<size_t>(expected_layout::AddressDigits))
          << base;
      EXPECT_EQ(base.substr(expected_layout::AddressDigits), "  |");
      EXPECT_NE(rows.find("ntdll.dll"), std::string::npos) << rows;
      EXPECT_NE(Lower(rows).find("kernel32.dll"), std::string::npos) << rows;
    }

    test_support::IconAnswer icon = test_support::AskIcon(Plugin(), "\\" + name);
    EXPECT_EQ(icon.result, 1);
    EXPECT_NE(icon.icon, LoadIconA(Plugin().module, MAKEINTRESOURCEA(2))) << "the executable's own icon";
    EXPECT_EQ(Lower(icon.key), Lower(FullPath(c.path))) << "the executable's path is the icon's key";
  }
}

namespace {

// The module rows as the process-status library gives them today: every
// module (a WOW64 child's 32-bit ones too), its name and figures asked one by one.
std::string LibraryRows(HANDLE process) {
  std::vector<HMODULE> modules(2048);
  DWORD needed = 0;
  if (!EnumProcessModulesEx(process, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed,
                            LIST_MODULES_ALL)) {
    return "<not listed>";
  }
  std::string rows;
  for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 1024; ++i) {
    char name[MAX_PATH];
    MODULEINFO information;
    rows += "\r\n";
    if (GetModuleFileNameExA(process, modules[i], name, MAX_PATH) == 0 ||
        !GetModuleInformation(process, modules[i], &information, sizeof(information))) {
      continue;
    }
    std::string path(name);
    rows += expected_layout::ModuleRow(path.substr(path.rfind('\\') + 1),
                                       reinterpret_cast<uintptr_t>(information.lpBaseOfDll), information.SizeOfImage,
                                       reinterpret_cast<uintptr_t>(information.EntryPoint), path);
  }
  return rows;
}

// Waits until the child has loaded at least count modules and its list has settled.
bool LoadedAtLeast(HANDLE process, DWORD count) {
  for (int attempt = 0; attempt < 600; ++attempt) {
    HMODULE modules[1024];
    DWORD needed = 0;
    if (EnumProcessModulesEx(process, modules, sizeof(modules), &needed, LIST_MODULES_ALL) &&
        needed / sizeof(HMODULE) >= count) {
      test_support::WaitForLoadedModules(process);
      return true;
    }
    Sleep(50);
  }
  return false;
}

}  // namespace

// The report's module table is read in one walk of the child's loader list,
// and it is the library's walk row for row: a child with many modules of the
// module's own width, and a 32-bit child seen from the 64-bit module.
TEST(CrossArchitecture, TheModuleTableIsTheLibrarysWalkRowForRow) {
  constexpr DWORD Modules = 60;
  std::vector<Child> children = {
      {"a child of the module's own architecture", test_support::TestProgramPath("module_loader.exe"), ModuleIs64Bit}};
  if (ModuleIs64Bit) {
    children.push_back({"a 32-bit child", test_support::OtherBuildProgramPath("module_loader.exe"), false});
  }
  for (const Child& c : children) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(GetFileAttributesA(c.path.c_str()), INVALID_FILE_ATTRIBUTES) << c.path << " is not built";
    ChildProcess child(c.path, std::to_string(Modules));
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(LoadedAtLeast(child.Process(), Modules));
    std::string name = ListedName(child.Pid());
    ASSERT_EQ(name, "module_loader.exe" + test_support::PidEnding(child.Pid()));
    std::string report = CopyReport(name);
    size_t header = report.find(expected_layout::NtModuleHeader);
    ASSERT_NE(header, std::string::npos) << report;
    std::string rows = report.substr(header + std::string(expected_layout::NtModuleHeader).size());
    // The list's rows, then the empty last part and the copy's line break.
    EXPECT_EQ(rows, LibraryRows(child.Process()) + "\r\n\r\n\r\n");
  }
}
