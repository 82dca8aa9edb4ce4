// The typed commands that answer who holds a file, save the listing as CSV,
// dump a process, set its affinity and restart it, driven through
// FsExecuteFileW with the verb "quote " as the host sends it, on real
// children, with a request callback that records what the module shows and
// asks and answers as the test says.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/holder_child.h"
#include "support/unicode_plugin.h"

using test_support::ChildProcess;
using test_support::Flat;
using test_support::Holder;
using test_support::ListedNameW;
using test_support::Plugin;
using test_support::PluginW;
using test_support::Widen;

namespace {

constexpr int TargetFolder = 6;
constexpr int MessageOk = 8;
constexpr int QuestionYesNo = 9;

// ---- The host's request callback --------------------------------------------

struct Request {
  int type;
  std::wstring text;
  std::wstring offered;  // what returnedText held when the module asked
};
std::vector<Request> Requests;
BOOL Answer = FALSE;
std::wstring FolderAnswer;

BOOL WINAPI RecordRequest(int /*pluginNumber*/, int type, WCHAR* /*title*/, WCHAR* text, WCHAR* returned,
                          int maximumLength) {
  Requests.push_back({type, text != nullptr ? text : L"", returned != nullptr ? returned : L""});
  if (type == TargetFolder) {
    if (FolderAnswer.empty() || returned == nullptr || static_cast<int>(FolderAnswer.size()) >= maximumLength) {
      return FALSE;
    }
    lstrcpyW(returned, FolderAnswer.c_str());
    return TRUE;
  }
  return Answer;
}

int Type(const std::wstring& line) {
  std::wstring verb = L"quote " + line;
  WCHAR directory[] = L"\\";
  return PluginW().FsExecuteFileW(nullptr, directory, verb.data());
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

std::wstring OnlyMessage() {
  if (Requests.size() != 1 || Requests[0].type != MessageOk) return L"";
  return Requests[0].text;
}

// A folder of this run, in UTF-16, with a trailing backslash.
std::wstring NewFolder(const char* prefix) { return Widen(test_support::NewTemporaryFolder(prefix)); }

bool WriteText(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE;
  CloseHandle(file);
  return ok && written == bytes.size();
}

// The names in a folder.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// Whether the module runs its NT back-end here: the ToolHelp back-end sees
// no handles and no command lines.
bool IsNtFamily() { return (GetVersion() & 0x80000000u) == 0; }

std::wstring ExtendedPath(const std::wstring& path) {
  return path.size() >= MAX_PATH ? L"\\\\?\\" + path : path;
}

class ProcessCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Plugin().module, nullptr) << test_support::ModulePath();
    ASSERT_NE(PluginW().FsExecuteFileW, nullptr);
    Requests.clear();
    Answer = FALSE;
    FolderAnswer.clear();
    PluginW().FsInitW(4, nullptr, nullptr, reinterpret_cast<void*>(&RecordRequest));
  }
};

// ---- holds -----------------------------------------------------------------------

TEST_F(ProcessCommands, HoldsNamesTheHolderOfAFileAFolderAndALibraryCopyAndNoEndsNothing) {
  std::wstring folder = NewFolder("holds");
  std::wstring inner = folder + L"inner folder \u00e9\u4e2d\\";
  CreateDirectoryW(inner.c_str(), nullptr);
  std::wstring heldFile = folder + L"held file \u00e9\u4e2d\U0001F600.txt";
  std::wstring innerFile = inner + L"data.bin";
  // A path longer than MAX_PATH, made of folders of 60 characters.
  std::wstring longFolder = folder;
  for (int level = 0; level < 5; ++level) {
    longFolder += std::wstring(60, static_cast<wchar_t>(L'a' + level)) + L"\\";
    CreateDirectoryW(ExtendedPath(longFolder).c_str(), nullptr);
  }
  std::wstring longFile = longFolder + L"long.txt";
  std::wstring library = folder + L"copy of plain \u00e9.dll";
  ASSERT_TRUE(WriteText(heldFile, "held") && WriteText(innerFile, "inner") && WriteText(ExtendedPath(longFile), "long"));
  ASSERT_GT(longFile.size(), static_cast<size_t>(MAX_PATH));
  ASSERT_TRUE(CopyFileW(Widen(test_support::TestProgramPath("plain_library.dll")).c_str(), library.c_str(), FALSE));

  struct HoldCase {
    const wchar_t* what;
    std::wstring held;    // what the child holds
    std::wstring asked;   // what holds is asked for
    const wchar_t* says;  // how the question names it
  };
  const HoldCase cases[] = {
      {L"file", heldFile, heldFile, L"has open "},
      {L"file", innerFile, inner, L"has open "},
      {L"file", longFile, longFile, L"has open "},
      {L"library", library, library, L"has loaded "},
  };
  for (const HoldCase& each : cases) {
    SCOPED_TRACE(test_support::Utf8(each.asked));
    Holder holder(each.what, each.held);
    ASSERT_TRUE(holder.ready);
    Requests.clear();
    Answer = FALSE;
    EXPECT_EQ(Type(L"holds " + Quoted(each.asked)), 0);
    if (!IsNtFamily() && each.says != std::wstring(L"has loaded ")) {
      // Only modules can be asked there, and the message says so.
      std::wstring message = OnlyMessage();
      EXPECT_EQ(message.substr(0, 17), L"No process holds ") << test_support::Utf8(message);
      EXPECT_TRUE(Contains(Flat(message), L"only the programs and the modules they loaded were looked at"));
      continue;
    }
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].type, QuestionYesNo);
    const std::wstring& question = Requests[0].text;
    EXPECT_TRUE(Contains(question, ListedNameW(L"holder.exe", holder.Pid()))) << test_support::Utf8(question);
    EXPECT_TRUE(Contains(question, each.says)) << test_support::Utf8(question);
    // The name as the system gives it: compared without regard to case.
    std::wstring lowerQuestion = question;
    std::wstring lowerHeld = each.held;
    CharLowerBuffW(lowerQuestion.data(), static_cast<DWORD>(lowerQuestion.size()));
    CharLowerBuffW(lowerHeld.data(), static_cast<DWORD>(lowerHeld.size()));
    EXPECT_TRUE(Contains(lowerQuestion, lowerHeld)) << test_support::Utf8(question);
    // One holder: "it".
    EXPECT_EQ(question.substr(question.size() - 9), L"\n\nEnd it?");
    EXPECT_FALSE(holder.HasEnded(200));
    if (::testing::Test::HasFailure()) std::printf("%s\n", test_support::Utf8(question).c_str());
  }
}

