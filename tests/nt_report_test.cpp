// The NT report and the process-status binding over fakes of the platform
// layer: what Wine cannot produce (a missing library, huge or damaged module
// lists, chosen kernel records) is made up here.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backend/nt/debug_privilege_and_control.h"
#include "backend/nt/system_process_list.h"
#include "platform/entry_points.h"
#include "platform/process_control.h"
#include "support/expected_layouts.h"
#include "support/plugin_under_test.h"

using test_support::ChildProcess;

namespace {

// ---- The fakes --------------------------------------------------------------

HMODULE const FakePsapiModule = reinterpret_cast<HMODULE>(0x7EEE0000);
// Above 4 GiB in the 64-bit build, so that a cut to 32 bits shows.
constexpr uintptr_t FakeModuleBase = sizeof(void*) == 8 ? static_cast<uintptr_t>(0x170000000ull) : 0x10000000;
constexpr uintptr_t FakeModuleStep = 0x10000;

struct FakeModule {
  std::string name;      // empty: the name cannot be read
  bool informationReadable = true;
};

struct FakeSystem {
  bool psapiMissing = false;
  bool realPsapi = false;
  int psapiLoads = 0;
  std::vector<FakeModule> modules;
  bool guiResourcesMissing = false;
  bool fakeProcessList = false;
  std::vector<nt::SystemProcessInformation> records;
  bool moduleListExMissing = false;
  bool imageNameQueryMissing = false;  // kernel32's QueryFullProcessImageNameA
  bool processIdMissing = false;       // kernel32's GetProcessId
  bool basicQueryMissing = false;      // ntdll's NtQueryInformationProcess
  std::vector<DWORD> moduleFilters;  // what each EnumProcessModulesEx call asked for
  // The loader data may not be read, so that the module list comes from the
  // process-status library; the tests of the loader list allow it.
  bool loaderDataRefused = true;
  int memoryReads = 0;
  bool fakeBasicInformation = false;  // this process's environment block is FakeEnvironmentBlock
  uintptr_t fakeEnvironmentBlock = 0;
};
FakeSystem Fake;

HMODULE FakeModuleHandle(size_t index) {
  return reinterpret_cast<HMODULE>(FakeModuleBase + index * FakeModuleStep);
}
// The index of a fake module handle, or -1.
long FakeModuleIndex(HMODULE module) {
  uintptr_t value = reinterpret_cast<uintptr_t>(module);
  if (value < FakeModuleBase || (value - FakeModuleBase) % FakeModuleStep != 0) return -1;
  size_t index = (value - FakeModuleBase) / FakeModuleStep;
  return index < Fake.modules.size() ? static_cast<long>(index) : -1;
}

std::string NumberedModuleName(size_t index) {
  char name[64];
  std::snprintf(name, sizeof(name), "C:\\fake\\module%04u.dll", static_cast<unsigned>(index));
  return name;
}

BOOL WINAPI FakeEnumProcessModules(HANDLE, HMODULE* modules, DWORD arrayLength, LPDWORD needed) {
  size_t room = arrayLength / sizeof(HMODULE);
  for (size_t i = 0; i < Fake.modules.size() && i < room; ++i) modules[i] = FakeModuleHandle(i);
  *needed = static_cast<DWORD>(Fake.modules.size() * sizeof(HMODULE));
  return TRUE;
}

// The Ex form that the module list asks for: the same modules, whatever the filter.
BOOL WINAPI FakeEnumProcessModulesEx(HANDLE process, HMODULE* modules, DWORD arrayLength, LPDWORD needed,
                                     DWORD filter) {
  Fake.moduleFilters.push_back(filter);
  return FakeEnumProcessModules(process, modules, arrayLength, needed);
}

// No module handle names the executable, the first module, as the system does.
DWORD WINAPI FakeGetModuleFileNameExA(HANDLE, HMODULE module, LPSTR buffer, DWORD length) {
  long index = module == nullptr && !Fake.modules.empty() ? 0 : FakeModuleIndex(module);
  if (index < 0 || Fake.modules[index].name.empty()) return 0;
  lstrcpynA(buffer, Fake.modules[index].name.c_str(), static_cast<int>(length));
  return static_cast<DWORD>(std::strlen(buffer));
}

DWORD WINAPI FakeGetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR buffer, DWORD length) {
  char narrow[MAX_PATH];
  DWORD narrowLength = FakeGetModuleFileNameExA(process, module, narrow, MAX_PATH);
  if (narrowLength == 0) return 0;
  int wide = MultiByteToWideChar(CP_ACP, 0, narrow, static_cast<int>(narrowLength), buffer, static_cast<int>(length));
  if (wide <= 0 || static_cast<DWORD>(wide) >= length) return 0;
  buffer[wide] = L'\0';
  return static_cast<DWORD>(wide);
}

