// What processes have open, through the exports on real holder children: the
// open files at the end of a process's report, "find" by a part of a path,
// and "release", which closes the handles to a file while their program runs on.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/holder_child.h"
#include "support/recorded_requests.h"
#include "support/unicode_plugin.h"

using test_support::Answer;
using test_support::Holder;
using test_support::ListedNameW;
using test_support::Plugin;
using test_support::PluginW;
using test_support::RecordRequest;
using test_support::Requests;
using test_support::Utf8;
using test_support::Widen;

namespace {

// The tests tell requests apart by these two numbers: an answer that is only shown arrives as 8,
// and the question that release asks before it closes a handle arrives as 9.
constexpr int MessageOk = 8;
constexpr int QuestionYesNo = 9;

// Holds one entry for each call of the log callback, in order, and is emptied in SetUp, so a test
// can also prove that a command logged nothing.
std::vector<std::wstring> LogLines;

// A null text is kept as an empty entry, since a string cannot be built from a null pointer and
// the call should still be counted.
void WINAPI RecordLog(int /*pluginNumber*/, int /*type*/, WCHAR* text) { LogLines.push_back(text != nullptr ? text : L""); }

// Runs a command line by passing it behind the verb "quote" on the root folder, so Type(L"find
// abc") sends "quote find abc". Both texts sit in local writable buffers because the export takes
// non-const pointers.
int Type(const std::wstring& line) {
  std::wstring verb = L"quote " + line;
  WCHAR directory[] = L"\\";
  return PluginW().FsExecuteFileW(nullptr, directory, verb.data());
}

// The paths hold spaces, as "in use.txt" does, so they are typed within quotes.
std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Works on its own copy. CharLowerBuffW changes the characters in place and takes a length, so the
// size stays the same and no terminator is needed.
std::wstring Lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// Compared without regard to case: the system names a file in its own case.
bool Contains(const std::wstring& text, const std::wstring& part) {
  return Lower(text).find(Lower(part)) != std::wstring::npos;
}

// The result ends in a backslash: callers append a file name directly, and the report test cuts
// the last character to get the folder itself.
std::wstring NewFolder(const char* prefix) { return Widen(test_support::NewTemporaryFolder(prefix)); }


// GetVersion sets its highest bit on the Windows 9x family and leaves it clear on NT.
bool IsNtFamily() { return (GetVersion() & 0x80000000u) == 0; }

// The lines of the open files section of a process's report, copied out as the host copies it.
std::vector<std::wstring> OpenFilesLines(const std::wstring& fileName) {
  std::wstring remote = L"\\" + fileName;
  std::wstring local = Widen(test_support::TemporaryFile());
  // This cannot be an ASSERT: a fatal assertion returns without a value, which compiles only in a
  // function returning void.
  EXPECT_EQ(PluginW().FsGetFileW(remote.data(), local.data(), 1, nullptr), 0);
  std::string section = test_support::OpenFilesOfReport(test_support::ReadWholeFileW(local));
  DeleteFileW(local.c_str());
  // One UTF-8 byte never yields more than one UTF-16 unit, so the byte count is room enough, and
  // the second resize cuts the text to what was written. An empty section makes the conversion
  // return 0, which leaves the text empty.
  std::wstring wide(section.size(), L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, section.data(), static_cast<int>(section.size()),
                                                      wide.data(), static_cast<int>(wide.size()))));
  std::vector<std::wstring> lines;
  // Splits at each line break without adding an empty line at the end: "a\r\nb\r\n" gives "a" and
  // "b", because the position then equals the size. A last line without a break runs to the end of
  // the text.
  for (size_t at = 0; at < wide.size();) {
    size_t end = wide.find(L"\r\n", at);
    if (end == std::wstring::npos) end = wide.size();
    lines.push_back(wide.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

class HandleCommands : public ::testing::Test {
 protected:
  // A fatal failure in here keeps the test body from running, so the bodies use the exports
  // without checking them again.
  void SetUp() override {
    ASSERT_NE(Plugin().module, nullptr) << test_support::ModulePath();
    ASSERT_NE(PluginW().FsExecuteFileW, nullptr);
    // The records and the answer are globals shared by the tests of this program, so each test
    // starts from empty lists. The answer starts as No, so that nothing is released unless a test
    // asks for it.
    Requests.clear();
    LogLines.clear();
    Answer = FALSE;
    PluginW().FsInitW(4, nullptr, reinterpret_cast<void*>(&RecordLog), reinterpret_cast<void*>(&RecordRequest));
  }
};

}  // namespace

// The child opens its files in an order that is not sorted and one of them twice, so both the
// sorting and the merging of equal paths must come from the report.
TEST_F(HandleCommands, TheReportEndsWithTheFilesAndFoldersTheChildHasOpenEachOnceAndSorted) {
  std::wstring folder = NewFolder("open-files");
  std::wstring inner = folder + L"inner \u00e9";
  ASSERT_TRUE(CreateDirectoryW(inner.c_str(), nullptr));
  std::wstring second = folder + L"b second.txt";
  std::wstring first = folder + L"a first \u4e2d.txt";
  ASSERT_TRUE(test_support::WriteSmallFile(first) && test_support::WriteSmallFile(second));
  // The second file twice: two handles, one line. The child's current folder is the folder.
  Holder holder(L"files", {second, inner, first, second}, folder);
  ASSERT_TRUE(holder.ready);
  std::vector<std::wstring> lines = OpenFilesLines(ListedNameW(L"holder.exe", holder.Pid()));
  std::wstring all;
  // Joined only for the trace, so that a failed check prints the whole section.
  for (const std::wstring& line : lines) all += line + L"\n";
  SCOPED_TRACE(Utf8(all));
  ASSERT_FALSE(lines.empty());
  if (!IsNtFamily()) {
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"Open files: this system does not tell which files a process has open.");
    return;
  }
  // The header counts the paths that follow it, then one line counts the rest.
  ASSERT_GE(lines.size(), 2u);
  // The size check above keeps this range valid: with a single line its start would lie behind its
  // end.
  std::vector<std::wstring> paths(lines.begin() + 1, lines.end() - 1);
  EXPECT_EQ(lines[0], L"Open files (" + std::to_wstring(paths.size()) + L")");
  // Searching backwards from position 0 can match only at the start, so this tests how the line
  // begins. The number after the colon is left open.
  EXPECT_EQ(lines.back().rfind(L"Other file handles (pipes, devices, consoles): ", 0), 0u) << Utf8(lines.back());
  // Ours, in the order of their names; the folder without its last backslash.
  std::vector<std::wstring> ours;
  std::wstring folderItself = folder.substr(0, folder.size() - 1);
  // The child may have files open that the test did not give it, so only paths that begin with the
  // test's folder are compared. Leaving off the last backslash lets the folder itself match too.
  for (const std::wstring& path : paths) {
    if (Lower(path).rfind(Lower(folderItself), 0) == 0) ours.push_back(Lower(path));
  }
  std::vector<std::wstring> expected = {Lower(folderItself), Lower(first), Lower(second), Lower(inner)};
  EXPECT_EQ(ours, expected);
}

