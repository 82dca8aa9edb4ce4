// The module's boundary as the host sees it: the export table and the exports
// that need no process back-end.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "support/plugin_under_test.h"

using test_support::Plugin;

namespace {

struct ExportTable {
  std::string moduleName;
  std::set<std::string> names;
};

ExportTable ReadExportTable(HMODULE module) {
  auto base = reinterpret_cast<const BYTE*>(module);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  ExportTable table;
  table.moduleName = reinterpret_cast<const char*>(base + exports->Name);
  auto nameOffsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    table.names.insert(reinterpret_cast<const char*>(base + nameOffsets[i]));
  }
  return table;
}

// The DLLs a module imports from, read from its import directory.
std::set<std::string> ImportedLibraries(HMODULE module) {
  auto base = reinterpret_cast<const BYTE*>(module);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::set<std::string> libraries;
  for (auto import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       import->Name != 0; ++import) {
    std::string name = reinterpret_cast<const char*>(base + import->Name);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    libraries.insert(name);
  }
  return libraries;
}

// The ANSI interface: every module exports it.
const std::set<std::string> AnsiExports = {"FsInit",       "FsFindFirst",      "FsFindNext",
                                           "FsFindClose",  "FsGetFile",        "FsExecuteFile",
                                           "FsDeleteFile", "FsGetDefRootName", "FsStatusInfo",
                                           "FsExtractCustomIcon"};
// What the 64-bit module exports beside it.
const std::set<std::string> SixtyFourBitOnlyExports = {
    "FsInitW",       "FsFindFirstW",  "FsFindNextW",   "FsGetFileW",
    "FsDeleteFileW", "FsExecuteFileW", "FsExtractCustomIconW", "FsStatusInfoW",
    "FsContentGetSupportedField",   "FsContentGetValue",       "FsContentGetValueW",
    "FsContentGetDefaultSortOrder", "FsContentGetDefaultView", "FsContentPluginUnloading"};

bool IsSixtyFourBitModule() { return sizeof(void*) == 8; }

}  // namespace

TEST(ExportTable, NamesTheModuleAndExactlyItsUndecoratedExports) {
  ASSERT_NE(Plugin().module, nullptr) << test_support::ModulePath();
  ExportTable table = ReadExportTable(Plugin().module);
  EXPECT_EQ(table.moduleName, RAVLET_MODULE_FILE);
  std::set<std::string> expected = AnsiExports;
  if (IsSixtyFourBitModule()) expected.insert(SixtyFourBitOnlyExports.begin(), SixtyFourBitOnlyExports.end());
  EXPECT_EQ(table.names, expected);
}

TEST(ExportTable, OnlyTheSixtyFourBitModuleHasTheUnicodeInterfaceAndTheContentFields) {
  ASSERT_NE(Plugin().module, nullptr);
  for (const std::string& name : SixtyFourBitOnlyExports) {
    bool exported = GetProcAddress(Plugin().module, name.c_str()) != nullptr;
    EXPECT_EQ(exported, IsSixtyFourBitModule()) << name;
  }
}

TEST(ExportTable, IsBuiltForTheHostsArchitecture) {
  ASSERT_NE(Plugin().module, nullptr);
  auto base = reinterpret_cast<const BYTE*>(Plugin().module);
  auto headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
#if defined(_WIN64)
  EXPECT_EQ(headers->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(headers->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);  // PE32+
#else
  EXPECT_EQ(headers->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_EQ(headers->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
#endif
}

TEST(ExportTable, ImportsOnlyWindowsOwnLibraries) {
  ASSERT_NE(Plugin().module, nullptr);
  std::set<std::string> allowed = {"kernel32.dll", "user32.dll", "gdi32.dll",    "advapi32.dll",
                                   "shell32.dll",  "comctl32.dll", "version.dll", "msvcrt.dll"};
  for (const std::string& library : ImportedLibraries(Plugin().module)) {
    EXPECT_TRUE(allowed.count(library)) << library << " is not one of Windows' own libraries";
  }
  EXPECT_FALSE(ImportedLibraries(Plugin().module).count("psapi.dll")) << "PSAPI is bound at run time";
}

TEST(RootName, CopiesAsMuchAsTheBufferHolds) {
  struct Case {
    int maximumLength;
    const char* expected;
  } cases[] = {{260, "Task manager"}, {13, "Task manager"}, {12, "Task manage"}, {5, "Task"}, {1, ""}};
  for (const Case& c : cases) {
    char buffer[300];
    std::memset(buffer, 'x', sizeof(buffer));
    Plugin().FsGetDefRootName(buffer, c.maximumLength);
    EXPECT_STREQ(buffer, c.expected) << "maximum length " << c.maximumLength;
    EXPECT_EQ(buffer[std::strlen(c.expected) + 1], 'x') << "wrote past the NUL";
  }
}

TEST(RootName, IgnoresAZeroOrNegativeLength) {
  char buffer[4] = "abc";
  Plugin().FsGetDefRootName(buffer, 0);
  Plugin().FsGetDefRootName(buffer, -5);
  Plugin().FsGetDefRootName(nullptr, 20);
  EXPECT_STREQ(buffer, "abc");
}

TEST(StatusInfo, AcceptsAnyArguments) {
  char directory[] = "\\";
  Plugin().FsStatusInfo(nullptr, 0, 0);
  Plugin().FsStatusInfo(directory, 1, 12345);
  SUCCEED();
}

TEST(Init, ReturnsZeroEveryTime) {
  EXPECT_EQ(Plugin().FsInit(7, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Plugin().FsInit(8, nullptr, nullptr, nullptr), 0);
}
