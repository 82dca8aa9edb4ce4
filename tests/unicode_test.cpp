// The module's Unicode interface, driven through its W exports as a host
// that knows them drives them: a program whose image name, version strings and
// window title hold Cyrillic, CJK and a character beyond the BMP is listed,
// copied, given its icon, inspected and ended with every name exact.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "support/dialog_closer.h"
#include "support/inspector_driver.h"
#include "support/loaded_modules.h"
#include "support/plugin_under_test.h"
#include "support/unicode_plugin.h"

using test_support::Flat;
using test_support::PluginW;
using test_support::PidEndingW;
using test_support::Utf8;
using test_support::WideChildProcess;

namespace {

// "Процесс-日本.exe"
const std::wstring ImageName = L"\u041F\u0440\u043E\u0446\u0435\u0441\u0441-\u65E5\u672C.exe";
// "Окно 日本語 😀", the program's window title
const std::wstring WindowTitle = L"\u041E\u043A\u043D\u043E \u65E5\u672C\u8A9E \U0001F600";
// "Программа-日本 😀" and "© 2026 Равлет テスト", its version strings
const std::wstring Description = L"\u041F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u0430-\u65E5\u672C \U0001F600";
const std::wstring Copyright = L"\u00A9 2026 \u0420\u0430\u0432\u043B\u0435\u0442 \u30C6\u30B9\u30C8";
// "Отчёт-報告", the local folder of the copies
const std::wstring ReportFolderName = L"\u041E\u0442\u0447\u0451\u0442-\u5831\u544A";

// The longest path in UTF-16 units, without the terminating null. The tests below build names of
// exactly 1023 units, which are taken, and of 1024, which are refused.
constexpr size_t PathLimit = 1023;

std::wstring TestFolderW() { return test_support::Widen(test_support::TestFolder()); }

// A folder of this test run under the temporary folder, with a trailing backslash.
std::wstring WorkFolder() {
  // The static is filled on the first call, so the tick count is read once. Callers can ask for
  // the path and its size in separate calls and still mean the same folder.
  static std::wstring folder = [] {
    WCHAR temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    // Wine gives the same PIDs run after run: the tick count keeps a
    // folder that an interrupted run left from holding this run's targets.
    std::wstring path = std::wstring(temporary) + L"ravlet-unicode-" +
                        std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(GetTickCount()) + L"\\";
    CreateDirectoryW(path.c_str(), nullptr);
    // CreateDirectoryW makes just the last folder of a path, so the work folder has to come before
    // the report folder inside it.
    CreateDirectoryW((path + ReportFolderName).c_str(), nullptr);
    return path;
  }();
  return folder;
}

// The test program copied under the Unicode name, once per run.
std::wstring ProgramPath() {
  // WorkFolder runs first and creates the folder, which CopyFileW would not do. The copy is made
  // once because Windows does not let the file of a running program be overwritten, and a child
  // may still run from it.
  static std::wstring path = [] {
    std::wstring target = WorkFolder() + ImageName;
    CopyFileW((TestFolderW() + L"programs\\unicode_window.exe").c_str(), target.c_str(), FALSE);
    return target;
  }();
  return path;
}

// The name of a process as the exports take it. For ImageName that is a backslash, 14 units of
// image name and 9 of PID ending, 24 in all.
std::wstring RemoteName(const std::wstring& image, DWORD pid) { return L"\\" + image + PidEndingW(pid); }

// The first call measures and the second fills the string; the length is passed explicitly, so no
// null is counted or written. A character that the code page lacks becomes a substitute, so the
// result may not convert back. Empty text gives an empty string.
std::string Ansi(const std::wstring& text) {
  int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string result(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr,
                      nullptr);
  return result;
}

// The image path as the system names it for the process.
std::wstring SystemImagePath(DWORD pid) {
  using Query = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
  // Looked up at run time, so the test program still loads where kernel32 lacks the function. The
  // pointer is then null and the result an empty string.
  auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryFullProcessImageNameW")));
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
  WCHAR path[2048];
  DWORD length = 2048;
  // The checks run from left to right, so the query is made just with an opened process and a
  // found function. length goes in as the room in path and comes out as the characters written
  // without the null.
  bool found = process != nullptr && query != nullptr && query(process, 0, path, &length);
  if (process != nullptr) CloseHandle(process);
  return found ? std::wstring(path, length) : std::wstring();
}

// ---- The host's progress callbacks --------------------------------------------

struct WideProgressCall {
  int pluginNumber;
  // The raw pointers are kept to be compared by address with the buffers that the test passed in;
  // the text is not copied.
  WCHAR* source;
  WCHAR* target;
  int percent;
};
// The names that reach this callback are converted ones in buffers the test does not own, so their
// text is copied during the call. The pointers are kept just to compare the addresses of two
// calls.
struct AnsiProgressCall {
  int pluginNumber;
  char* source;
  char* target;
  std::string sourceText;
  std::string targetText;
  int percent;
};
// Both lists are global because a progress callback is a plain function pointer with no argument
// for a context. SetUp clears them, and a test that counts the calls of several copies clears them
// again in between.
std::vector<WideProgressCall> WideCalls;
std::vector<AnsiProgressCall> AnsiCalls;

int WINAPI RecordWide(int pluginNumber, WCHAR* source, WCHAR* target, int percent) {
  WideCalls.push_back({pluginNumber, source, target, percent});
  return 0;
}
// "Abort" at every call after the first (0 per cent).
int WINAPI AbortWideAfterStart(int pluginNumber, WCHAR* source, WCHAR* target, int percent) {
  WideCalls.push_back({pluginNumber, source, target, percent});
  // This call is already in the list, so the size is 1 on the first call and 2 on the second,
  // which answers 1. WideCalls must therefore be empty when the copy starts, or even the first
  // call would abort.
  return WideCalls.size() > 1 ? 1 : 0;
}
int WINAPI RecordAnsi(int pluginNumber, char* source, char* target, int percent) {
  AnsiCalls.push_back({pluginNumber, source, target, source ? source : "", target ? target : "", percent});
  return 0;
}

// Each test gets a running child of its own under the Unicode name, with the module set to report
// to RecordWide. Remote() names that child as the exports expect it. A test that needs other
// callbacks calls the init functions again.
class UnicodeInterface : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(test_support::Plugin().module, nullptr) << test_support::ModulePath();
    ASSERT_NE(PluginW().FsFindFirstW, nullptr);
    WideCalls.clear();
    AnsiCalls.clear();
    // Null callbacks take the place of those an earlier test may have set. This init comes first
    // because the module reports the latest plugin number from either one, and the tests expect
    // the 5 given to FsInitW.
    test_support::Plugin().FsInit(3, nullptr, nullptr, nullptr);
    PluginW().FsInitW(5, reinterpret_cast<void*>(&RecordWide), nullptr, nullptr);
    child_ = std::make_unique<WideChildProcess>(ProgramPath());
    ASSERT_TRUE(child_->Started());
    // The reports below name the child's modules.
    test_support::WaitForLoadedModules(child_->Process());
    // A host lists the directory before it acts on a file of it.
    test_support::ListAllW();
  }
  // GoogleTest calls this also after a failed SetUp, when child_ may still be empty; reset does
  // nothing then.
  void TearDown() override { child_.reset(); }

  DWORD Pid() const { return child_->Pid(); }
  std::wstring Remote() const { return RemoteName(ImageName, Pid()); }

  std::unique_ptr<WideChildProcess> child_;
};