TEST_F(HandleCommands, FindNamesTheProcessesThatHaveOpenOrLoadedAPathContainingTheText) {
  if (!IsNtFamily()) GTEST_SKIP() << "no handles to look at outside the NT family";
  std::wstring folder = NewFolder("find");
  // The process number makes the names unlike those of other runs, which the exact count of one
  // process below depends on.
  std::wstring tag = std::to_wstring(GetCurrentProcessId());
  std::wstring file = folder + L"notes-" + tag + L"-kept.txt";
  std::wstring library = folder + L"plugin-" + tag + L"-part.dll";
  ASSERT_TRUE(test_support::WriteSmallFile(file));
  ASSERT_TRUE(CopyFileW(Widen(test_support::TestProgramPath("plain_library.dll")).c_str(), library.c_str(), FALSE));
  struct FindCase {
    const wchar_t* what;
    std::wstring held;
    std::wstring typed;  // a part of the name, in another case
    const wchar_t* says;
  };
  // The text for the file differs from its name in case and stops in the middle of "kept", so a
  // match needs neither the same case nor the whole name.
  const FindCase cases[] = {
      {L"file", file, L"NOTES-" + tag + L"-KEP", L"    open "},
      {L"library", library, L"Plugin-" + tag + L"-Part.DLL", L"    loaded "},
  };
  for (const FindCase& each : cases) {
    SCOPED_TRACE(Utf8(each.typed));
    Holder holder(each.what, each.held);
    ASSERT_TRUE(holder.ready);
    Requests.clear();
    EXPECT_EQ(Type(L"find " + each.typed), 0);
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].type, MessageOk);
    const std::wstring& message = Requests[0].text;
    EXPECT_TRUE(Contains(message, L"1 process uses a path that contains \"" + each.typed + L"\":")) << Utf8(message);
    // The leading line breaks tie the path to its process: it must stand on the line directly
    // below the process's name.
    EXPECT_TRUE(Contains(message, L"\n" + ListedNameW(L"holder.exe", holder.Pid()) + L"\n" + each.says + each.held))
        << Utf8(message);
    EXPECT_FALSE(holder.HasEnded(0));
  }
  Requests.clear();
  EXPECT_EQ(Type(L"find nobody-uses-" + tag), 0);
  ASSERT_EQ(Requests.size(), 1u);
  // (The 32-bit module may add that it could not read the 64-bit processes' modules.)
  EXPECT_EQ(Requests[0].text.rfind(L"No process uses a path that contains \"nobody-uses-" + tag + L"\".", 0), 0u)
      << Utf8(Requests[0].text);
}