BOOL WINAPI FakeGetModuleInformation(HANDLE, HMODULE module, LPMODULEINFO information, DWORD length) {
  long index = FakeModuleIndex(module);
  if (index < 0 || !Fake.modules[index].informationReadable || length != sizeof(MODULEINFO)) return FALSE;
  information->lpBaseOfDll = module;
  information->SizeOfImage = 0x1000 + static_cast<DWORD>(index);
  information->EntryPoint = reinterpret_cast<BYTE*>(module) + 0x1234;
  return TRUE;
}

// Lays the chosen records out as the kernel chains them.
LONG WINAPI FakeZwQuerySystemInformation(ULONG informationClass, PVOID buffer, ULONG length, PULONG) {
  // No records: the kernel refuses, as with any error other than a short buffer.
  if (informationClass != nt::SystemProcessInformationClass || Fake.records.empty()) {
    return static_cast<LONG>(0xC0000001);
  }
  constexpr ULONG RecordLength = sizeof(nt::SystemProcessInformation);
  if (length < RecordLength * Fake.records.size()) return nt::StatusInfoLengthMismatch;
  auto bytes = static_cast<BYTE*>(buffer);
  for (size_t i = 0; i < Fake.records.size(); ++i) {
    nt::SystemProcessInformation record = Fake.records[i];
    record.NextEntryOffset = i + 1 < Fake.records.size() ? RecordLength : 0;
    std::memcpy(bytes + i * RecordLength, &record, RecordLength);
  }
  return 0;
}

using NtQueryInformationProcessProc = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
NtQueryInformationProcessProc NtQueryInformationProcessOfTheSystem() {
  return reinterpret_cast<NtQueryInformationProcessProc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
}

// Every read of another process's memory: counted, refused where the loader data may not be read.
BOOL WINAPI FakeReadProcessMemory(HANDLE process, LPCVOID address, LPVOID buffer, SIZE_T length, SIZE_T* read) {
  ++Fake.memoryReads;
  if (Fake.loaderDataRefused) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return ReadProcessMemory(process, address, buffer, length, read);
}

// The basic information of this process names the chosen environment block.
LONG WINAPI FakeNtQueryInformationProcess(HANDLE process, ULONG informationClass, PVOID buffer, ULONG length,
                                          PULONG returned) {
  LONG status = NtQueryInformationProcessOfTheSystem()(process, informationClass, buffer, length, returned);
  if (status >= 0 && informationClass == 0 && Fake.fakeBasicInformation &&
      GetProcessId(process) == GetCurrentProcessId()) {
    // PebBaseAddress follows ExitStatus, at the pointers' alignment.
    std::memcpy(static_cast<BYTE*>(buffer) + sizeof(void*), &Fake.fakeEnvironmentBlock, sizeof(void*));
  }
  return status;
}

HMODULE WINAPI FakeLoadLibraryA(LPCSTR name) {
  if (lstrcmpiA(name, "PSAPI.dll") == 0 && !Fake.realPsapi) {
    ++Fake.psapiLoads;
    return Fake.psapiMissing ? nullptr : FakePsapiModule;
  }
  return LoadLibraryA(name);
}

template <typename Function>
FARPROC AsProc(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<uintptr_t>(name)) == 0) return GetProcAddress(module, name);
  if (module == FakePsapiModule) {
    if (std::strcmp(name, "EnumProcessModules") == 0) return AsProc(&FakeEnumProcessModules);
    if (std::strcmp(name, "EnumProcessModulesEx") == 0) {
      return Fake.moduleListExMissing ? nullptr : AsProc(&FakeEnumProcessModulesEx);
    }
    if (std::strcmp(name, "GetModuleFileNameExA") == 0) return AsProc(&FakeGetModuleFileNameExA);
    if (std::strcmp(name, "GetModuleFileNameExW") == 0) return AsProc(&FakeGetModuleFileNameExW);
    if (std::strcmp(name, "GetModuleInformation") == 0) return AsProc(&FakeGetModuleInformation);
    return nullptr;
  }
  if (Fake.fakeProcessList && std::strcmp(name, "ZwQuerySystemInformation") == 0) {
    return AsProc(&FakeZwQuerySystemInformation);
  }
  if (Fake.guiResourcesMissing && std::strcmp(name, "GetGuiResources") == 0) return nullptr;
  if (Fake.imageNameQueryMissing && std::strcmp(name, "QueryFullProcessImageNameA") == 0) return nullptr;
  if (Fake.processIdMissing && std::strcmp(name, "GetProcessId") == 0) return nullptr;
  if (std::strcmp(name, "NtQueryInformationProcess") == 0) {
    return Fake.basicQueryMissing ? nullptr : AsProc(&FakeNtQueryInformationProcess);
  }
  if (std::strcmp(name, "ReadProcessMemory") == 0) return AsProc(&FakeReadProcessMemory);
  return GetProcAddress(module, name);
}