// A 32-bit program on 64-bit Windows sees its 32-bit system files in the
// system folder; its loader names each one there or in the 32-bit folder, as
// it was found. Every such module gets the one name the program sees, and a
// query by the 32-bit folder finds them all: a 32-bit child that loaded the
// library by the 32-bit folder's path and, in the 32-bit suite, this test
// program, which loaded it by the system folder's.
TEST_F(ProcessCommands, HoldsOnAThirtyTwoBitSystemLibraryNamesEveryThirtyTwoBitProgramThatLoadedItInOneSpelling) {
  WCHAR wow64[MAX_PATH];
  WCHAR system[MAX_PATH];
  UINT wow64Length = GetSystemWow64DirectoryW(wow64, MAX_PATH);
  if (wow64Length == 0 || wow64Length >= MAX_PATH) GTEST_SKIP() << "no 32-bit layer on this system";
  if (!IsNtFamily()) GTEST_SKIP() << "the ToolHelp back-end serves systems without that layer";
  GetSystemDirectoryW(system, MAX_PATH);
  // A library that no other process of the run loads.
  const std::wstring library = L"\\cabinet.dll";
  std::wstring inWow64Folder = wow64 + library;
  std::wstring inSystemFolder = system + library;
#if defined(_WIN64)
  Holder child(L"library", inWow64Folder, L"", Widen(test_support::OtherBuildProgramPath("holder.exe")));
#else
  Holder child(L"library", inWow64Folder);
  HMODULE own = LoadLibraryW(inSystemFolder.c_str());
  ASSERT_NE(own, nullptr);
#endif
  ASSERT_TRUE(child.ready);
  std::vector<std::wstring> holders = {ListedNameW(L"holder.exe", child.Pid())};
#if !defined(_WIN64)
  WCHAR self[MAX_PATH];
  std::wstring selfPath(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  holders.push_back(ListedNameW(selfPath.substr(selfPath.find_last_of(L'\\') + 1), GetCurrentProcessId()));
#endif
  std::wstring loaded = L"has loaded " + inSystemFolder;
  CharLowerBuffW(loaded.data(), static_cast<DWORD>(loaded.size()));
  // The 32-bit folder's spelling finds them from both modules; the system
  // folder's names the same file only for the 32-bit module.
  std::vector<std::wstring> queries = {inWow64Folder};
#if !defined(_WIN64)
  queries.push_back(inSystemFolder);
#endif
  for (const std::wstring& query : queries) {
    SCOPED_TRACE(test_support::Utf8(query));
    Requests.clear();
    EXPECT_EQ(Type(L"holds " + Quoted(query)), 0);
    ASSERT_EQ(Requests.size(), 1u);
    std::wstring text = Requests[0].text;
    for (const std::wstring& holder : holders) {
      size_t at = text.find(holder);
      ASSERT_NE(at, std::wstring::npos) << test_support::Utf8(holder) << "\n" << test_support::Utf8(text);
      // The line below names the library as the program sees it.
      std::wstring line = text.substr(text.find(L'\n', at) + 1);
      line = line.substr(0, line.find(L'\n'));
      CharLowerBuffW(line.data(), static_cast<DWORD>(line.size()));
      EXPECT_NE(line.find(loaded), std::wstring::npos) << test_support::Utf8(text);
    }
  }
  EXPECT_FALSE(child.HasEnded(0));
#if defined(_WIN64)
  // The 64-bit system library is another file, which the 32-bit child does not hold.
  Requests.clear();
  EXPECT_EQ(Type(L"holds " + Quoted(inSystemFolder)), 0);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_FALSE(Contains(Requests[0].text, holders[0])) << test_support::Utf8(Requests[0].text);
#else
  FreeLibrary(own);
#endif
}

TEST_F(ProcessCommands, HoldsAnsweredYesEndsTheHolder) {
  if (!IsNtFamily()) GTEST_SKIP() << "no handles to look at outside the NT family";
  std::wstring folder = NewFolder("holds-yes");
  std::wstring file = folder + L"ended.txt";
  ASSERT_TRUE(WriteText(file, "x"));
  Holder holder(L"file", file);
  ASSERT_TRUE(holder.ready);
  Answer = TRUE;
  // Typed in another form of the same path: forward slashes and another case.
  std::wstring typed = file;
  std::replace(typed.begin(), typed.end(), L'\\', L'/');
  CharUpperBuffW(typed.data(), static_cast<DWORD>(typed.size()));
  EXPECT_EQ(Type(L"HOLDS " + Quoted(typed)), 0);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].type, QuestionYesNo);
  EXPECT_TRUE(holder.HasEnded(test_support::HangMilliseconds));
}

TEST_F(ProcessCommands, AFileHeldByNobodyGetsAnOkMessage) {
  std::wstring folder = NewFolder("holds-none");
  std::wstring file = folder + L"free.txt";
  ASSERT_TRUE(WriteText(file, "x"));
  EXPECT_EQ(Type(L"holds " + Quoted(file)), 0);
  std::wstring message = OnlyMessage();
  EXPECT_EQ(message.substr(0, 17), L"No process holds ") << test_support::Utf8(message);
  EXPECT_TRUE(Contains(message, file)) << test_support::Utf8(message);
}