// Deleting the file serves as the probe: it fails while the child's handle is open and succeeds
// once that handle is closed.
TEST_F(HandleCommands, ReleaseAnsweredNoClosesNothingAndYesLetsTheFileGoWhileTheChildRunsOn) {
  if (!IsNtFamily()) GTEST_SKIP() << "no handles to close outside the NT family";
  std::wstring file = NewFolder("release") + L"in use.txt";
  ASSERT_TRUE(test_support::WriteSmallFile(file));
  Holder holder(L"file", file);
  ASSERT_TRUE(holder.ready);
  std::wstring name = ListedNameW(L"holder.exe", holder.Pid());
  // The child shares no delete: while it holds the file, the file stays.
  EXPECT_FALSE(DeleteFileW(file.c_str()));
  // holds, asked first, offers release as the way to keep the child running.
  EXPECT_EQ(Type(L"holds " + Quoted(file)), 0);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_TRUE(Contains(test_support::Flat(Requests[0].text), L"type \"release\" and the path instead"))
      << Utf8(Requests[0].text);
  Requests.clear();

  // SetUp left the answer at No, so this run must stop after its question.
  EXPECT_EQ(Type(L"release " + Quoted(file)), 0);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].type, QuestionYesNo);
  const std::wstring question = Requests[0].text;
  EXPECT_TRUE(Contains(question, L"\n" + name + L" would lose 1 handle\n")) << Utf8(question);
  EXPECT_TRUE(Contains(question, L"A program may fail when a file it uses is closed under it")) << Utf8(question);
  EXPECT_FALSE(DeleteFileW(file.c_str())) << "No closed a handle";
  EXPECT_TRUE(LogLines.empty());

  Requests.clear();
  Answer = TRUE;
  EXPECT_EQ(Type(L"release " + Quoted(file)), 0);
  // With Yes the same command makes two requests: first the question, then the report of what was
  // closed.
  ASSERT_EQ(Requests.size(), 2u);
  EXPECT_EQ(Requests[0].type, QuestionYesNo);
  EXPECT_EQ(Requests[1].type, MessageOk);
  EXPECT_TRUE(Contains(Requests[1].text, L"Released " + file + L" in:\n" + name + L": 1 handle closed"))
      << Utf8(Requests[1].text);
  ASSERT_EQ(LogLines.size(), 1u);
  EXPECT_TRUE(Contains(LogLines[0], L"Released " + file + L" in " + name)) << Utf8(LogLines[0]);
  // The child is still running, so the deletion can succeed only because its handle was closed,
  // not because the process ended.
  EXPECT_TRUE(DeleteFileW(file.c_str())) << GetLastError();
  EXPECT_FALSE(holder.HasEnded(200));
}

TEST_F(HandleCommands, ReleaseLeavesTheHostsOwnHandleAndALoadedModuleAndSaysWhy) {
  if (!IsNtFamily()) GTEST_SKIP() << "no handles to close outside the NT family";
  std::wstring folder = NewFolder("release-refused");
  std::wstring own = folder + L"own.txt";
  ASSERT_TRUE(test_support::WriteSmallFile(own));
  // This process is the one that hosts the module.
  HANDLE ours = CreateFileW(own.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(ours, INVALID_HANDLE_VALUE);
  std::wstring library = folder + L"loaded.dll";
  ASSERT_TRUE(CopyFileW(Widen(test_support::TestProgramPath("plain_library.dll")).c_str(), library.c_str(), FALSE));
  Holder loader(L"library", library);
  ASSERT_TRUE(loader.ready);
  // Yes is set although no question is expected: if one came after all, it would be agreed to, and
  // the request count and the checks after the loop would show it.
  Answer = TRUE;
  struct RefusedCase {
    std::wstring path;
    std::wstring name;
    const wchar_t* why;
  };
  const RefusedCase cases[] = {
      {own, ListedNameW(L"handle_commands_test.exe", GetCurrentProcessId()), L"it hosts the task manager"},
      {library, ListedNameW(L"holder.exe", loader.Pid()), L"a loaded module cannot be let go (\"holds\" can end its process)"},
  };
  for (const RefusedCase& each : cases) {
    SCOPED_TRACE(Utf8(each.path));
    Requests.clear();
    EXPECT_EQ(Type(L"release " + Quoted(each.path)), 0);
    // No question: nothing could be released.
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].type, MessageOk);
    EXPECT_TRUE(Contains(Requests[0].text, L"Nothing of " + each.path + L" can be released:\n")) << Utf8(Requests[0].text);
    EXPECT_TRUE(Contains(Requests[0].text, L"\n" + each.name)) << Utf8(Requests[0].text);
    EXPECT_TRUE(Contains(Requests[0].text, each.why)) << Utf8(Requests[0].text);
  }
  EXPECT_TRUE(LogLines.empty());
  // Reading a byte proves that the handle still works, which the text of the message alone could
  // not show.
  char byte = 0;
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(ours, &byte, 1, &read, nullptr) && read == 1) << "the host's own handle is open";
  CloseHandle(ours);
  EXPECT_FALSE(loader.HasEnded(0));
}