class FakedReport : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake = FakeSystem{};
    platform::SystemLoader().LoadLibraryA = &FakeLoadLibraryA;
    platform::SystemLoader().GetProcAddress = &FakeGetProcAddress;
    platform::ForgetBindings();
  }
  void TearDown() override {
    platform::UseRealSystemLoader();
    Fake = FakeSystem{};
  }
};

// ---- Reading reports ----------------------------------------------------------

const char* const ModuleListHeader = expected_layout::NtModuleHeader;

// The rows after the module list's header; the report must end with the
// module list's own CR LF and the empty last part.
std::vector<std::string> ModuleRows(const std::string& report) {
  std::vector<std::string> rows;
  size_t header = report.find(ModuleListHeader);
  EXPECT_NE(header, std::string::npos) << "no module list";
  if (header == std::string::npos) return rows;
  std::string tail = report.substr(header + std::strlen(ModuleListHeader));
  EXPECT_GE(tail.size(), 4u);
  EXPECT_EQ(tail.substr(tail.size() - 4), "\r\n\r\n") << "the report's ending";
  tail.resize(tail.size() - 4);
  size_t position = 0;
  while (position < tail.size()) {
    EXPECT_EQ(tail.compare(position, 2, "\r\n"), 0) << "a row without its line break";
    position += 2;
    size_t end = tail.find("\r\n", position);
    if (end == std::string::npos) end = tail.size();
    rows.push_back(tail.substr(position, end - position));
    position = end;
  }
  return rows;
}

std::string Hex8(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08lX", value);
  return text;
}

std::string FakeRow(size_t index, const std::string& fileName) {
  uintptr_t base = FakeModuleBase + index * FakeModuleStep;
  return expected_layout::ModuleRow(fileName, base, static_cast<uint32_t>(0x1000 + index), base + 0x1234,
                                    Fake.modules[index].name);
}

void UseNumberedModules(size_t count) {
  Fake.modules.clear();
  for (size_t i = 0; i < count; ++i) Fake.modules.push_back({NumberedModuleName(i)});
}

// ---- The tests ------------------------------------------------------------------

TEST_F(FakedReport, WithoutTheLibraryEveryCallLoadsAgainAndTheLoadedLibraryStays) {
  Fake.psapiMissing = true;
  Fake.imageNameQueryMissing = true;
  DWORD self = GetCurrentProcessId();
  EXPECT_EQ(nt::GetProcessImagePath(self), "");
  EXPECT_EQ(Fake.psapiLoads, 1);
  EXPECT_EQ(nt::GetProcessImagePath(self), "");
  EXPECT_EQ(Fake.psapiLoads, 2);
  HMODULE module = nullptr;
  DWORD needed = 0;
  char name[MAX_PATH];
  MODULEINFO information;
  EXPECT_EQ(platform::EnumProcessModules(GetCurrentProcess(), &module, sizeof(module), &needed), FALSE);
  EXPECT_EQ(platform::GetModuleFileNameExA(GetCurrentProcess(), module, name, MAX_PATH), 0u);
  EXPECT_EQ(platform::GetModuleInformation(GetCurrentProcess(), module, &information, sizeof(information)),
            FALSE);
  EXPECT_EQ(Fake.psapiLoads, 5);

  // The report has no path, no version strings and a module list of the header alone.
  std::string report = nt::BuildProcessReport(self);
  EXPECT_NE(report.find("Full name -----------------------| \r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("File version --------------------| N/A\r\n"
                        "File description ----------------| N/A\r\n"
                        "Copyright -----------------------| N/A\r\n"),
            std::string::npos)
      << report;
  EXPECT_TRUE(ModuleRows(report).empty());

  // Once it loads, it stays loaded: no further load is tried.
  Fake.psapiMissing = false;
  UseNumberedModules(1);
  int loads = Fake.psapiLoads;
  EXPECT_EQ(nt::GetProcessImagePath(self), NumberedModuleName(0));
  EXPECT_EQ(nt::GetProcessImagePath(self), NumberedModuleName(0));
  EXPECT_EQ(Fake.psapiLoads, loads + 1);
}

TEST_F(FakedReport, ListsAtMost1024ModulesInArrayOrder) {
  for (size_t count : {size_t{1}, size_t{1024}, size_t{1025}}) {
    UseNumberedModules(count);
    std::vector<std::string> rows = ModuleRows(nt::BuildProcessReport(GetCurrentProcessId()));
    size_t listed = count < 1024 ? count : 1024;
    ASSERT_EQ(rows.size(), listed) << count << " modules";
#if defined(_WIN64)
    EXPECT_EQ(rows.front(),
              "   module0000.dll   |  0000000170000000  |  00001000  |  0000000170001234  |  C:\\fake\\module0000.dll");
#else
    EXPECT_EQ(rows.front(), "   module0000.dll   |  10000000  |  00001000  |  10001234  |  C:\\fake\\module0000.dll");
#endif
    EXPECT_EQ(rows.back(), FakeRow(listed - 1, NumberedModuleName(listed - 1).substr(8)));
  }
}