TEST_F(ProcessCommands, HoldsComesBackBesideAPipeWithAPendingRead) {
  Holder pipe(L"pipe", L"ravlet-pending-" + std::to_wstring(GetCurrentProcessId()));
  ASSERT_TRUE(pipe.ready);
  std::wstring file = NewFolder("holds-pipe") + L"free.txt";
  ASSERT_TRUE(WriteText(file, "x"));
  EXPECT_EQ(Type(L"holds " + Quoted(file)), 0);
  std::wstring message = OnlyMessage();
  EXPECT_EQ(message.substr(0, 17), L"No process holds ") << test_support::Utf8(message);
  EXPECT_FALSE(pipe.HasEnded(0));
}

// ---- save ------------------------------------------------------------------------

// A strict RFC 4180 reader: every record ends in CR LF, a quoted field's
// quotes are doubled, nothing follows a closing quote but a comma or the
// line's end, and no bare quote or line break appears in a plain field.
std::optional<std::vector<std::vector<std::string>>> ReadCsv(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '"') {
      ++at;
      for (;;) {
        if (at >= text.size()) return std::nullopt;
        if (text[at] == '"') {
          if (at + 1 < text.size() && text[at + 1] == '"') {
            field += '"';
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        field += text[at++];
      }
      if (at < text.size() && text[at] != ',' && text[at] != '\r') return std::nullopt;
    } else {
      while (at < text.size() && text[at] != ',' && text[at] != '\r') {
        if (text[at] == '"' || text[at] == '\n') return std::nullopt;
        field += text[at++];
      }
    }
    record.push_back(field);
    field.clear();
    if (at >= text.size()) return std::nullopt;  // the last record ends in CR LF too
    if (text[at] == ',') {
      ++at;
      continue;
    }
    if (at + 1 >= text.size() || text[at + 1] != '\n') return std::nullopt;
    at += 2;
    records.push_back(record);
    record.clear();
  }
  return records;
}

// The saved file's records, after its byte-order mark; none when it is not strict CSV.
std::optional<std::vector<std::vector<std::string>>> ReadSavedCsv(const std::wstring& path) {
  std::string bytes = test_support::ReadWholeFileW(path);
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") != 0) return std::nullopt;
  return ReadCsv(bytes.substr(3));
}

size_t Column(const std::vector<std::string>& header, const char* name) {
  return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
}

TEST_F(ProcessCommands, SaveWritesStrictCsvWithTheChildsRowAndReplacesOnlyAfterYes) {
  // A command line with a comma and a quote.
  ChildProcess child("sleeper.exe", "60000 a,b \"c");
  ASSERT_TRUE(child.Started());
  std::wstring folder = NewFolder("save");
  std::wstring file = folder + L"snap shot \u00e9.csv";
  EXPECT_EQ(Type(L"save " + Quoted(file)), 0);
  std::wstring message = OnlyMessage();
  EXPECT_EQ(message.substr(0, 6), L"Saved ") << test_support::Utf8(message);
  std::optional<std::vector<std::vector<std::string>>> records = ReadSavedCsv(file);
  ASSERT_TRUE(records.has_value());
  ASSERT_GE(records->size(), 2u);
  const std::vector<std::string>& header = records->front();
  EXPECT_EQ(header.front(), "Name");
  for (const std::vector<std::string>& record : *records) EXPECT_EQ(record.size(), header.size());
  size_t pidColumn = Column(header, "PID");
  size_t commandColumn = Column(header, "Command line");
  size_t startedColumn = Column(header, "Started");
  ASSERT_LT(pidColumn, header.size());
  ASSERT_LT(commandColumn, header.size());
  ASSERT_LT(startedColumn, header.size());
  std::string name = "sleeper.exe" + test_support::PidEnding(child.Pid());
  auto row = std::find_if(records->begin() + 1, records->end(),
                          [&](const std::vector<std::string>& record) { return record[0] == name; });
  ASSERT_NE(row, records->end());
  // The ToolHelp back-end's listing has no columns: there the row holds the name alone.
  if (IsNtFamily()) {
    EXPECT_EQ((*row)[pidColumn], std::to_string(child.Pid()));
    EXPECT_NE((*row)[commandColumn].find("60000 a,b \"c"), std::string::npos) << (*row)[commandColumn];
    // ISO 8601: 2026-01-31T12:34:56Z.
    const std::string& started = (*row)[startedColumn];
    EXPECT_TRUE(started.size() == 20 && started[4] == '-' && started[10] == 'T' && started[19] == 'Z') << started;
  }
  EXPECT_EQ(FilesIn(folder), std::vector<std::wstring>{L"snap shot \u00e9.csv"});

  // The file exists now: No leaves it as it is, Yes replaces it.
  ASSERT_TRUE(WriteText(file, "old"));
  Requests.clear();
  Answer = FALSE;
  EXPECT_EQ(Type(L"save " + Quoted(file)), 0);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].type, QuestionYesNo);
  EXPECT_EQ(test_support::ReadWholeFileW(file), "old");
  Requests.clear();
  Answer = TRUE;
  EXPECT_EQ(Type(L"save " + Quoted(file)), 0);
  ASSERT_EQ(Requests.size(), 2u);
  EXPECT_EQ(Requests[1].type, MessageOk);
  EXPECT_TRUE(ReadSavedCsv(file).has_value());
  EXPECT_EQ(FilesIn(folder), std::vector<std::wstring>{L"snap shot \u00e9.csv"});
}

TEST_F(ProcessCommands, SaveWithoutAFileAsksForAFolderOfferingDocuments) {
  std::wstring folder = NewFolder("save-asked");
  FolderAnswer = folder;
  EXPECT_EQ(Type(L"save"), 0);
  ASSERT_EQ(Requests.size(), 2u);
  EXPECT_EQ(Requests[0].type, TargetFolder);
  WCHAR documents[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents)));
  EXPECT_EQ(Requests[0].offered, documents);
  std::vector<std::wstring> files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  // processes-YYYYMMDD-HHMMSS.csv
  EXPECT_EQ(files[0].size(), 29u);
  EXPECT_EQ(files[0].substr(0, 10), L"processes-");
  EXPECT_EQ(files[0].substr(25), L".csv");
  EXPECT_TRUE(ReadSavedCsv(folder + files[0]).has_value());
}