// The exports want writable text, so both names are taken by value and passed as this function's
// own copies. Flags 0 do not allow overwriting, so local must name a file that does not exist yet.
int GetFileW(std::wstring remote, std::wstring local) {
  return PluginW().FsGetFileW(remote.data(), local.data(), 0, nullptr);
}

}  // namespace

TEST_F(UnicodeInterface, ListingNamesTheProcessByItsExactImageNameAndPid) {
  int count = 0;
  for (const auto& entry : test_support::ListAllW()) {
    // The length check keeps size() - 9 from wrapping below zero. The match is made on the PID
    // ending alone, so a wrong image name fails the comparison inside instead of just going
    // uncounted.
    if (entry.name.size() > 9 && entry.name.compare(entry.name.size() - 9, 9, PidEndingW(Pid())) == 0) {
      ++count;
      EXPECT_EQ(entry.name, ImageName + PidEndingW(Pid()));
      EXPECT_GT(entry.size, 0u);
    }
  }
  EXPECT_EQ(count, 1);
}

TEST_F(UnicodeInterface, TheAnsiListingOfTheSameModuleKeepsTheAnsiName) {
  std::string ending = test_support::PidEnding(Pid());
  bool found = false;
  for (const auto& entry : test_support::ListAll(test_support::Plugin())) {
    if (entry.name.size() > 9 && entry.name.compare(entry.name.size() - 9, 9, ending) == 0) {
      found = true;
      // Characters without an ANSI form are expected as the code page's substitutes, since the
      // expected name goes through Ansi() too.
      EXPECT_EQ(entry.name, Ansi(ImageName) + ending);
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(UnicodeInterface, CopyWritesAUtf8ReportWithItsByteOrderMarkIntoAUnicodeFolder) {
  std::wstring remote = Remote();
  std::wstring local = WorkFolder() + ReportFolderName + L"\\" + ReportFolderName + L".txt";
  // Called directly and not through GetFileW, because the checks on the callback compare addresses
  // with remote.data() and local.data().
  EXPECT_EQ(PluginW().FsGetFileW(remote.data(), local.data(), 0, nullptr), 0);
  std::string bytes = test_support::ReadWholeFileW(local);
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  std::wstring path = SystemImagePath(Pid());
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.substr(path.size() - ImageName.size()), ImageName);
  // The opening of the report is compared in one piece, so a missing, extra or misplaced line
  // fails as well as a wrong value.
  std::string general = "\xEF\xBB\xBF"
                        "Module --------------------------| " + Utf8(ImageName) + "\r\n"
                        "Full name -----------------------| " + Utf8(path) + "\r\n"
                        "File version --------------------| 7.3.1.9\r\n"
                        "File description ----------------| " + Utf8(Description) + "\r\n"
                        "Copyright -----------------------| " + Utf8(Copyright) + "\r\n";
  EXPECT_EQ(bytes.substr(0, general.size()), general);
  // The module table names the executable with its full path too.
  EXPECT_NE(bytes.find("|  " + Utf8(path) + "\r\n"), std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");

  // The W callback, with the names as received, from 0 up to 100 percent.
  ASSERT_GE(WideCalls.size(), 2u);
  EXPECT_EQ(WideCalls.front().percent, 0);
  EXPECT_EQ(WideCalls.back().percent, 100);
  // A percentage may repeat but must not go back.
  for (size_t i = 1; i < WideCalls.size(); ++i) EXPECT_GE(WideCalls[i].percent, WideCalls[i - 1].percent);
  for (const WideProgressCall& call : WideCalls) {
    EXPECT_EQ(call.pluginNumber, 5);
    EXPECT_EQ(call.source, remote.data());
    EXPECT_EQ(call.target, local.data());
  }
  EXPECT_TRUE(AnsiCalls.empty());
}

TEST_F(UnicodeInterface, WithoutAWideCallbackTheCopyReportsToTheAnsiOneWithConvertedNames) {
  // The wide callback is taken away first, then FsInit sets the ANSI one. As the later call it
  // also decides the plugin number that the callback receives, 6 and not 5.
  PluginW().FsInitW(5, nullptr, nullptr, nullptr);
  test_support::Plugin().FsInit(6, reinterpret_cast<void*>(&RecordAnsi), nullptr, nullptr);
  std::wstring remote = Remote();
  std::wstring local = WorkFolder() + ReportFolderName + L"\\ansi-progress.txt";
  EXPECT_EQ(GetFileW(remote, local), 0);
  ASSERT_GE(AnsiCalls.size(), 2u);
  EXPECT_EQ(AnsiCalls.front().percent, 0);
  EXPECT_EQ(AnsiCalls.back().percent, 100);
  for (const AnsiProgressCall& call : AnsiCalls) {
    EXPECT_EQ(call.pluginNumber, 6);  // the latest plugin number, from either init
    EXPECT_EQ(call.sourceText, Ansi(remote));
    EXPECT_EQ(call.targetText, Ansi(local));
  }
  // The first and the last call get the same addresses: the names are expected in one pair of
  // buffers for the whole copy.
  EXPECT_EQ(AnsiCalls.front().source, AnsiCalls.back().source);
  EXPECT_EQ(AnsiCalls.front().target, AnsiCalls.back().target);
  EXPECT_TRUE(WideCalls.empty());
}

TEST_F(UnicodeInterface, TheAnsiCopyOfTheSameModuleStillWritesAnsiText) {
  std::string remote = "\\" + Ansi(ImageName) + test_support::PidEnding(Pid());
  std::string local = test_support::TemporaryFile("uni");
  // Flag 1 allows overwriting, which is needed because TemporaryFile has already created the file.
  EXPECT_EQ(test_support::Plugin().FsGetFile(remote.data(), local.data(), 1, nullptr), 0);
  std::string bytes = test_support::ReadWholeFile(local);
  DeleteFileA(local.c_str());
  // rfind from position 0 can match just at the very start, so this is a prefix check and not a
  // search. The ANSI report therefore has to begin without a byte order mark.
  EXPECT_EQ(bytes.rfind("Module --------------------------| " + Ansi(ImageName) + "\r\n", 0), 0u) << bytes;
}

// One program's version texts in both forms, whichever copy comes first: the
// UTF-8 copy shows the values as they stand, the ANSI copy the code page's
// form of them. Under its Unicode path the ANSI copy cannot name the file.
TEST_F(UnicodeInterface, TheAnsiAndTheUtf8CopiesEachShowTheirOwnFormOfTheVersionTexts) {
  test_support::ChildProcess atAsciiPath("unicode_window.exe");
  ASSERT_TRUE(atAsciiPath.Started());
  test_support::ListAllW();
  auto lines = [](const std::string& description, const std::string& copyright) {
    // Where the file cannot be named there is no version number either, so a description of "N/A"
    // also turns the expected number into "N/A".
    return "File version --------------------| " + std::string(description == "N/A" ? "N/A" : "7.3.1.9") +
           "\r\nFile description ----------------| " + description +
           "\r\nCopyright -----------------------| " + copyright + "\r\n";
  };
  struct Copy {
    DWORD pid;
    const std::wstring image;
    bool utf8;
    std::string expected;
  } copies[] = {
      {atAsciiPath.Pid(), L"unicode_window.exe", true, lines(Utf8(Description), Utf8(Copyright))},
      {atAsciiPath.Pid(), L"unicode_window.exe", false, lines(Ansi(Description), Ansi(Copyright))},
      {Pid(), ImageName, false, lines("N/A", "N/A")},
      {Pid(), ImageName, true, lines(Utf8(Description), Utf8(Copyright))},
  };
  std::wstring local = WorkFolder() + L"version-lines.txt";
  // The first round asks for one program with UTF-8 first and for the other with ANSI first. The
  // second round asks again after both forms have been read, so a text kept in the wrong form
  // would show.
  for (int round = 0; round < 2; ++round) {
    for (const Copy& copy : copies) {
      std::wstring remote = RemoteName(copy.image, copy.pid);
      std::string bytes;
      if (copy.utf8) {
        // Overwriting is allowed because all eight copies, two rounds of four, go to the same
        // local file.
        ASSERT_EQ(PluginW().FsGetFileW(remote.data(), local.data(), 1, nullptr), 0);
        bytes = test_support::ReadWholeFileW(local);
      } else {
        std::string ansiRemote = Ansi(remote);
        std::string ansiLocal = Ansi(local);
        ASSERT_EQ(test_support::Plugin().FsGetFile(ansiRemote.data(), ansiLocal.data(), 1, nullptr), 0);
        bytes = test_support::ReadWholeFile(ansiLocal);
      }
      EXPECT_NE(bytes.find(copy.expected), std::string::npos)
          << "round " << round << (copy.utf8 ? " UTF-8" : " ANSI") << "\n" << bytes;
    }
  }
}

// The icon is the module's, kept for every process of the program, whose
// Unicode path is written back as its key, exactly.
TEST_F(UnicodeInterface, IconIsTheFirstIconOfTheExecutableUnderItsPathAsTheKey) {
  // This process shares its executable with the fixture's child, so the two must give one key and
  // one icon handle although their PIDs differ.
  WideChildProcess second(ProgramPath());
  ASSERT_TRUE(second.Started());
  test_support::WaitForLoadedModules(second.Process());
  test_support::ListAllW();
  test_support::IconAnswerW one = test_support::AskIconW(Remote());
  test_support::IconAnswerW two = test_support::AskIconW(RemoteName(ImageName, second.Pid()));
  EXPECT_EQ(one.result, 1);
  EXPECT_NE(one.icon, nullptr);
  // LoadIconA gives the same shared handle each time for the same resource, so comparing handles
  // is enough to tell that the answer is not the module's own icon 2.
  EXPECT_NE(one.icon, LoadIconA(test_support::Plugin().module, MAKEINTRESOURCEA(2)));
  EXPECT_EQ(one.key, SystemImagePath(Pid())) << Utf8(one.key);
  EXPECT_EQ(two.key, one.key);
  EXPECT_EQ(two.icon, one.icon);

  WCHAR parent[] = L"\\..\\";
  // A marker and not a real icon. It must come back unchanged, which shows that an answer of 0
  // leaves the caller's variable alone.
  HICON untouched = reinterpret_cast<HICON>(static_cast<ULONG_PTR>(0x1234));
  EXPECT_EQ(PluginW().FsExtractCustomIconW(parent, 0, &untouched), 0);
  EXPECT_EQ(untouched, reinterpret_cast<HICON>(static_cast<ULONG_PTR>(0x1234)));
}

TEST_F(UnicodeInterface, DeleteEndsTheProcessOnlyUnderItsExactName) {
  // The PID with another image name: nothing ends.
  std::wstring other = L"\\notepad.exe" + PidEndingW(Pid());
  EXPECT_EQ(PluginW().FsDeleteFileW(other.data()), FALSE);
  // The wait of 200 ms gives a wrongly ended process time to show it; a check without a wait could
  // pass too early.
  EXPECT_FALSE(child_->HasEnded(200));
  std::wstring remote = Remote();
  // Success is -1 here and not 1, so the exact value is compared.
  EXPECT_EQ(PluginW().FsDeleteFileW(remote.data()), -1);
  EXPECT_TRUE(child_->HasEnded(test_support::HangMilliseconds));
}

// The file name after the last backslash is the listed one, checked against
// the process that has the PID at its end.
TEST_F(UnicodeInterface, ARemoteNameOfTheLongestLengthFindsItsProcessByTheFileNameAtItsEnd) {
  std::wstring tail = L"\\" + ImageName + PidEndingW(Pid());
  // The tail has 24 units, so 1023 - 1 - 24 = 998 letters follow the first backslash. The tail
  // brings its own backslash, which keeps the filler out of the file name.
  std::wstring remote = L"\\" + std::wstring(PathLimit - 1 - tail.size(), L'x') + tail;
  ASSERT_EQ(remote.size(), PathLimit);
  std::wstring local = WorkFolder() + L"long-remote.txt";
  EXPECT_EQ(GetFileW(remote, local), 0);
  std::string bytes = test_support::ReadWholeFileW(local);
  EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF" "Module --------------------------| " + Utf8(ImageName) + "\r\n", 0), 0u);
}

TEST_F(UnicodeInterface, ALocalPathOfTheLongestLengthReceivesTheReport) {
  // Folders of 200 characters each, then a file name that makes 1023 units.
  std::wstring folder = WorkFolder();
  for (int level = 0; level < 4; ++level) {
    // Four levels add 4 * 201 = 804 units, while each name stays below the 255 units that Windows
    // file systems commonly allow for one name.
    folder += std::wstring(200, static_cast<WCHAR>(L'a' + level)) + L"\\";
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
  }
  ASSERT_LT(folder.size() + 10, PathLimit);
  // With a work folder of 60 units, for example, folder has 864, and 155 letters with the 4 units
  // of ".txt" make 1023. The assertion before this keeps the subtraction from wrapping below zero.
  std::wstring local = folder + std::wstring(PathLimit - folder.size() - 4, L'r') + L".txt";
  ASSERT_EQ(local.size(), PathLimit);
  EXPECT_EQ(GetFileW(Remote(), local), 0);
  std::string bytes = test_support::ReadWholeFileW(L"\\\\?\\" + local);
  EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF" "Module --------------------------| " + Utf8(ImageName) + "\r\n", 0), 0u);
}

TEST_F(UnicodeInterface, ALongDevicePathReceivesTheReportAsItIs) {
  // The same folders as the longest path, named through the device namespace.
  std::wstring folder = WorkFolder();
  for (int level = 0; level < 2; ++level) {
    folder += std::wstring(200, static_cast<WCHAR>(L'd' + level)) + L"\\";
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
  }
  std::wstring local = L"\\\\.\\" + folder + L"device.txt";
  ASSERT_GT(local.size(), static_cast<size_t>(MAX_PATH));
  EXPECT_EQ(GetFileW(Remote(), local), 0);
  std::string bytes = test_support::ReadWholeFileW(L"\\\\?\\" + folder + L"device.txt");
  EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF" "Module --------------------------| " + Utf8(ImageName) + "\r\n", 0), 0u);
}

TEST_F(UnicodeInterface, AnExistingFileIsReplacedOnlyWithTheOverwriteFlag) {
  std::wstring remote = Remote();
  std::wstring local = WorkFolder() + ReportFolderName + L"\\existing.txt";
  // Bit 0 allows overwriting: the even values must leave the file as it is and the odd ones
  // replace it, whatever the other bits say.
  for (int copyFlags : {0, 2, 4, 6, 1, 3, 5}) {
    SCOPED_TRACE("copy flags " + std::to_string(copyFlags));
    // CREATE_ALWAYS puts the known bytes back for each value, so no round can pass on what an
    // earlier one left. The handle is closed before the copy, since its share mode of 0 would keep
    // others from opening the file.
    HANDLE file = CreateFileW(local.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "the user's own 28 bytes here", 28, &written, nullptr);
    CloseHandle(file);
    WideCalls.clear();
    bool overwrite = (copyFlags & 1) != 0;
    EXPECT_EQ(PluginW().FsGetFileW(remote.data(), local.data(), copyFlags, nullptr), overwrite ? 0 : 1);
    std::string bytes = test_support::ReadWholeFileW(local);
    if (overwrite) {
      EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF" "Module --", 0), 0u);
      ASSERT_GE(WideCalls.size(), 2u);
      EXPECT_EQ(WideCalls.back().percent, 100);
    } else {
      EXPECT_EQ(bytes, "the user's own 28 bytes here");
      // Progress is heard once even when the copy is refused, so the count is 1 and not 0.
      ASSERT_EQ(WideCalls.size(), 1u) << "no report is written";
    }
    // The & binds tighter than the ?:, so the wait is 200 ms for the values 4, 6 and 5, which hold
    // the move bit, and none for the others.
    EXPECT_FALSE(child_->HasEnded(copyFlags & 4 ? 200 : 0)) << "a move ended the process";
  }
  // The host's cancel during the report stops the copy; the file keeps its bytes.
  PluginW().FsInitW(5, reinterpret_cast<void*>(&AbortWideAfterStart), nullptr, nullptr);
  HANDLE file = CreateFileW(local.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, "the user's own 28 bytes here", 28, &written, nullptr);
  CloseHandle(file);
  // AbortWideAfterStart decides by the size of this list, so it has to be emptied right before the
  // copy.
  WideCalls.clear();
  // 5 is the answer to a cancelled copy. The first call is answered 0 and the second 1, and no
  // third may follow. Flag 1 makes sure that it is the cancel, and not the existing file, that
  // stops the copy.
  EXPECT_EQ(PluginW().FsGetFileW(remote.data(), local.data(), 1, nullptr), 5);
  EXPECT_EQ(test_support::ReadWholeFileW(local), "the user's own 28 bytes here");
  EXPECT_EQ(WideCalls.size(), 2u) << "heard after the abort";
}

TEST_F(UnicodeInterface, AnEndedProcessIsNotFoundAndAReusedPidReachesNothing) {
  std::wstring local = WorkFolder() + ReportFolderName + L"\\not-found.txt";
  // The PID under another image's name: the listed process ended and the PID passed on.
  std::wstring other = L"\\victim.exe" + PidEndingW(Pid());
  // Overwriting is allowed here, so the refusal cannot come from an existing file: 2 says that no
  // process fits the name.
  EXPECT_EQ(PluginW().FsGetFileW(other.data(), local.data(), 1, nullptr), 2);
  EXPECT_EQ(GetFileAttributesW(local.c_str()), INVALID_FILE_ATTRIBUTES);
  test_support::IconAnswerW icon = test_support::AskIconW(other);
  EXPECT_EQ(icon.result, 0);
  EXPECT_EQ(icon.icon, nullptr);
  EXPECT_EQ(icon.key, other);
  {
    test_support::DialogCloser closer;
    WCHAR open[] = L"open";
    WCHAR properties[] = L"properties";
    EXPECT_EQ(PluginW().FsExecuteFileW(nullptr, other.data(), open), 1);
    EXPECT_EQ(PluginW().FsExecuteFileW(nullptr, other.data(), properties), 1);
    // Leaves time for a window that opens late before the closer is asked for its count.
    Sleep(300);
    EXPECT_EQ(closer.Closed(), 0) << "a window was opened";
  }
  EXPECT_FALSE(child_->HasEnded());

  std::wstring remote = Remote();
  TerminateProcess(child_->Process(), 0);
  // TerminateProcess may return before the process is gone, so the test waits for its end;
  // otherwise the copy could still find it.
  ASSERT_TRUE(child_->HasEnded(test_support::HangMilliseconds));
  for (int copyFlags : {0, 1}) {
    WideCalls.clear();
    EXPECT_EQ(PluginW().FsGetFileW(remote.data(), local.data(), copyFlags, nullptr), 2);
    EXPECT_EQ(GetFileAttributesW(local.c_str()), INVALID_FILE_ATTRIBUTES) << "a file for an ended process";
    // A start may be reported before the process is found missing, but never a finish.
    for (const WideProgressCall& call : WideCalls) EXPECT_NE(call.percent, 100);
  }
}

// Every path argument: 1023 units are taken, 1024 and null are refused with
// the function's failure code, and nothing else happens.
TEST_F(UnicodeInterface, OverLongAndNullNamesGetEachFunctionsFailureCode) {
  std::wstring accepted = L"\\" + std::wstring(PathLimit - 1, L'p');
  std::wstring tooLong = accepted + L"q";
  std::wstring goodRemote = Remote();
  std::wstring goodLocal = WorkFolder() + L"refused.txt";
  // One backslash, 1024 - 24 = 1000 letters and the 23 units after the backslash of goodRemote
  // make 1024. The name still ends in the running child's PID, so a real process stands behind
  // what is refused.
  std::wstring longRemote = L"\\" + std::wstring(PathLimit + 1 - goodRemote.size(), L'z') + goodRemote.substr(1);
  ASSERT_EQ(longRemote.size(), PathLimit + 1);
  std::wstring longLocal = WorkFolder() + std::wstring(PathLimit + 1 - WorkFolder().size(), L'l');
  ASSERT_EQ(longLocal.size(), PathLimit + 1);

  WIN32_FIND_DATAW record;
  HANDLE listing = PluginW().FsFindFirstW(accepted.data(), &record);
  EXPECT_NE(listing, INVALID_HANDLE_VALUE);
  // The listing was opened through the W export and is closed through the same FsFindClose that
  // the ANSI side uses.
  test_support::Plugin().FsFindClose(listing);
  EXPECT_EQ(PluginW().FsFindFirstW(tooLong.data(), &record), INVALID_HANDLE_VALUE);
  EXPECT_EQ(PluginW().FsFindFirstW(nullptr, &record), INVALID_HANDLE_VALUE);

  // The answer tells which path was refused: 2 for the remote name, 4 for the local one.
  EXPECT_EQ(PluginW().FsGetFileW(longRemote.data(), goodLocal.data(), 0, nullptr), 2);
  EXPECT_EQ(PluginW().FsGetFileW(nullptr, goodLocal.data(), 0, nullptr), 2);
  EXPECT_EQ(GetFileAttributesW(goodLocal.c_str()), INVALID_FILE_ATTRIBUTES) << "a refused copy wrote a file";
  EXPECT_EQ(PluginW().FsGetFileW(goodRemote.data(), longLocal.data(), 0, nullptr), 4);
  EXPECT_EQ(PluginW().FsGetFileW(goodRemote.data(), nullptr, 0, nullptr), 4);
  EXPECT_TRUE(WideCalls.empty()) << "a refused copy reported progress";

  WCHAR open[] = L"open";
  EXPECT_EQ(PluginW().FsExecuteFileW(nullptr, longRemote.data(), open), 1);
  EXPECT_EQ(PluginW().FsExecuteFileW(nullptr, nullptr, open), 1);
  HICON icon = nullptr;
  EXPECT_EQ(PluginW().FsExtractCustomIconW(longRemote.data(), 0, &icon), 0);
  EXPECT_EQ(PluginW().FsExtractCustomIconW(nullptr, 0, &icon), 0);
  EXPECT_EQ(icon, nullptr);
  EXPECT_EQ(PluginW().FsDeleteFileW(longRemote.data()), FALSE);
  EXPECT_EQ(PluginW().FsDeleteFileW(nullptr), FALSE);
  EXPECT_FALSE(child_->HasEnded(200)) << "a refused delete ended the process";
  // These calls return nothing to compare; they just have to come back from a null path and from
  // one of 1024 units.
  PluginW().FsStatusInfoW(nullptr, 0, 0);
  PluginW().FsStatusInfoW(tooLong.data(), 1, 1);
}

// ---- Typed commands through the Unicode interface ---------------------------------

namespace {

struct WideRequest {
  int type;
  std::wstring text;
};
std::vector<WideRequest> WideRequests;

// Answers yes to everything, so a question about ending processes goes ahead. The text is copied,
// because the pointer need not stay valid after the call.
BOOL WINAPI RecordWideRequest(int /*pluginNumber*/, int type, WCHAR* /*title*/, WCHAR* text, WCHAR* /*returned*/,
                              int /*maximumLength*/) {
  WideRequests.push_back({type, text != nullptr ? text : L""});
  return TRUE;  // yes
}

// Sends a typed line as the host does: the line follows "quote " in the verb, and the remote name
// is the root. Both are writable buffers that last until the call returns.
int TypeW(const std::wstring& line) {
  std::wstring verb = L"quote " + line;
  WCHAR directory[] = L"\\";
  return PluginW().FsExecuteFileW(nullptr, directory, verb.data());
}

}  // namespace

TEST_F(UnicodeInterface, TypedCommandsNameTheProcessExactlyAndReachItByItsName) {
  WideRequests.clear();
  PluginW().FsInitW(5, reinterpret_cast<void*>(&RecordWide), nullptr, reinterpret_cast<void*>(&RecordWideRequest));
  // "Отчёт.exe" with the child's PID: another image, so nothing is done to it.
  std::wstring other = L"\\\u041E\u0442\u0447\u0451\u0442.exe" + PidEndingW(Pid());
  // Told in the module's own message: the answer 0 adds no box of the host's.
  EXPECT_EQ(TypeW(L"suspend \"" + other + L"\""), 0);
  ASSERT_EQ(WideRequests.size(), 1u);
  EXPECT_EQ(WideRequests[0].type, 8);
  // The typed target is repeated as given, with its leading backslash, while the process that has
  // the PID now is named as listed, without one.
  EXPECT_EQ(Flat(WideRequests[0].text), Flat(L"\"suspend\" failed for 1 of 1 target:\n" + other +
                                      L": not running (its PID now belongs to " + ImageName + PidEndingW(Pid()) +
                                      L")."));
  // Emptied so that the next count covers just the question of the kill.
  WideRequests.clear();
  EXPECT_EQ(TypeW(L"kill -t \"" + Remote() + L"\""), 0);
  ASSERT_EQ(WideRequests.size(), 1u);
  EXPECT_EQ(WideRequests[0].type, 9);
  EXPECT_EQ(Flat(WideRequests[0].text), Flat(L"End 1 process?\n\n" + ImageName + PidEndingW(Pid())));
  EXPECT_TRUE(child_->HasEnded(test_support::HangMilliseconds));
}

// ---- The Unicode inspector ------------------------------------------------------

namespace {

std::wstring WideText(HWND window) {
  // The reported length can be larger than the text that is copied, so the string is cut to the
  // count from GetWindowTextW. The extra unit is room for the null. An empty title or a failed
  // call gives an empty string.
  int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  length = GetWindowTextW(window, text.data(), length + 1);
  text.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return text;
}

// One tree item as it was read, with the inspected window taken from the item's lParam. The handle
// is good until the item is deleted, as happens when its parent is collapsed.
struct WideItem {
  HTREEITEM handle;
  std::wstring text;
  HWND window;
};

// The items under parent, or the root items for a null parent.
std::vector<WideItem> ItemsUnderW(HWND dialog, HTREEITEM parent) {
  HWND tree = inspector_test::TreeOf(dialog);
  std::vector<WideItem> items;
  // TVGN_ROOT ignores the item passed along, so one call serves both cases. An item without
  // children gives null, and the list stays empty.
  auto first = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, parent ? TVGN_CHILD : TVGN_ROOT,
                                                        reinterpret_cast<LPARAM>(parent)));
  for (auto item = first; item != nullptr;
       item = reinterpret_cast<HTREEITEM>(
           SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
    // The message carries pointers into this function's memory, so the tree has to be in the
    // test's own process.
    WCHAR text[1024] = {};
    TVITEMW query{};
    query.mask = TVIF_TEXT | TVIF_PARAM;
    query.hItem = item;
    query.pszText = text;
    query.cchTextMax = 1024;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
    items.push_back({item, text, reinterpret_cast<HWND>(query.lParam)});
  }
  return items;
}

std::vector<WideItem> RootItemsW(HWND dialog) { return ItemsUnderW(dialog, nullptr); }

const WideItem* FindItemW(const std::vector<WideItem>& items, const std::wstring& text) {
  for (const WideItem& item : items) {
    if (item.text == text) return &item;
  }
  return nullptr;
}

// The image must be the one that runs under the PID, since a name with another image is refused.
// The lambda holds remote by reference, so the name has to stay alive while RunInspector uses it.
inspector_test::InspectorRun OpenInspectorW(DWORD pid, const std::wstring& image,
                                            const std::function<void(HWND)>& drive) {
  std::wstring remote = RemoteName(image, pid);
  return inspector_test::RunInspector(
      [&] {
        WCHAR verb[] = L"open";
        return PluginW().FsExecuteFileW(nullptr, remote.data(), verb);
      },
      drive);
}

void ExpectClosedNormally(const inspector_test::InspectorRun& run) {
  EXPECT_TRUE(run.opened);
  EXPECT_FALSE(run.watchdog);
  EXPECT_EQ(run.result, 0);
}

}  // namespace

TEST_F(UnicodeInterface, InspectorShowsTheTitleExactlyAndATypedCaptionReachesTheWindowExactly) {
  // The child creates its window some time after it starts, so the test waits for it; the
  // predicate accepts the first window of the main thread.
  HWND window = inspector_test::WaitForThreadWindow(child_->MainThreadId(), [](HWND) { return true; });
  ASSERT_NE(window, nullptr);
  // "Новый 題名 é"
  const std::wstring typed = L"\u041D\u043E\u0432\u044B\u0439 \u984C\u540D \u00E9";
  ExpectClosedNormally(OpenInspectorW(Pid(), ImageName, [&](HWND dialog) {
    const WideItem* item = FindItemW(RootItemsW(dialog), WindowTitle);
    ASSERT_NE(item, nullptr) << "no item shows the title exactly";
    EXPECT_EQ(item->window, window);
    inspector_test::Select(dialog, item->handle);
    EXPECT_EQ(WideText(GetDlgItem(dialog, inspector_test::CaptionEdit)), WindowTitle);
    EXPECT_EQ(WideText(GetDlgItem(dialog, inspector_test::ClassEdit)), L"RavletUnicodeWindow");

    inspector_test::Focus(dialog, inspector_test::CaptionEdit);
    HWND caption = GetDlgItem(dialog, inspector_test::CaptionEdit);
    // Selects the whole caption, so the first typed character replaces the old text instead of
    // being added to it.
    SendMessageW(caption, EM_SETSEL, 0, -1);
    // One WM_CHAR for each UTF-16 unit, ten in all. SendMessageW keeps them from passing through
    // the ANSI code page.
    for (WCHAR unit : typed) SendMessageW(caption, WM_CHAR, unit, 1);
    EXPECT_EQ(WideText(caption), typed);
    // The window belongs to another process, so its title is polled until the change arrives or
    // the wait runs out.
    EXPECT_TRUE(inspector_test::WaitFor([&] { return WideText(window) == typed; }))
        << Utf8(WideText(window));
  }));
}

TEST(UnicodeInspector, LongTitlesAreCutBeforeASurrogatePairNeverInsideIt) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"RavletUnicodeCutTest";
  RegisterClassW(&windowClass);
  // 256 and 1024 units whose pair straddles the item's 255 and the edit's 1023.
  std::wstring itemTitle = std::wstring(254, L'a') + L"\U0001F600";
  std::wstring captionTitle = std::wstring(1022, L'b') + L"\U0001F600";
  HWND itemWindow = CreateWindowExW(0, windowClass.lpszClassName, itemTitle.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                    60, 60, 200, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
  HWND captionWindow = CreateWindowExW(0, windowClass.lpszClassName, captionTitle.c_str(),
                                       WS_OVERLAPPEDWINDOW | WS_VISIBLE, 80, 80, 200, 100, nullptr, nullptr,
                                       windowClass.hInstance, nullptr);
  ASSERT_NE(itemWindow, nullptr);
  ASSERT_NE(captionWindow, nullptr);
  // A failed ASSERT inside leaves just the lambda and not the test, so the title checks and the
  // clean-up after it still run.
  ExpectClosedNormally(OpenInspectorW(GetCurrentProcessId(), L"unicode_test.exe", [&](HWND dialog) {
    std::vector<WideItem> items = RootItemsW(dialog);
    // The title has 254 + 2 = 256 units and the item has room for 255. A plain cut would keep half
    // of the pair, so both halves go and 254 letters remain.
    EXPECT_NE(FindItemW(items, std::wstring(254, L'a')), nullptr);
    // Here the cut at 255 falls among plain letters, so nothing more is dropped.
    const WideItem* captionItem = FindItemW(items, std::wstring(255, L'b'));
    ASSERT_NE(captionItem, nullptr);
    inspector_test::Select(dialog, captionItem->handle);
    // The edit has room for 1023 of the 1024 units, so the pair goes as a whole and 1022 letters
    // remain.
    EXPECT_EQ(WideText(GetDlgItem(dialog, inspector_test::CaptionEdit)), std::wstring(1022, L'b'));
  }));
  // Showing is no change: the windows keep their whole titles.
  EXPECT_EQ(WideText(itemWindow), itemTitle);
  EXPECT_EQ(WideText(captionWindow), captionTitle);
  // Both windows belong to this process, which the next test inspects too; left open they would
  // show up in its tree.
  DestroyWindow(itemWindow);
  DestroyWindow(captionWindow);
}

TEST(UnicodeInspector, ExpandingAndCollapsingTakeTheUnicodeNotifications) {
  // "Родитель" with the child "Кнопка 日本"
  const std::wstring parentTitle = L"\u0420\u043E\u0434\u0438\u0442\u0435\u043B\u044C";
  const std::wstring childTitle = L"\u041A\u043D\u043E\u043F\u043A\u0430 \u65E5\u672C";
  HWND parent = CreateWindowExW(0, L"Static", parentTitle.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 200,
                                100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  HWND child = CreateWindowExW(0, L"Button", childTitle.c_str(), WS_CHILD | WS_VISIBLE, 5, 5, 80, 20, parent,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  // This covers the parent as well, since a WS_CHILD window cannot be created without one.
  ASSERT_NE(child, nullptr);
  ExpectClosedNormally(OpenInspectorW(GetCurrentProcessId(), L"unicode_test.exe", [&](HWND dialog) {
    const WideItem* parentItem = FindItemW(RootItemsW(dialog), parentTitle);
    ASSERT_NE(parentItem, nullptr);
    HTREEITEM handle = parentItem->handle;
    inspector_test::Expand(dialog, handle);
    std::vector<WideItem> children = ItemsUnderW(dialog, handle);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].text, childTitle);
    EXPECT_EQ(children[0].window, child);
    inspector_test::Select(dialog, children[0].handle);
    EXPECT_EQ(WideText(GetDlgItem(dialog, inspector_test::CaptionEdit)), childTitle);
    EXPECT_EQ(WideText(GetDlgItem(dialog, inspector_test::ClassEdit)), L"Button");
    inspector_test::Collapse(dialog, handle);
    EXPECT_TRUE(ItemsUnderW(dialog, handle).empty()) << "collapsing deletes the children";
  }));
  // Destroying the parent destroys its child window too.
  DestroyWindow(parent);
}