TEST_F(FakedReport, TheModuleListAsksForEveryModuleAndFallsBackWithoutTheExCall) {
  UseNumberedModules(3);
  EXPECT_EQ(ModuleRows(nt::BuildProcessReport(GetCurrentProcessId())).size(), 3u);
  EXPECT_EQ(Fake.moduleFilters, std::vector<DWORD>{3}) << "LIST_MODULES_ALL, so a WOW64 process's modules are listed";

  platform::ForgetBindings();
  Fake.moduleListExMissing = true;
  Fake.moduleFilters.clear();
  EXPECT_EQ(ModuleRows(nt::BuildProcessReport(GetCurrentProcessId())).size(), 3u);
  EXPECT_TRUE(Fake.moduleFilters.empty());
}

TEST_F(FakedReport, ModuleRowsStandForWhatCanBeRead) {
  Fake.modules = {
      {"C:\\fake\\image.exe"},
      {""},                                  // its name cannot be read
      {"C:\\fake\\noinformation.dll", false},  // its information cannot be read
      {"C:\\fake\\a-rather-long-module-name.dll"},
      {"nobackslash.dll"},
      {"C:\\fake\\dir\\"},
  };
  std::vector<std::string> rows = ModuleRows(nt::BuildProcessReport(GetCurrentProcessId()));
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], FakeRow(0, "image.exe"));
  EXPECT_EQ(rows[1], "") << "an unreadable name leaves an empty line";
  EXPECT_EQ(rows[2], "") << "unreadable information leaves an empty line";
  EXPECT_EQ(rows[3], FakeRow(3, "a-rather-long-module-name.dll"))
      << "a long name pushes the row to the right, nothing is cut";
  EXPECT_EQ(rows[4], FakeRow(4, "nobackslash.dll"));
  EXPECT_EQ(rows[5], FakeRow(5, "")) << "a path ending in a backslash has an empty name";

  EXPECT_EQ(nt::FormatModuleLine(FakeModuleHandle(0), GetCurrentProcess()), rows[0]);
  EXPECT_EQ(nt::FormatModuleLine(FakeModuleHandle(1), GetCurrentProcess()), "");
  EXPECT_EQ(nt::FormatModuleLine(FakeModuleHandle(2), GetCurrentProcess()), "");
}

// ---- A loader list in this process's memory -----------------------------------

// The system's layouts, written down here by offset for the build's width: the
// environment block's pointer to the loader data, the loader data's head of
// the load-order list, and an entry's links, base, entry point, size and full
// name (a UNICODE_STRING: two lengths, then the text's address).
constexpr size_t PointerSize = sizeof(void*);
constexpr size_t LoaderDataOffset = PointerSize == 8 ? 0x18 : 0x0C;
constexpr size_t LoadOrderHeadOffset = PointerSize == 8 ? 0x10 : 0x0C;
constexpr size_t EntryBaseOffset = PointerSize == 8 ? 0x30 : 0x18;
constexpr size_t EntryPointOffset = PointerSize == 8 ? 0x38 : 0x1C;
constexpr size_t EntrySizeOffset = PointerSize == 8 ? 0x40 : 0x20;
constexpr size_t EntryNameOffset = PointerSize == 8 ? 0x48 : 0x24;

// A well-formed list of count modules, which a case may damage.
struct FakeLoaderList {
  static constexpr size_t Room = 8;
  alignas(16) BYTE block[0x40] = {};
  alignas(16) BYTE data[0x40] = {};
  alignas(16) BYTE entries[Room][0x80] = {};
  std::wstring names[Room];
  size_t count;

  static uintptr_t AddressOf(const void* at) { return reinterpret_cast<uintptr_t>(at); }
  static void Put(BYTE* at, uintptr_t value) { std::memcpy(at, &value, PointerSize); }
  static uintptr_t Base(size_t index) { return FakeModuleBase + 0x1000000 + index * FakeModuleStep; }
  uintptr_t Head() const { return AddressOf(data + LoadOrderHeadOffset); }
  uintptr_t Entry(size_t index) const { return AddressOf(entries[index]); }
  void SetNext(size_t index, uintptr_t next) { Put(entries[index], next); }
  void SetPrevious(size_t index, uintptr_t previous) { Put(entries[index] + PointerSize, previous); }