// ---- dump ------------------------------------------------------------------------

// A text a spreadsheet would evaluate: the title of this process's window.
TEST_F(ProcessCommands, SaveQuotesATextThatBeginsAsAFormulaWithAnApostrophe) {
  if (!IsNtFamily()) GTEST_SKIP() << "the ToolHelp back-end's listing has no columns";
  HWND window = CreateWindowExW(0, L"STATIC", L"=1+2", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  std::wstring file = NewFolder("save-formula") + L"formula.csv";
  EXPECT_EQ(Type(L"save " + Quoted(file)), 0);
  DestroyWindow(window);
  std::string bytes = test_support::ReadWholeFileW(file);
  std::optional<std::vector<std::vector<std::string>>> records = ReadSavedCsv(file);
  ASSERT_TRUE(records.has_value());
  const std::vector<std::string>& header = records->front();
  size_t titleColumn = Column(header, "Window title");
  size_t pidColumn = Column(header, "PID");
  ASSERT_LT(titleColumn, header.size());
  ASSERT_LT(pidColumn, header.size());
  std::string ending = test_support::PidEnding(GetCurrentProcessId());
  auto row = std::find_if(records->begin() + 1, records->end(), [&](const std::vector<std::string>& record) {
    return record[0].size() > ending.size() && record[0].compare(record[0].size() - ending.size(), ending.size(), ending) == 0;
  });
  ASSERT_NE(row, records->end());
  EXPECT_EQ((*row)[titleColumn], "'=1+2");
  EXPECT_NE(bytes.find(",\"'=1+2\","), std::string::npos) << "inside its quotes";
  // Numbers stay plain.
  EXPECT_EQ((*row)[pidColumn], std::to_string(GetCurrentProcessId()));
}

// The module names of a minidump's module list (stream 4), lower-cased.
std::vector<std::wstring> DumpModules(const std::string& dump) {
  std::vector<std::wstring> names;
  auto read32 = [&dump](size_t at) -> DWORD {
    DWORD value = 0;
    if (at + 4 <= dump.size()) std::memcpy(&value, dump.data() + at, 4);
    return value;
  };
  DWORD streams = read32(8);
  DWORD directory = read32(12);
  for (DWORD index = 0; index < streams; ++index) {
    size_t entry = directory + index * 12u;
    if (read32(entry) != 4) continue;
    DWORD list = read32(entry + 8);
    DWORD count = read32(list);
    for (DWORD module = 0; module < count && module < 4096; ++module) {
      // MINIDUMP_MODULE: 108 bytes; the name's RVA after 8 + 4 + 4 + 4 bytes.
      DWORD nameAt = read32(list + 4 + module * 108u + 20);
      DWORD bytes = read32(nameAt);
      if (nameAt + 4 + bytes > dump.size()) continue;
      std::wstring name(reinterpret_cast<const wchar_t*>(dump.data() + nameAt + 4), bytes / 2);
      CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
      names.push_back(name);
    }
  }
  return names;
}

TEST_F(ProcessCommands, DumpWritesAMinidumpThatListsTheChildsModulesAndTheChildGoesOn) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  std::wstring folder = NewFolder("dump");
  EXPECT_EQ(Type(L"dump " + std::to_wstring(child.Pid()) + L" " + Quoted(folder)), 0);
  std::wstring message = OnlyMessage();
  std::vector<std::wstring> files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1u) << test_support::Utf8(message);
  // Named as the panel shows the process.
  std::wstring start = ListedNameW(L"sleeper.exe", child.Pid()) + L"-";
  EXPECT_EQ(files[0].substr(0, start.size()), start);
  EXPECT_EQ(files[0].size(), start.size() + 15 + 4);
  std::string dump = test_support::ReadWholeFileW(folder + files[0]);
  EXPECT_EQ(dump.substr(0, 4), "MDMP");
  // The size in kilobytes (of 1024, rounded) or in megabytes to a tenth, with the bytes.
  size_t kilobytes = (dump.size() + 512) / 1024;
  size_t tenths = (dump.size() * 10 + 524288) / 1048576;
  std::wstring size = dump.size() < 1048576 ? std::to_wstring(kilobytes) + L" KB"
                                            : std::to_wstring(tenths / 10) + L"." + std::to_wstring(tenths % 10) + L" MB";
  EXPECT_EQ(Flat(message), Flat(L"Wrote " + folder + files[0] + L" (" + size + L", " + std::to_wstring(dump.size()) + L" bytes)."));
  std::vector<std::wstring> modules = DumpModules(dump);
  EXPECT_TRUE(std::any_of(modules.begin(), modules.end(), [](const std::wstring& name) {
    return name.size() >= 11 && name.compare(name.size() - 11, 11, L"sleeper.exe") == 0;
  })) << modules.size();
  EXPECT_FALSE(child.HasEnded(0));

  // A process that is not there: told, and no file.
  DWORD gone = 0;
  {
    ChildProcess ended("sleeper.exe");
    gone = ended.Pid();
  }
  Requests.clear();
  EXPECT_EQ(Type(L"dump -f " + std::to_wstring(gone) + L" " + Quoted(folder)), 0);
  EXPECT_EQ(Flat(OnlyMessage()), Flat(L"\"dump -f\" failed for 1 of 1 target:\n" + std::to_wstring(gone) + L": not running."));
  EXPECT_EQ(FilesIn(folder).size(), 1u);
}

