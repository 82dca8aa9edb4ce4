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

// Checks the plugin module from outside, partly by parsing its mapped PE headers and partly by
// calling its exports. ReadExportTable and ImportedLibraries turn a module's directories into sets
// of names, which the ExportTable tests compare with ModuleExports, with the other build's module
// and with a list of permitted DLLs. The remaining tests call exports through Plugin() and check
// results, buffer limits and tolerance of null or odd arguments. The header-reading tests first
// assert that the module handle is not null, because the readers dereference it unchecked.
struct ExportTable {
  std::string moduleName;
  std::set<std::string> names;
};

// The export table of a mapped image of either architecture.
ExportTable ReadExportTable(HMODULE module) {
  auto base = reinterpret_cast<const BYTE*>(module);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // Both header types are laid over the same address. Magic lies at the same offset in each, so it
  // can be read through the 32-bit view before the real format is known; DataDirectory does not,
  // so the view must then be chosen by Magic.
  auto headers32 = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  auto headers64 = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      headers32->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC
          ? headers64->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT]
          : headers32->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  // The directory holds addresses relative to the image base. Adding them to base works only for
  // an image mapped section by section, not for a file's raw bytes.
  auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  ExportTable table;
  table.moduleName = reinterpret_cast<const char*>(base + exports->Name);
  auto nameOffsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  // Only named exports are counted here; one exported by ordinal alone would not show up in the
  // set.
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    table.names.insert(reinterpret_cast<const char*>(base + nameOffsets[i]));
  }
  return table;
}

// The DLLs a module imports from, read from its import directory.
std::set<std::string> ImportedLibraries(HMODULE module) {
  auto base = reinterpret_cast<const BYTE*>(module);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // IMAGE_NT_HEADERS is the layout of this build's own architecture, so unlike ReadExportTable
  // this reads only modules of the same bitness as the test.
  auto headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::set<std::string> libraries;
  // The import directory carries no count: a descriptor whose Name is zero ends it.
  for (auto import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       import->Name != 0; ++import) {
    std::string name = reinterpret_cast<const char*>(base + import->Name);
    // DLL names are case-insensitive and linkers write them in either case, so KERNEL32.dll
    // becomes kernel32.dll before comparison. Taking unsigned char keeps negative values away from
    // tolower.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    libraries.insert(name);
  }
  return libraries;
}

// The ANSI interface, the Unicode one and the content fields: what both modules export.
const std::set<std::string> ModuleExports = {
    "FsInit",       "FsFindFirst",    "FsFindNext",          "FsFindClose",   "FsGetFile",
    "FsExecuteFile", "FsDeleteFile",  "FsGetDefRootName",    "FsStatusInfo",  "FsExtractCustomIcon",
    "FsInitW",       "FsFindFirstW",  "FsFindNextW",         "FsGetFileW",    "FsDeleteFileW",
    "FsExecuteFileW", "FsExtractCustomIconW", "FsStatusInfoW", "FsGetBackgroundFlags",
    "FsPutFile",     "FsPutFileW",    "FsMkDir",             "FsMkDirW",
    "FsContentGetSupportedField",   "FsContentGetValue",       "FsContentGetValueW",
    "FsContentGetDefaultSortOrder", "FsContentGetDefaultView", "FsContentPluginUnloading"};

// The other build's module, read as a file: a 32-bit process cannot load a
// 64-bit module, nor the other way round.
std::string OtherBuildModulePath() {
#if defined(_WIN64)
  return test_support::TestFolder() + "..\\..\\ravlet.wfx";
#else
  return test_support::TestFolder() + "..\\x64\\ravlet.wfx64";
#endif
}

}  // namespace