  explicit FakeLoaderList(size_t count) : count(count) {
    Put(block + LoaderDataOffset, AddressOf(data));
    Put(data + LoadOrderHeadOffset, count != 0 ? Entry(0) : Head());
    Put(data + LoadOrderHeadOffset + PointerSize, count != 0 ? Entry(count - 1) : Head());
    for (size_t i = 0; i < count; ++i) {
      names[i] = L"C:\\loaded\\entry" + std::to_wstring(i) + L".dll";
      SetNext(i, i + 1 < count ? Entry(i + 1) : Head());
      SetPrevious(i, i == 0 ? Head() : Entry(i - 1));
      Put(entries[i] + EntryBaseOffset, Base(i));
      Put(entries[i] + EntryPointOffset, Base(i) + 0x2345);
      DWORD size = 0x3000 + static_cast<DWORD>(i);
      std::memcpy(entries[i] + EntrySizeOffset, &size, sizeof(size));
      USHORT lengths[2] = {static_cast<USHORT>(names[i].size() * 2), static_cast<USHORT>(names[i].size() * 2 + 2)};
      std::memcpy(entries[i] + EntryNameOffset, lengths, sizeof(lengths));
      Put(entries[i] + EntryNameOffset + PointerSize, AddressOf(names[i].c_str()));
    }
  }

  std::string Row(size_t index) const {
    std::string path(names[index].begin(), names[index].end());
    return expected_layout::ModuleRow(path.substr(path.rfind('\\') + 1), Base(index),
                                      0x3000 + static_cast<uint32_t>(index), Base(index) + 0x2345, path);
  }
  // This process's environment block is this one's, and its memory may be read.
  void Use() {
    Fake.loaderDataRefused = false;
    Fake.fakeBasicInformation = true;
    Fake.fakeEnvironmentBlock = AddressOf(block);
    Fake.memoryReads = 0;
  }
};

TEST_F(FakedReport, TheModuleTableIsOneWalkOfTheLoaderListEachEntryAndNameReadOnce) {
  UseNumberedModules(3);  // what the library would list instead
  FakeLoaderList list(5);
  list.Use();
  std::string report = nt::BuildProcessReport(GetCurrentProcessId());
  std::vector<std::string> rows = ModuleRows(report);
  ASSERT_EQ(rows.size(), 5u) << report;
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], list.Row(i)) << i;
  EXPECT_NE(report.find("Full name -----------------------| C:\\loaded\\entry0.dll\r\n"), std::string::npos)
      << "the executable's path is the first entry's name";
  // The loader data's address, the list's head, then each entry and its
  // name, each at most once (the walk reads a page at a time).
  EXPECT_GE(Fake.memoryReads, 1);
  EXPECT_LE(Fake.memoryReads, 2 + 2 * 5);
  EXPECT_TRUE(Fake.moduleFilters.empty()) << "the library is not asked";

  // An entry whose name cannot be read leaves its line empty.
  FakeLoaderList unnamed(3);
  std::memset(unnamed.entries[1] + EntryNameOffset, 0, 4);
  unnamed.Use();
  rows = ModuleRows(nt::BuildProcessReport(GetCurrentProcessId()));
  EXPECT_EQ(rows, (std::vector<std::string>{unnamed.Row(0), "", unnamed.Row(2)}));
}

// A list that points back into itself, or changes while it is read, ends
// at the last entry read whole: the report is complete, the walk bounded.
TEST_F(FakedReport, ALoaderListThatPointsBackIntoItselfOrChangesEndsAtTheLastWholeEntry) {
  UseNumberedModules(3);
  struct Case {
    const char* what;
    void (*damage)(FakeLoaderList&);
    size_t rows;
  };
  const Case cases[] = {
      {"the second entry points to itself", [](FakeLoaderList& l) { l.SetNext(1, l.Entry(1)); }, 2},
      {"the third entry points back to the first", [](FakeLoaderList& l) { l.SetNext(2, l.Entry(0)); }, 3},
      {"the third entry points to itself and names itself before it",
       [](FakeLoaderList& l) {
         l.SetNext(2, l.Entry(2));
         l.SetPrevious(2, l.Entry(2));
       },
       2},
      {"the second entry was unloaded: its memory is gone", [](FakeLoaderList& l) { l.SetNext(0, 0x10); }, 1},
      {"the list changed: the third entry names another before it",
       [](FakeLoaderList& l) { l.SetPrevious(2, l.Entry(0)); }, 2},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    FakeLoaderList list(4);
    each.damage(list);
    list.Use();
    std::vector<std::string> rows = ModuleRows(nt::BuildProcessReport(GetCurrentProcessId()));
    ASSERT_EQ(rows.size(), each.rows);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], list.Row(i)) << i;
    EXPECT_LE(Fake.memoryReads, 2 + 2 * 4 + 1);
    EXPECT_TRUE(Fake.moduleFilters.empty()) << "what was read stands: the library is not asked";
  }
}