#if !defined(_WIN64)
TEST_F(ProcessCommands, DumpOfA64BitProcessFromThe32BitModuleIsToldAndLeavesNoFile) {
  if (!IsNtFamily()) GTEST_SKIP() << "the ToolHelp back-end runs in a 32-bit system";
  ChildProcess child(test_support::OtherBuildProgramPath("sleeper.exe"));
  ASSERT_TRUE(child.Started());
  std::wstring folder = NewFolder("dump-wide");
  EXPECT_EQ(Type(L"dump " + std::to_wstring(child.Pid()) + L" " + Quoted(folder)), 0);
  EXPECT_EQ(Flat(OnlyMessage()), Flat(L"\"dump\" failed for 1 of 1 target:\n" + std::to_wstring(child.Pid()) +
                                     L": a 64-bit process cannot be dumped from the 32-bit module; the 64-bit module can."));
  EXPECT_TRUE(FilesIn(folder).empty());
}
#endif

// A drive of 64 KiB that the test run mounted (see small-file-system.sh),
// empty and then full: a dump with all of the memory does not fit, and
// nothing is left of it.
TEST_F(ProcessCommands, DumpToADriveTooSmallFailsBecauseTheDiskIsFullAndLeavesNoFile) {
  std::wstring small = Widen(test_support::TestFolder()) + L"small_fs\\";
  ULARGE_INTEGER available{}, total{}, free{};
  if (!GetDiskFreeSpaceExW(small.c_str(), &available, &total, &free) || total.QuadPart > 1024 * 1024) {
    GTEST_SKIP() << "no small file system is mounted at " << test_support::Utf8(small);
  }
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  std::wstring filler = small + L"filler";
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "empty");
    if (full) {
      HANDLE file = CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      std::string page(4096, 'f');
      DWORD written = 0;
      while (WriteFile(file, page.data(), static_cast<DWORD>(page.size()), &written, nullptr) && written > 0) {
      }
      CloseHandle(file);
    }
    Requests.clear();
    EXPECT_EQ(Type(L"dump -f " + std::to_wstring(child.Pid()) + L" " + Quoted(small)), 0);
    EXPECT_EQ(Flat(OnlyMessage()), Flat(L"\"dump -f\" failed for 1 of 1 target:\n" + std::to_wstring(child.Pid()) +
                                 L": the dump could not be written whole: the disk is full."));
    EXPECT_EQ(FilesIn(small), full ? std::vector<std::wstring>{L"filler"} : std::vector<std::wstring>());
  }
  DeleteFileW(filler.c_str());
  EXPECT_FALSE(child.HasEnded(0));
}

// ---- affinity and restart ----------------------------------------------------------

TEST_F(ProcessCommands, AffinitySetsTheMaskInHexOrDecimalAndRefusesZero) {
  ChildProcess child("sleeper.exe");
  ASSERT_TRUE(child.Started());
  test_support::ListAllW();
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  ASSERT_TRUE(GetProcessAffinityMask(child.Process(), &processMask, &systemMask));
  EXPECT_EQ(Type(L"affinity 0x1 " + std::to_wstring(child.Pid())), 0);
  EXPECT_TRUE(Requests.empty());
  ASSERT_TRUE(GetProcessAffinityMask(child.Process(), &processMask, &systemMask));
  EXPECT_EQ(processMask, 1u);
  EXPECT_EQ(Type(L"AFFINITY " + std::to_wstring(systemMask) + L" " + ListedNameW(L"sleeper.exe", child.Pid())), 0);
  ASSERT_TRUE(GetProcessAffinityMask(child.Process(), &processMask, &systemMask));
  EXPECT_EQ(processMask, systemMask);
  EXPECT_TRUE(Requests.empty());

  EXPECT_EQ(Type(L"affinity 0 " + std::to_wstring(child.Pid())), 0);
  EXPECT_EQ(Flat(OnlyMessage()), L"\"affinity\" refused: a process needs at least one processor: the mask 0 is refused.");
  ASSERT_TRUE(GetProcessAffinityMask(child.Process(), &processMask, &systemMask));
  EXPECT_EQ(processMask, systemMask);
}

TEST_F(ProcessCommands, RestartEndsTheChildAndStartsItsProgramAgainWithItsCommandLineAndFolder) {
  std::wstring folder = NewFolder("restart");
  Holder holder(L"where", L"where.txt", folder);
  ASSERT_TRUE(holder.ready);
  std::string before = test_support::ReadWholeFileW(folder + L"where.txt");
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(DeleteFileW((folder + L"where.txt").c_str()));
  ResetEvent(holder.ReadyEvent());
  EXPECT_EQ(Type(L"restart " + std::to_wstring(holder.Pid())), 0);
  std::wstring message = OnlyMessage();
  if (!IsNtFamily()) {
    // No command line can be read there: the process is left running.
    EXPECT_EQ(Flat(message), Flat(L"\"restart\" failed for 1 of 1 target:\n" + std::to_wstring(holder.Pid()) +
                           L": its program, command line or current folder cannot be read; it was left running."));
    EXPECT_FALSE(holder.HasEnded(200));
    return;
  }
  EXPECT_EQ(message.substr(0, 40), L"Restarted holder.exe: the new process is") << test_support::Utf8(message);
  EXPECT_TRUE(holder.HasEnded(test_support::HangMilliseconds));
  // The new process writes its folder and command line again, in the same folder.
  ASSERT_EQ(WaitForSingleObject(holder.ReadyEvent(), 20000), WAIT_OBJECT_0);
  EXPECT_EQ(test_support::ReadWholeFileW(folder + L"where.txt"), before);
  size_t pidAt = message.find(L"PID ");
  ASSERT_NE(pidAt, std::wstring::npos);
  DWORD newPid = static_cast<DWORD>(std::wcstoul(message.c_str() + pidAt + 4, nullptr, 10));
  ASSERT_NE(newPid, 0u);
  EXPECT_NE(newPid, holder.Pid());
  HANDLE restarted = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, newPid);
  ASSERT_NE(restarted, nullptr);
  TerminateProcess(restarted, 0);
  WaitForSingleObject(restarted, 5000);
  CloseHandle(restarted);
}