TEST(ExportTable, NamesTheModuleAndExactlyItsUndecoratedExports) {
  ASSERT_NE(Plugin().module, nullptr) << test_support::ModulePath();
  ExportTable table = ReadExportTable(Plugin().module);
  EXPECT_EQ(table.moduleName, RAVLET_MODULE_FILE);
  // Set equality fails on a missing name as well as on an extra one, so a decorated name such as
  // _FsInit@16 fails too.
  EXPECT_EQ(table.names, ModuleExports);
  for (const std::string& name : ModuleExports) {
    EXPECT_NE(GetProcAddress(Plugin().module, name.c_str()), nullptr) << name;
  }
}

TEST(ExportTable, BothModulesExportTheSameSet) {
  ASSERT_NE(Plugin().module, nullptr);
  // Mapped as an image without running it, so that its export table reads as the loaded one's.
  HMODULE other = LoadLibraryExA(OtherBuildModulePath().c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(other, nullptr) << OtherBuildModulePath() << " (make builds both)";
  // The flag tags the handle's low bits; the image starts at the aligned address.
  auto base = reinterpret_cast<HMODULE>(reinterpret_cast<ULONG_PTR>(other) & ~static_cast<ULONG_PTR>(0xFFFF));
  EXPECT_EQ(ReadExportTable(base).names, ReadExportTable(Plugin().module).names);
  // The tagged handle is the one to free, not the masked base, since the tag tells the loader how
  // the image was mapped.
  FreeLibrary(other);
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
  // The loop above would already reject psapi.dll; this check adds the specific reason to the
  // failure.
  EXPECT_FALSE(ImportedLibraries(Plugin().module).count("psapi.dll")) << "PSAPI is bound at run time";
}

TEST(RootName, CopiesAsMuchAsTheBufferHolds) {
  struct Case {
    int maximumLength;
    // The length includes the NUL. "Task manager" has 12 characters, so 13 just holds it, 12 cuts
    // it to 11 characters and 1 leaves room for the NUL alone.
    const char* expected;
  } cases[] = {{260, "Task manager"}, {13, "Task manager"}, {12, "Task manage"}, {5, "Task"}, {1, ""}};
  for (const Case& c : cases) {
    char buffer[300];
    std::memset(buffer, 'x', sizeof(buffer));
    Plugin().FsGetDefRootName(buffer, c.maximumLength);
    EXPECT_STREQ(buffer, c.expected) << "maximum length " << c.maximumLength;
    // The fill makes stray writes visible: with length 5, "Task" and its NUL take bytes 0 to 4,
    // and byte 5 must still be 'x'. At 260 this also rules out padding the rest of the buffer.
    EXPECT_EQ(buffer[std::strlen(c.expected) + 1], 'x') << "wrote past the NUL";
  }
}

TEST(RootName, IgnoresAZeroOrNegativeLength) {
  char buffer[4] = "abc";
  Plugin().FsGetDefRootName(buffer, 0);
  Plugin().FsGetDefRootName(buffer, -5);
  // A null buffer with a usable length must be ignored as well; a write through it would crash the
  // test.
  Plugin().FsGetDefRootName(nullptr, 20);
  EXPECT_STREQ(buffer, "abc");
}

TEST(StatusInfo, AcceptsAnyArguments) {
  char directory[] = "\\";
  Plugin().FsStatusInfo(nullptr, 0, 0);
  Plugin().FsStatusInfo(directory, 1, 12345);
  // There is no result to compare: returning from both calls, one with a null directory, is the
  // whole check.
  SUCCEED();
}

TEST(Init, ReturnsZeroEveryTime) {
  EXPECT_EQ(Plugin().FsInit(7, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Plugin().FsInit(8, nullptr, nullptr, nullptr), 0);
}

TEST(BackgroundFlags, CopiesMayRunInTheBackground) {
  using Flags = int(WINAPI*)();
  auto flags = reinterpret_cast<Flags>(reinterpret_cast<void*>(GetProcAddress(Plugin().module, "FsGetBackgroundFlags")));
  ASSERT_NE(flags, nullptr);
  // An exact comparison, so any additional flag bit fails the test.
  EXPECT_EQ(flags(), 1) << "copies out, and nothing else";
}