// Where the list cannot be read, the library's walk gives the table.
TEST_F(FakedReport, WhereTheLoaderDataCannotBeReadTheLibraryListsTheModules) {
  struct Case {
    const char* what;
    bool refused;
    bool noLoaderData;
    bool firstEntryGone;
  };
  const Case cases[] = {
      {"the memory may not be read", true, false, false},
      {"a process still starting: no loader data yet", false, true, false},
      {"the list's first entry cannot be read", false, false, true},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    UseNumberedModules(3);
    Fake.moduleFilters.clear();
    FakeLoaderList list(2);
    if (each.noLoaderData) std::memset(list.block + LoaderDataOffset, 0, PointerSize);
    if (each.firstEntryGone) FakeLoaderList::Put(list.data + LoadOrderHeadOffset, 0x10);
    list.Use();
    Fake.loaderDataRefused = each.refused;
    std::vector<std::string> rows = ModuleRows(nt::BuildProcessReport(GetCurrentProcessId()));
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], FakeRow(i, NumberedModuleName(i).substr(8))) << i;
    EXPECT_EQ(Fake.moduleFilters, std::vector<DWORD>{3});
  }
}

TEST_F(FakedReport, WithoutGuiResourcesBothCountsAreZero) {
  Fake.guiResourcesMissing = true;
  EXPECT_EQ(nt::GetGuiObjectCount(GetCurrentProcessId(), GR_GDIOBJECTS), 0u);
  EXPECT_EQ(nt::GetGuiObjectCount(GetCurrentProcessId(), GR_USEROBJECTS), 0u);
  std::string report = nt::BuildProcessReport(GetCurrentProcessId());
  EXPECT_NE(report.find("\r\nGDI objects ---------------------| 0\r\n"
                        "USER objects --------------------| 0\r\n\r\n"),
            std::string::npos)
      << report;
}

FILETIME AsFileTime(const LARGE_INTEGER& value) {
  return FILETIME{value.LowPart, static_cast<DWORD>(value.HighPart)};
}

std::string TimeOfDay(SYSTEMTIME time) {
  char text[32];
  std::snprintf(text, sizeof(text), "%02u:%02u:%02u.%03u", time.wHour, time.wMinute, time.wSecond,
                time.wMilliseconds);
  return text;
}

// The path of a process's executable as the system gives it; a child that
// has just been started gets a moment to finish loading.
std::string ReadModulePath(HANDLE process) {
  char path[MAX_PATH] = "";
  for (int attempt = 0; attempt < 100; ++attempt) {
    HMODULE executable;
    DWORD needed;
    if (EnumProcessModules(process, &executable, sizeof(executable), &needed) &&
        GetModuleFileNameExA(process, executable, path, MAX_PATH) != 0) {
      break;
    }
    Sleep(50);
  }
  return path;
}

nt::SystemProcessInformation ChosenRecord(DWORD pid, DWORD parent) {
  static const WCHAR ImageName[] = L"chosen.exe";
  nt::SystemProcessInformation record{};
  record.NumberOfThreads = 7;
  SYSTEMTIME created{2004, 3, 0, 3, 12, 34, 56, 789};
  FILETIME createdFileTime;
  SystemTimeToFileTime(&created, &createdFileTime);
  record.CreateTime.LowPart = createdFileTime.dwLowDateTime;
  record.CreateTime.HighPart = static_cast<LONG>(createdFileTime.dwHighDateTime);
  // Processor times of a day and more: 123:04:05.678 and 25 hours.
  record.UserTime.QuadPart = ((123LL * 3600 + 4 * 60 + 5) * 1000 + 678) * 10000;
  record.KernelTime.QuadPart = 25LL * 3600 * 10000000;
  record.ImageName.Length = sizeof(ImageName) - sizeof(WCHAR);
  record.ImageName.MaximumLength = sizeof(ImageName);
  record.ImageName.Buffer = ImageName;
  record.BasePriority = 13;
  record.UniqueProcessId = pid;
  record.InheritedFromUniqueProcessId = parent;
  record.HandleCount = 4242;
  record.PeakVirtualSize = 4294967295u;
  record.VirtualSize = 1048576;
  record.PageFaultCount = 99;
  record.PeakWorkingSetSize = 123456;
  record.WorkingSetSize = 1234;
  record.QuotaPeakPagedPoolUsage = 1000;
  record.QuotaPagedPoolUsage = 999;
  record.QuotaPeakNonPagedPoolUsage = 12;
  record.QuotaNonPagedPoolUsage = 0;
  record.PagefileUsage = 65536;
  record.PeakPagefileUsage = 4000000;
  return record;
}