// The program's executable was renamed while it runs, as an update may do:
// no new process can be made, so the old one is not ended.
TEST_F(ProcessCommands, RestartOfAProgramWhoseExecutableWasRenamedLeavesItRunning) {
  if (!IsNtFamily()) GTEST_SKIP() << "no command line can be read there";
  std::string folder = test_support::NewTemporaryFolder("restart-renamed");
  std::string program = folder + "renamed.exe";
  ASSERT_TRUE(test_support::PutProgramAt("sleeper.exe", program));
  ChildProcess child(program);
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(MoveFileA(program.c_str(), (folder + "renamed-old.exe").c_str()));
  EXPECT_EQ(Type(L"restart " + std::to_wstring(child.Pid())), 0);
  // Where the lines wrap depends on the PID's digits: compared as one line.
  std::wstring message = Flat(OnlyMessage());
  std::wstring start = Flat(L"\"restart\" failed for 1 of 1 target:\n" + std::to_wstring(child.Pid()) +
                            L": its program could not be started again (");
  EXPECT_EQ(message.substr(0, start.size()), start) << test_support::Utf8(message);
  std::wstring end = L"); it was left running.";
  EXPECT_TRUE(message.size() > end.size() && message.compare(message.size() - end.size(), end.size(), end) == 0)
      << test_support::Utf8(message);
  EXPECT_FALSE(child.HasEnded(500)) << "the old process was ended";
}

TEST_F(ProcessCommands, RestartAndHoldsRefuseTheHostsOwnProcess) {
  std::wstring own = std::to_wstring(GetCurrentProcessId());
  EXPECT_EQ(Type(L"restart " + own), 0);
  EXPECT_EQ(Flat(OnlyMessage()), Flat(L"\"restart\" failed for 1 of 1 target:\n" + own +
                               L": refused: it is the process that hosts the task manager."));
  if (!IsNtFamily()) return;
  // This process holds the file: named, not offered for ending.
  std::wstring file = NewFolder("holds-own") + L"own.txt";
  ASSERT_TRUE(WriteText(file, "x"));
  HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Requests.clear();
  Answer = TRUE;
  EXPECT_EQ(Type(L"holds " + Quoted(file)), 0);
  std::wstring message = OnlyMessage();
  EXPECT_TRUE(Contains(message, L"\n\nNot ended, as it is the file manager:")) << test_support::Utf8(message);
  CloseHandle(held);
}

// ---- help ------------------------------------------------------------------------

TEST_F(ProcessCommands, HelpNamesEveryCommand) {
  EXPECT_EQ(Type(L"help"), 0);
  std::wstring help = OnlyMessage();
  for (const wchar_t* command : {L"kill TARGET", L"kill -t TARGET", L"suspend TARGET", L"resume TARGET",
                                 L"priority CLASS TARGET", L"affinity MASK TARGET", L"restart TARGET",
                                 L"holds PATH", L"find TEXT", L"release PATH", L"save [FILE]", L"dump [-f] TARGET [FOLDER]", L"locate TARGET",
                                 L"service start NAME", L"service stop NAME", L"service restart NAME",
                                 L"help or ?"}) {
    EXPECT_TRUE(Contains(help, command)) << test_support::Utf8(command);
  }
}

// ---- files dropped on the directory ---------------------------------------------

constexpr int StatusStart = 0;
constexpr int StatusEnd = 1;
constexpr int PutMulti = 5;
constexpr int CopyOverwrite = 1;
constexpr int CopyMove = 4;
constexpr int PutNotSupported = 6;

void TellStatus(int startOrEnd) {
  WCHAR directory[] = L"\\";
  PluginW().FsStatusInfoW(directory, startOrEnd, PutMulti);
}

int Put(const std::wstring& local, const std::wstring& remote, int flags = 0) {
  std::wstring localName = local;
  std::wstring remoteName = remote;
  return PluginW().FsPutFileW(localName.data(), remoteName.data(), flags);
}

// What a drop may not change: the bytes, the size and the times of a local file.
struct FileState {
  std::string bytes;
  WIN32_FILE_ATTRIBUTE_DATA data{};
};
FileState StateOf(const std::wstring& path) {
  FileState state;
  state.bytes = test_support::ReadWholeFileW(path);
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &state.data);
  return state;
}
void ExpectUnchanged(const FileState& before, const std::wstring& path) {
  FileState after = StateOf(path);
  EXPECT_EQ(after.bytes, before.bytes);
  EXPECT_EQ(after.data.nFileSizeLow, before.data.nFileSizeLow);
  EXPECT_EQ(CompareFileTime(&after.data.ftCreationTime, &before.data.ftCreationTime), 0);
  EXPECT_EQ(CompareFileTime(&after.data.ftLastWriteTime, &before.data.ftLastWriteTime), 0);
}

TEST_F(ProcessCommands, FilesDroppedInOneOperationGetOneQuestionNamingTheHolderAndStayAsTheyWere) {
  std::wstring folder = NewFolder("drop");
  std::wstring held = folder + L"held \u00e9.txt";
  std::wstring free = folder + L"free.txt";
  ASSERT_TRUE(WriteText(held, "held bytes") && WriteText(free, "free"));
  Holder holder(L"file", held);
  ASSERT_TRUE(holder.ready);
  FileState before = StateOf(held);
  for (BOOL answer : {FALSE, TRUE}) {
    SCOPED_TRACE(answer ? "Yes" : "No");
    Requests.clear();
    Answer = answer;
    TellStatus(StatusStart);
    EXPECT_EQ(Put(held, L"\\held \u00e9.txt"), 0);
    EXPECT_EQ(Put(free, L"\\free.txt"), 0);
    // Asked once the host says the operation ended: one answer for all its files.
    EXPECT_TRUE(Requests.empty());
    TellStatus(StatusEnd);
    ASSERT_EQ(Requests.size(), 1u);
    ExpectUnchanged(before, held);
    if (!IsNtFamily()) {
      EXPECT_EQ(Requests[0].text.substr(0, 17), L"No process holds ") << test_support::Utf8(Requests[0].text);
      return;
    }
    EXPECT_EQ(Requests[0].type, QuestionYesNo);
    EXPECT_TRUE(Contains(Requests[0].text, ListedNameW(L"holder.exe", holder.Pid())))
        << test_support::Utf8(Requests[0].text);
    EXPECT_EQ(holder.HasEnded(answer ? 5000 : 200), answer != FALSE);
  }
  // A put that no start and end enclose asks for its own file.
  Requests.clear();
  EXPECT_EQ(Put(free, L"\\free.txt"), 0);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].text.substr(0, 17), L"No process holds ");
}