TEST_F(FakedReport, TheRunningProcessIsDescribedFieldByFieldFromItsRecord) {
  Fake.realPsapi = true;
  Fake.fakeProcessList = true;
  ChildProcess parent("sleeper.exe");
  ASSERT_TRUE(parent.Started());
  DWORD self = GetCurrentProcessId();
  nt::SystemProcessInformation other = ChosenRecord(parent.Pid(), self);
  Fake.records = {other, ChosenRecord(self, parent.Pid())};
  const nt::SystemProcessInformation& record = Fake.records[1];

  SYSTEMTIME createdLocal;
  FILETIME local;
  FILETIME created = AsFileTime(record.CreateTime);
  FileTimeToLocalFileTime(&created, &local);
  FileTimeToSystemTime(&local, &createdLocal);
  char date[32];
  std::snprintf(date, sizeof(date), "%02u.%02u.%u", createdLocal.wDay, createdLocal.wMonth,
                createdLocal.wYear);

  std::string expected =
      "Module --------------------------| chosen.exe\r\n"
      "Full name -----------------------| " + ReadModulePath(GetCurrentProcess()) + "\r\n"
      "File version --------------------| N/A\r\n"
      "File description ----------------| N/A\r\n"
      "Copyright -----------------------| N/A\r\n"
      "\r\n"
      "PID -----------------------------| " + Hex8(self) + "\r\n"
      "Parent PID ----------------------| " + Hex8(parent.Pid()) + "  (" +
      ReadModulePath(parent.Process()) + ")\r\n"
      "Priority ------------------------| 13\r\n"
      "Threads -------------------------| 7\r\n"
      "HandleCount ---------------------| 4242\r\n"
      "\r\n"
      "\r\n"
      "Created at ----------------------| " + TimeOfDay(createdLocal) + "   (" + date + ")\r\n"
      "UserTime ------------------------| 123:04:05.678\r\n"
      "KernelTime ----------------------| 25:00:00.000\r\n"
      "\r\n"
      "GDI objects ---------------------| " +
      std::to_string(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)) + "\r\n"
      "USER objects --------------------| " +
      std::to_string(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS)) + "\r\n"
      "\r\n"
      "Working Set: --------------------| 1 234 Bytes\r\n"
      "Working Set Peak: ---------------| 123 456 Bytes\r\n"
      "Virtual: ------------------------| 1 048 576 Bytes\r\n"
      "Virtual Peek: -------------------| 4 294 967 295 Bytes\r\n"
      "Page File: ----------------------| 65 536 Bytes\r\n"
      "Page File Peak: -----------------| 4 000 000 Bytes\r\n"
      "Page Fault Count PerSec: --------| 99\r\n"
      "Quota Paged Pool: ---------------| 999 Bytes\r\n"
      "Quota Paged Pool Peak: ----------| 1 000 Bytes\r\n"
      "Quota NonPaged Pool: ------------| 0 Bytes\r\n"
      "Quota NonPaged PoolPeak: --------| 12 Bytes\r\n"
      "\r\n" +
      std::string(ModuleListHeader);

  std::string report = nt::BuildProcessReport(self);
  ASSERT_GE(report.size(), expected.size()) << report;
  EXPECT_EQ(report.substr(0, expected.size()), expected);

  // The module rows are this process's modules, the executable first.
  std::vector<std::string> rows = ModuleRows(report);
  HMODULE modules[1024];
  DWORD needed = 0;
  ASSERT_TRUE(EnumProcessModules(GetCurrentProcess(), modules, sizeof(modules), &needed));
  EXPECT_EQ(rows.size(), needed / sizeof(HMODULE));
  MODULEINFO information;
  ASSERT_TRUE(GetModuleInformation(GetCurrentProcess(), modules[0], &information, sizeof(information)));
  std::string row = expected_layout::ModuleRow(
      "nt_report_test.exe", reinterpret_cast<uintptr_t>(information.lpBaseOfDll), information.SizeOfImage,
      reinterpret_cast<uintptr_t>(information.EntryPoint), ReadModulePath(GetCurrentProcess()));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], row);
}

TEST_F(FakedReport, TheIdleProcessHasNoNamesAndNoModuleList) {
  Fake.fakeProcessList = true;
  nt::SystemProcessInformation idle{};
  idle.ImageName.Buffer = nullptr;
  Fake.records = {idle, ChosenRecord(GetCurrentProcessId(), 0)};
  std::string report = nt::BuildProcessReport(0);
  std::string head =
      "Module --------------------------| \r\n"
      "Full name -----------------------| \r\n"
      "File version --------------------| N/A\r\n"
      "File description ----------------| N/A\r\n"
      "Copyright -----------------------| N/A\r\n";
  EXPECT_EQ(report.substr(0, head.size()), head);
  EXPECT_NE(report.find("PID -----------------------------| 00000000\r\n"
                        "Parent PID ----------------------| 00000000  ()\r\n"),
            std::string::npos);
  // The process cannot be opened: the memory section is followed by three
  // empty lines and nothing else.
  const char memoryEnd[] = "Quota NonPaged PoolPeak: --------| 0 Bytes\r\n";
  ASSERT_GE(report.size(), std::strlen(memoryEnd) + 6);
  EXPECT_EQ(report.substr(report.size() - std::strlen(memoryEnd) - 6),
            std::string(memoryEnd) + "\r\n\r\n\r\n");
}

TEST_F(FakedReport, APidMissingFromTheListGivesTheEmptyReport) {
  Fake.fakeProcessList = true;
  Fake.records = {ChosenRecord(GetCurrentProcessId(), 0)};
  EXPECT_EQ(nt::BuildProcessReport(GetCurrentProcessId() + 4), "");
  Fake.records.clear();
  EXPECT_EQ(nt::BuildProcessReport(GetCurrentProcessId()), "") << "no list can be had";
}

// The UTF-8 report takes the kernel's name as it is; a half of a surrogate
// pair alone becomes U+FFFD, as the system's conversion makes it.
TEST_F(FakedReport, TheUtf8ReportReplacesAnUnpairedSurrogateOfTheKernelsName) {
  static const WCHAR Name[] = L"a\xD800" L"b\u65E5.exe";
  Fake.realPsapi = true;
  Fake.fakeProcessList = true;
  DWORD self = GetCurrentProcessId();
  nt::SystemProcessInformation record = ChosenRecord(self, 0);
  record.ImageName.Buffer = Name;
  record.ImageName.Length = sizeof(Name) - sizeof(WCHAR);
  record.ImageName.MaximumLength = sizeof(Name);
  Fake.records = {record};
  char own[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
  std::string report = nt::BuildProcessReportUtf8(self);
  std::string expected = "Module --------------------------| a\xEF\xBF\xBD" "b\xE6\x97\xA5.exe\r\n"
                         "Full name -----------------------| " + std::string(own, length) + "\r\n";
  EXPECT_EQ(report.substr(0, expected.size()), expected);
}

// The W image path: the module list's name when the library is there, the
// process-image query when it is not; the same path either way.
TEST_F(FakedReport, TheWideImagePathFallsBackToTheProcessImageQuery) {
  WCHAR own[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
  ASSERT_GT(length, 0u);
  Fake.realPsapi = true;
  EXPECT_EQ(nt::GetProcessImagePathW(GetCurrentProcessId()), std::wstring(own, length));
  Fake.realPsapi = false;
  Fake.psapiMissing = true;
  platform::ForgetBindings();
  EXPECT_EQ(nt::GetProcessImagePathW(GetCurrentProcessId()), std::wstring(own, length));
  EXPECT_EQ(nt::GetProcessImagePathW(0xFFFFFFF0u), L"") << "no such process";
}

}  // namespace

TEST_F(FakedReport, WithoutTheModulesTheSystemsImageNameGivesThePath) {
  // As for a 64-bit process seen from a 32-bit one, or a protected process.
  Fake.psapiMissing = true;
  std::string report = nt::BuildProcessReport(GetCurrentProcessId());
  EXPECT_NE(report.find("Full name -----------------------| " + ReadModulePath(GetCurrentProcess()) + "\r\n"),
            std::string::npos)
      << report;
  EXPECT_TRUE(ModuleRows(report).empty());
}

// The system opens a process for a PID that differs from its own only in the
// two low bits. The PID that a handle holds tells such an alias from the PID
// itself, through GetProcessId or, where the system lacks it, the kernel's
// basic information of the process; with neither the handle is kept.
TEST_F(FakedReport, AnAliasOfAPidOpensNothingWhereTheSystemCanTellTheHandlesPid) {
  struct Case {
    const char* name;
    bool processIdMissing;
    bool basicQueryMissing;
    bool told;
  };
  const Case cases[] = {
      {"GetProcessId", false, false, true},
      {"the kernel's basic information", true, false, true},
      {"neither", true, true, false},
  };
  DWORD self = GetCurrentProcessId();
  ASSERT_EQ(self & 3u, 0u);
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    Fake.processIdMissing = each.processIdMissing;
    Fake.basicQueryMissing = each.basicQueryMissing;
    EXPECT_EQ(platform::ProcessIdOf(GetCurrentProcess()), each.told ? self : 0u);
    EXPECT_TRUE(platform::OpenProcessById(PROCESS_QUERY_INFORMATION, self));
    // Without any query right on the handle, another handle tells.
    EXPECT_TRUE(platform::OpenProcessById(SYNCHRONIZE, self));
    for (DWORD offset = 1; offset < 4; ++offset) {
      EXPECT_EQ(static_cast<bool>(platform::OpenProcessById(PROCESS_QUERY_INFORMATION, self + offset)), !each.told)
          << offset;
      EXPECT_EQ(static_cast<bool>(platform::OpenProcessById(SYNCHRONIZE, self + offset)), !each.told) << offset;
    }
  }
}