TEST_F(ProcessCommands, ADroppedFolderAsksWhoHoldsAnythingInsideItAndMakingAFolderIsRefusedOtherwise) {
  if (!IsNtFamily()) GTEST_SKIP() << "no handles to look at outside the NT family";
  std::wstring folder = NewFolder("drop-folder");
  std::wstring dropped = folder + L"dropped";
  std::wstring inner = dropped + L"\\sub\\inner.txt";
  ASSERT_TRUE(CreateDirectoryW(dropped.c_str(), nullptr) && CreateDirectoryW((dropped + L"\\sub").c_str(), nullptr));
  ASSERT_TRUE(WriteText(inner, "inner"));
  Holder holder(L"file", inner);
  ASSERT_TRUE(holder.ready);
  // F7 in the directory: there are no folders to make, and the user is told.
  WCHAR made[] = L"\\new folder";
  EXPECT_FALSE(PluginW().FsMkDirW(made));
  EXPECT_EQ(OnlyMessage().substr(0, 27), L"No folder can be made here:");
  Requests.clear();
  // A folder dropped: the host makes it, then puts each file inside.
  TellStatus(StatusStart);
  WCHAR top[] = L"\\dropped";
  WCHAR sub[] = L"\\dropped\\sub";
  EXPECT_TRUE(PluginW().FsMkDirW(top));
  EXPECT_TRUE(PluginW().FsMkDirW(sub));
  EXPECT_EQ(Put(inner, L"\\dropped\\sub\\inner.txt"), 0);
  TellStatus(StatusEnd);
  ASSERT_EQ(Requests.size(), 1u);
  const std::wstring& question = Requests[0].text;
  EXPECT_EQ(question.substr(0, 16 + dropped.size() + 1), L"1 process holds " + dropped + L":")
      << test_support::Utf8(question);
  EXPECT_TRUE(Contains(question, ListedNameW(L"holder.exe", holder.Pid()))) << test_support::Utf8(question);
  EXPECT_FALSE(holder.HasEnded(200));
  // An empty folder alone: the host names only "\\empty", so its place is not known, and the message says so.
  Requests.clear();
  TellStatus(StatusStart);
  WCHAR empty[] = L"\\empty";
  EXPECT_TRUE(PluginW().FsMkDirW(empty));
  TellStatus(StatusEnd);
  EXPECT_EQ(OnlyMessage().substr(0, 49), L"The file manager handed over no file inside empty");
}

// A drop's "Yes" ends the holder as kill ends it, and the host's log names it.
std::vector<std::wstring> LogLines;
void WINAPI RecordLog(int /*pluginNumber*/, int type, WCHAR* text) {
  LogLines.push_back(std::to_wstring(type) + L" " + (text != nullptr ? text : L""));
}

TEST_F(ProcessCommands, ADropAnsweredYesEndsTheHolderAndWritesItsLogLine) {
  if (!IsNtFamily()) GTEST_SKIP() << "no handles to look at outside the NT family";
  std::wstring folder = NewFolder("drop-log");
  std::wstring held = folder + L"held.txt";
  ASSERT_TRUE(WriteText(held, "held"));
  Holder holder(L"file", held);
  ASSERT_TRUE(holder.ready);
  LogLines.clear();
  PluginW().FsInitW(4, nullptr, reinterpret_cast<void*>(&RecordLog), reinterpret_cast<void*>(&RecordRequest));
  Answer = TRUE;
  TellStatus(StatusStart);
  EXPECT_EQ(Put(held, L"\\held.txt"), 0);
  TellStatus(StatusEnd);
  EXPECT_TRUE(holder.HasEnded(test_support::HangMilliseconds));
  EXPECT_EQ(LogLines, std::vector<std::wstring>{L"3 Ended " + ListedNameW(L"holder.exe", holder.Pid())});
  PluginW().FsInitW(4, nullptr, nullptr, reinterpret_cast<void*>(&RecordRequest));
}

TEST_F(ProcessCommands, DropsThatWouldMoveOrWriteIntoAProcessAreRefusedDoingNothingAndAMissingFileIsNamed) {
  std::wstring folder = NewFolder("drop-refused");
  std::wstring held = folder + L"held.txt";
  ASSERT_TRUE(WriteText(held, "held bytes"));
  Holder holder(L"file", held);
  ASSERT_TRUE(holder.ready);
  FileState before = StateOf(held);
  struct Refusal {
    const char* what;
    std::wstring local;
    std::wstring remote;
    int flags;
  };
  const Refusal refusals[] = {
      {"the move flag", held, L"\\held.txt", CopyMove},
      {"a process's name, overwritten", held, L"\\" + ListedNameW(L"holder.exe", holder.Pid()), CopyOverwrite},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    Requests.clear();
    Answer = TRUE;
    TellStatus(StatusStart);
    EXPECT_EQ(Put(refusal.local, refusal.remote, refusal.flags), PutNotSupported);
    TellStatus(StatusEnd);
    EXPECT_TRUE(Requests.empty());
    EXPECT_FALSE(holder.HasEnded(0));
    ExpectUnchanged(before, held);
  }
  // A local file that is not there is not looked at by its put: the end names it.
  Requests.clear();
  TellStatus(StatusStart);
  EXPECT_EQ(Put(folder + L"missing.txt", L"\\missing.txt"), 0);
  TellStatus(StatusEnd);
  EXPECT_EQ(Flat(OnlyMessage()), Flat(L"\"holds\" found nothing to look for:\n" + folder + L"missing.txt: no such file or folder."));
  EXPECT_FALSE(holder.HasEnded(0));
  Requests.clear();
  // The ANSI export refuses the same way.
  using PutFileProc = int(WINAPI*)(char*, char*, int);
  PutFileProc putFile = nullptr;
  test_support::Resolve(Plugin().module, "FsPutFile", putFile);
  ASSERT_NE(putFile, nullptr);
  std::string local = test_support::Utf8(held);
  char remote[] = "\\held.txt";
  EXPECT_EQ(putFile(local.data(), remote, CopyMove), PutNotSupported);
  EXPECT_TRUE(Requests.empty());
  EXPECT_FALSE(holder.HasEnded(0));
}

// ---- locate ----------------------------------------------------------------------

// The host's name buffer, with a guard after its MAX_PATH characters.
struct NameBuffer {
  WCHAR name[MAX_PATH];
  WCHAR guard[8];
};

TEST_F(ProcessCommands, LocateWritesTheProgramsFolderForThePanelWithinTheBuffer) {
  ChildProcess child("sleeper.exe", "60000");
  ASSERT_TRUE(child.Started());
  test_support::ListAllW();
  std::wstring program = Widen(test_support::TestProgramPath("sleeper.exe"));
  std::wstring expected = program.substr(0, program.find_last_of(L'\\') + 1);
  for (const std::wstring& target : {std::to_wstring(child.Pid()), ListedNameW(L"sleeper.exe", child.Pid())}) {
    SCOPED_TRACE(test_support::Utf8(target));
    Requests.clear();
    NameBuffer buffer;
    std::fill(std::begin(buffer.name), std::end(buffer.name), L'x');
    buffer.name[MAX_PATH - 1] = L'\0';
    std::fill(std::begin(buffer.guard), std::end(buffer.guard), L'G');
    std::wstring verb = L"quote locate " + target;
    int answer = PluginW().FsExecuteFileW(nullptr, buffer.name, verb.data());
    EXPECT_EQ(std::wstring(buffer.guard, 8), std::wstring(8, L'G'));
    if (!IsNtFamily()) {
      // ToolHelp lists a bare program name here: no folder to go to, and no other one.
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(Flat(OnlyMessage()), Flat(L"\"locate\" failed for 1 of 1 target:\n" + target +
                                   L": the path of its program cannot be read."));
      continue;
    }
    EXPECT_EQ(answer, -2);
    EXPECT_TRUE(Requests.empty());
    // The same folder, in the system's long form.
    std::wstring written = buffer.name;
    WCHAR longForm[MAX_PATH];
    DWORD length = GetLongPathNameW(expected.c_str(), longForm, MAX_PATH);
    EXPECT_EQ(written, length != 0 && length < MAX_PATH ? std::wstring(longForm, length) : expected);
    EXPECT_EQ(std::wstring(buffer.guard, 8), std::wstring(8, L'G'));
  }
  // No such process: the message says why, and the answer is 0.
  Requests.clear();
  NameBuffer buffer{};
  std::fill(std::begin(buffer.guard), std::end(buffer.guard), L'G');
  WCHAR verb[] = L"quote locate 0x7FFFFFF0";
  EXPECT_EQ(PluginW().FsExecuteFileW(nullptr, buffer.name, verb), 0);
  EXPECT_EQ(Flat(OnlyMessage()), Flat(L"\"locate\" failed for 1 of 1 target:\n0x7FFFFFF0: not running."));
  EXPECT_EQ(std::wstring(buffer.guard, 8), std::wstring(8, L'G'));
}

TEST_F(ProcessCommands, LocateOfAFolderTheAnsiBufferCannotHoldSaysSoAndWritesNothing) {
  // A folder whose name the ANSI code page lacks, with the sleeper in it.
  std::wstring folder = NewFolder("locate-wide") + L"\u4e2d\u6587\\";
  BOOL lossy = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, folder.c_str(), -1, nullptr, 0, nullptr, &lossy);
  if (!lossy) GTEST_SKIP() << "the ANSI code page holds every character";
  if (!IsNtFamily()) GTEST_SKIP() << "ToolHelp lists no program paths here";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  std::wstring program = folder + L"sleeper.exe";
  ASSERT_TRUE(CopyFileW(Widen(test_support::TestProgramPath("sleeper.exe")).c_str(), program.c_str(), FALSE));
  ChildProcess child(program, L"60000");
  ASSERT_TRUE(child.Started());
  struct {
    char name[MAX_PATH];
    char guard[8];
  } buffer{};
  std::fill(std::begin(buffer.guard), std::end(buffer.guard), 'G');
  std::string verb = "quote locate " + std::to_string(child.Pid());
  EXPECT_EQ(Plugin().FsExecuteFile(nullptr, buffer.name, verb.data()), 0);
  std::wstring message = OnlyMessage();
  std::wstring reason = L"\"locate\" failed for 1 of 1 target:\n" + std::to_wstring(child.Pid()) +
                       L": the folder's name has characters the file manager's code page cannot show: ";
  EXPECT_EQ(message.rfind(reason, 0), 0u) << test_support::Utf8(message);
  EXPECT_TRUE(Contains(message, L"\u4e2d\u6587\\")) << test_support::Utf8(message);
  EXPECT_EQ(buffer.name[0], '\0');
  EXPECT_EQ(std::string(buffer.guard, 8), std::string(8, 'G'));
}

}  // namespace
