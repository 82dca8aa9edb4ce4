// The content fields through the module's exports, as the host asks for them:
// the field list, every value for children the test starts, the CPU share
// between two listings, the default view, the error codes and small buffers.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/content_exports.h"
#include "support/inspector_driver.h"
#include "support/plugin_under_test.h"
#include "support/process_windows.h"

using test_support::ChildProcess;
using test_support::Content;
using test_support::ContentExports;
using test_support::ListAll;
using test_support::ListedEntry;
using test_support::Plugin;

namespace {

constexpr int Numeric32 = 1, Numeric64 = 2, Floating = 3, String = 8, DateTime = 10, StringW = 11;
constexpr int NoSuchField = -1, FileError = -2, Empty = -3;

enum FieldIndex {
  Pid, ParentPid, Cpu, CpuTime, WorkingSet, PrivateBytes, Threads, Handles, Priority, Started,
  Description, Path, User, CommandLine, Status, WindowTitle, Tree, TreeName, Architecture, Integrity,
  GdiObjects, UserObjects, IoRead, IoWrite, IoOther, IoRate, PageFaults, PeakWorkingSet, VirtualSize, Session,
  Company, FileVersion, Services, FieldCount
};


std::wstring Widen(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<size_t>(length - 1) : 0);
  return wide;
}

// One value request into a buffer with guard bytes behind maximumLength.
struct Answer {
  int result = 0;
  std::vector<BYTE> bytes;
  bool GuardIntact(int maximumLength) const {
    for (size_t i = static_cast<size_t>(maximumLength); i < bytes.size(); ++i) {
      if (bytes[i] != 0xCD) return false;
    }
    return true;
  }
  template <typename T>
  T As() const {
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
  }
  std::string Text() const { return reinterpret_cast<const char*>(bytes.data()); }
  std::wstring TextW() const { return reinterpret_cast<const WCHAR*>(bytes.data()); }
  std::string FloatingText() const { return reinterpret_cast<const char*>(bytes.data() + 8); }
  std::wstring FloatingTextW() const { return reinterpret_cast<const WCHAR*>(bytes.data() + 8); }
};

Answer Ask(const std::string& name, int field, int unit = 0, int maximumLength = 1024) {
  Answer answer;
  answer.bytes.assign(static_cast<size_t>(maximumLength) + 64, 0xCD);
  std::string remote = "\\" + name;
  answer.result = Content().GetValue(remote.data(), field, unit, answer.bytes.data(), maximumLength, 0);
  return answer;
}

Answer AskW(const std::string& name, int field, int unit = 0, int maximumLength = 1024) {
  Answer answer;
  answer.bytes.assign(static_cast<size_t>(maximumLength) + 64, 0xCD);
  std::wstring remote = L"\\" + Widen(name);
  answer.result = Content().GetValueW(remote.data(), field, unit, answer.bytes.data(), maximumLength, 0);
  return answer;
}

// The entry of a PID in a listing, or an empty one.
ListedEntry EntryOf(const std::vector<ListedEntry>& entries, DWORD pid) {
  std::string ending = test_support::PidEnding(pid);
  for (const ListedEntry& entry : entries) {
    if (entry.name.size() > ending.size() &&
        entry.name.compare(entry.name.size() - ending.size(), ending.size(), ending) == 0) {
      return entry;
    }
  }
  return ListedEntry{};
}

// The threads of a process, counted from a ToolHelp snapshot.
DWORD ThreadCount(DWORD pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  DWORD count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == pid) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// DOMAIN\name of this test's own token; its children run under the same one.
std::string OwnUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
  BYTE buffer[512];
  DWORD length = 0;
  std::string user;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &length)) {
    char name[256], domain[256];
    DWORD nameLength = sizeof(name), domainLength = sizeof(domain);
    SID_NAME_USE use;
    if (LookupAccountSidA(nullptr, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, name, &nameLength, domain,
                          &domainLength, &use)) {
      user = std::string(domain) + "\\" + name;
    }
  }
  CloseHandle(token);
  return user;
}

std::string Lower(std::string text) {
  CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::vector<std::string> SplitItems(const std::string& text, const std::string& separator) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return items;
    start = end + separator.size();
  }
}

// The name and units of every field, in order.
struct SupportedField {
  std::string name;
  std::string units;
  int type;
};
std::vector<SupportedField> SupportedFields() {
  std::vector<SupportedField> fields;
  for (int index = 0; index < 100; ++index) {
    char name[64], units[64];
    int type = Content().GetSupportedField(index, name, units, 64);
    if (type == 0) break;
    fields.push_back({name, units, type});
  }
  return fields;
}

// A sleeper with arguments that hold spaces and quotes, listed once.
class ContentFields : public ::testing::Test {
 protected:
  static constexpr const char* Arguments = "60000 \"two words\" \"say \\\"hi\\\"\" tail";
  void SetUp() override {
    ASSERT_NE(Content().GetValue, nullptr) << "the module exports its content fields";
    ASSERT_TRUE(child_.Started());
    entries_ = ListAll(Plugin());
    entry_ = EntryOf(entries_, child_.Pid());
    ASSERT_FALSE(entry_.name.empty()) << "the child is listed";
  }
  ChildProcess child_{"sleeper.exe", Arguments};
  std::vector<ListedEntry> entries_;
  ListedEntry entry_;
};

}  // namespace

TEST(ContentFieldList, NamesTheFieldsInOrderWithTheirTypesUnitsAndSortOrders) {
  ASSERT_NE(Content().GetSupportedField, nullptr);
  struct Expected {
    const char* name;
    const char* units;
    int type;
    int sortOrder;
  } expected[] = {
      {"PID", "", Numeric32, 1},          {"Parent PID", "", Numeric32, 1},
      {"CPU", "", Floating, -1},          {"CPU time", "", Floating, -1},
      {"Working set", "bytes|kbytes|Mbytes", Numeric64, -1},
      {"Private bytes", "bytes|kbytes|Mbytes", Numeric64, -1},
      {"Threads", "", Numeric32, 1},      {"Handles", "", Numeric32, 1},
      {"Priority", "", Numeric32, 1},     {"Started", "", DateTime, 1},
      {"Description", "", String, 1},     {"Path", "", String, 1},
      {"User", "", String, 1},            {"Command line", "", String, 1},
      {"Status", "", String, -1},         {"Window title", "", String, 1},
      {"Tree", "", Floating, 1},          {"Tree name", "", String, 1},
      {"Architecture", "", String, 1},    {"Integrity", "", String, 1},
      {"GDI objects", "", Numeric32, -1}, {"USER objects", "", Numeric32, -1},
      {"I/O read", "bytes|kbytes|Mbytes", Numeric64, -1},
      {"I/O write", "bytes|kbytes|Mbytes", Numeric64, -1},
      {"I/O other", "bytes|kbytes|Mbytes", Numeric64, -1},
      {"I/O rate", "", Floating, -1},     {"Page faults", "", Numeric32, -1},
      {"Peak working set", "bytes|kbytes|Mbytes", Numeric64, -1},
      {"Virtual size", "bytes|kbytes|Mbytes", Numeric64, -1},
      {"Session", "", Numeric32, 1},      {"Company", "", String, 1},
      {"File version", "", String, 1},     {"Services", "", String, 1},
  };
  std::vector<SupportedField> fields = SupportedFields();
  ASSERT_EQ(fields.size(), std::size(expected));
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].name, expected[i].name) << i;
    EXPECT_EQ(fields[i].units, expected[i].units) << i;
    EXPECT_EQ(fields[i].type, expected[i].type) << i;
    EXPECT_EQ(Content().GetDefaultSortOrder(static_cast<int>(i)), expected[i].sortOrder) << fields[i].name;
    EXPECT_EQ(fields[i].name.find_first_of(".|:"), std::string::npos) << fields[i].name;
  }
  char name[8] = "x", units[8] = "x";
  EXPECT_EQ(Content().GetSupportedField(-1, name, units, 8), 0);
  EXPECT_EQ(Content().GetSupportedField(FieldCount, name, units, 8), 0);
}

TEST(ContentFieldList, CutsANameOrUnitsThatDoNotFit) {
  ASSERT_NE(Content().GetSupportedField, nullptr);
  char name[16], units[16];
  std::memset(name, 0xCD, sizeof(name));
  std::memset(units, 0xCD, sizeof(units));
  EXPECT_EQ(Content().GetSupportedField(WorkingSet, name, units, 5), Numeric64);
  EXPECT_STREQ(name, "Work");
  EXPECT_STREQ(units, "byte");
  for (int i = 5; i < 16; ++i) EXPECT_EQ(static_cast<BYTE>(name[i]), 0xCD) << "name byte " << i;
  for (int i = 5; i < 16; ++i) EXPECT_EQ(static_cast<BYTE>(units[i]), 0xCD) << "units byte " << i;
}

TEST(ContentDefaultView, ParsesBackIntoColumnsOfExistingFields) {
  ASSERT_NE(Content().GetDefaultView, nullptr);
  char contents[1024], headers[1024], widths[1024], options[1024];
  ASSERT_NE(Content().GetDefaultView(contents, headers, widths, options, 1024), FALSE);
  std::vector<std::string> columns = SplitItems(contents, "\\n");
  std::vector<std::string> titles = SplitItems(headers, "\\n");
  std::vector<std::string> sizes = SplitItems(widths, ",");
  EXPECT_EQ(std::string(contents).find('\n'), std::string::npos) << "items are separated by backslash and n";
  ASSERT_GE(columns.size(), 4u);
  EXPECT_EQ(titles.size(), columns.size());
  EXPECT_EQ(sizes.size(), columns.size() + 2) << "name and extension come first";
  std::vector<SupportedField> fields = SupportedFields();
  for (const std::string& column : columns) {
    ASSERT_GT(column.size(), 8u);
    ASSERT_EQ(column.substr(0, 7), "[=<fs>.") << column;
    ASSERT_EQ(column.back(), ']') << column;
    std::vector<std::string> parts = SplitItems(column.substr(7, column.size() - 8), ".");
    bool known = false;
    for (const SupportedField& field : fields) {
      if (field.name != parts[0]) continue;
      known = parts.size() == 1 || (parts.size() == 2 && !parts[1].empty() &&
                                    ("|" + field.units + "|").find("|" + parts[1] + "|") != std::string::npos);
    }
    EXPECT_TRUE(known) << column;
  }
  EXPECT_EQ(columns, (std::vector<std::string>{"[=<fs>.PID]", "[=<fs>.Status]", "[=<fs>.CPU]",
                                                "[=<fs>.Working set.Mbytes]", "[=<fs>.Private bytes.Mbytes]",
                                                "[=<fs>.Description]"}));
  // Each figure in megabytes says so in its header.
  EXPECT_EQ(titles, (std::vector<std::string>{"PID", "Status", "CPU", "Memory (MB)", "Private (MB)", "Description"}));
  int total = 0;
  for (const std::string& size : sizes) {
    ASSERT_FALSE(size.empty());
    // Left-aligned, every one (a negative width is right-aligned): no figure
    // runs into the text after it, and none loses digits under the scroll bar.
    ASSERT_EQ(size.find_first_not_of("0123456789"), std::string::npos) << size;
    total += std::stoi(size);
  }
  // What these take in the host at its default font, in pixels, as its
  // screenshots show them: a name of 20 characters beside its 32-pixel icon,
  // the PID's eight hex digits, "Not responding" with the cell's margins,
  // each figure's header beside most of the sort arrow (a 24-pixel icon),
  // and a description of 20 characters beside the strip under the scroll
  // bar (16).
  struct Room {
    size_t column;
    int pixels;
    const char* holds;
  } rooms[] = {{0, 176, "a name of 20 characters"}, {1, 64, "eight hex digits"},
               {2, 20 + 22, "PID with its arrow"},  {3, 102, "Not responding"},
               {4, 24 + 22, "CPU with its arrow"},  {5, 64 + 30, "Memory (MB) with its arrow"},
               {6, 60 + 30, "Private (MB) with its arrow"}, {7, 129 + 16, "Sleeper test program"}};
  for (const Room& room : rooms) {
    ASSERT_LT(room.column, sizes.size());
    EXPECT_GE(std::stoi(sizes[room.column]), room.pixels) << room.holds;
  }
  // The host fits the columns to its panel of about 786 pixels, scroll bar
  // included: at most that, so that none is cut.
  EXPECT_LE(total, 786);
  EXPECT_STREQ(options, "-1|0");
}

TEST(ContentDefaultView, IsNotProposedWhenItDoesNotFitAndNeverOverruns) {
  ASSERT_NE(Content().GetDefaultView, nullptr);
  char texts[4][32];
  std::memset(texts, 0xCD, sizeof(texts));
  EXPECT_EQ(Content().GetDefaultView(texts[0], texts[1], texts[2], texts[3], 6), FALSE);
  for (int i = 0; i < 4; ++i) {
    EXPECT_LE(std::strlen(texts[i]), 5u) << i;
    for (int j = 6; j < 32; ++j) EXPECT_EQ(static_cast<BYTE>(texts[i][j]), 0xCD) << i << " byte " << j;
  }
  EXPECT_EQ(Content().GetDefaultView(nullptr, texts[1], texts[2], texts[3], 32), FALSE);
}

TEST_F(ContentFields, GiveTheChildsIdentifiersCountsAndStart) {
  EXPECT_EQ(Ask(entry_.name, Pid).result, Numeric32);
  EXPECT_EQ(Ask(entry_.name, Pid).As<DWORD>(), child_.Pid());
  EXPECT_EQ(Ask(entry_.name, ParentPid).As<DWORD>(), GetCurrentProcessId());
  Answer threads = Ask(entry_.name, Threads);
  EXPECT_EQ(threads.result, Numeric32);
  EXPECT_EQ(threads.As<DWORD>(), ThreadCount(child_.Pid()));
  EXPECT_EQ(Ask(entry_.name, Handles).result, Numeric32);
  EXPECT_GT(Ask(entry_.name, Handles).As<DWORD>(), 0u);
  EXPECT_EQ(Ask(entry_.name, Priority).result, Numeric32);

  Answer started = Ask(entry_.name, Started);
  ASSERT_EQ(started.result, DateTime);
  FILETIME created, exited, kernel, user;
  ASSERT_TRUE(GetProcessTimes(child_.Process(), &created, &exited, &kernel, &user));
  EXPECT_EQ(started.As<FILETIME>().dwLowDateTime, created.dwLowDateTime);
  EXPECT_EQ(started.As<FILETIME>().dwHighDateTime, created.dwHighDateTime);
  EXPECT_EQ(started.As<FILETIME>().dwLowDateTime, entry_.date.dwLowDateTime);
}

TEST_F(ContentFields, GiveTheWorkingSetOfTheListingInEachUnit) {
  ULONGLONG listed = entry_.size;
  struct Case {
    int unit;
    ULONGLONG expected;
  } cases[] = {{0, listed}, {1, listed / 1024}, {2, listed / 1048576}};
  for (const Case& c : cases) {
    Answer answer = Ask(entry_.name, WorkingSet, c.unit);
    EXPECT_EQ(answer.result, Numeric64) << c.unit;
    EXPECT_EQ(answer.As<ULONGLONG>(), c.expected) << c.unit;
  }
  Answer privateBytes = Ask(entry_.name, PrivateBytes, 0);
  EXPECT_EQ(privateBytes.result, Numeric64);
  EXPECT_GT(privateBytes.As<ULONGLONG>(), 0u);
  EXPECT_EQ(Ask(entry_.name, PrivateBytes, 1).As<ULONGLONG>(), privateBytes.As<ULONGLONG>() / 1024);
  EXPECT_EQ(Ask(entry_.name, WorkingSet, 3).result, NoSuchField);
}

TEST_F(ContentFields, GiveTheDescriptionAndPathOfTheExecutable) {
  Answer description = Ask(entry_.name, Description);
  EXPECT_EQ(description.result, String);
  EXPECT_EQ(description.Text(), "Sleeper test program");  // the program's version resource
  Answer path = Ask(entry_.name, Path);
  EXPECT_EQ(path.result, String);
  char expected[MAX_PATH];
  GetFullPathNameA(test_support::TestProgramPath("sleeper.exe").c_str(), MAX_PATH, expected, nullptr);
  EXPECT_EQ(Lower(path.Text()), Lower(expected));

  Answer wide = AskW(entry_.name, Description);
  EXPECT_EQ(wide.result, StringW);
  EXPECT_EQ(wide.TextW(), L"Sleeper test program");
  EXPECT_EQ(AskW(entry_.name, Path).TextW(), Widen(path.Text()));
}

// The column and a copy's report show the same texts of the file a process
// runs; a file that replaced it at the same path shows its own in both.
TEST(ContentVersionTexts, TheDescriptionColumnAndTheReportFollowTheFileAtThePath) {
  ASSERT_NE(Content().GetValue, nullptr);
  std::string path = test_support::NewTemporaryFolder("ravlet-columns") + "versioned.exe";
  struct Step {
    const char* program;
    const char* description;  // null: the file has none
  } steps[] = {
      {"version_plain.exe", "Plain version program"},
      {"version_neutral.exe", "Neutral language program"},
      {"version_none.exe", nullptr},
  };
  std::string local = test_support::TemporaryFile("col");
  for (const Step& step : steps) {
    ASSERT_TRUE(test_support::PutProgramAt(step.program, path)) << step.program;
    ChildProcess child(path);
    ASSERT_TRUE(child.Started()) << step.program;
    ListedEntry entry = EntryOf(ListAll(Plugin()), child.Pid());
    ASSERT_FALSE(entry.name.empty()) << step.program;
    Answer column = Ask(entry.name, Description);
    Answer wide = AskW(entry.name, Description);
    std::string remote = "\\" + entry.name;
    ASSERT_EQ(Plugin().FsGetFile(remote.data(), local.data(), 1, nullptr), 0) << step.program;
    std::string report = test_support::ReadWholeFile(local);
    std::string line = "File description ----------------| " +
                       std::string(step.description != nullptr ? step.description : "N/A") + "\r\n";
    EXPECT_NE(report.find(line), std::string::npos) << step.program << "\n" << report;
    if (step.description != nullptr) {
      EXPECT_EQ(column.result, String) << step.program;
      EXPECT_EQ(column.Text(), step.description);
      EXPECT_EQ(wide.TextW(), Widen(step.description));
    } else {
      EXPECT_EQ(column.result, Empty) << step.program;
      EXPECT_EQ(wide.result, Empty) << step.program;
    }
  }
  DeleteFileA(local.c_str());
  DeleteFileA(path.c_str());
}

TEST_F(ContentFields, GiveTheCommandLineWithItsSpacesAndQuotes) {
  std::string expected = "\"" + test_support::TestProgramPath("sleeper.exe") + "\" " + Arguments;
  Answer commandLine = Ask(entry_.name, CommandLine);
  EXPECT_EQ(commandLine.result, String);
  EXPECT_EQ(commandLine.Text(), expected);
  Answer wide = AskW(entry_.name, CommandLine);
  EXPECT_EQ(wide.result, StringW);
  EXPECT_EQ(wide.TextW(), Widen(expected));
}

TEST_F(ContentFields, KeepATextOnceFetchedWhileTheListingHoldsTheProcess) {
  Answer before = Ask(entry_.name, CommandLine);
  ASSERT_EQ(before.result, String);
  Answer description = Ask(entry_.name, Description);
  ASSERT_TRUE(TerminateProcess(child_.Process(), 0));
  ASSERT_TRUE(child_.HasEnded(test_support::HangMilliseconds));
  // The process is gone; the last listing still holds it, with its texts.
  EXPECT_EQ(Ask(entry_.name, CommandLine).Text(), before.Text());
  EXPECT_EQ(Ask(entry_.name, Description).Text(), description.Text());
  EXPECT_EQ(Ask(entry_.name, Pid).As<DWORD>(), child_.Pid());
  // The next listing no longer has it.
  ListAll(Plugin());
  EXPECT_EQ(Ask(entry_.name, CommandLine).result, FileError);
}

TEST_F(ContentFields, GiveTheUserOfTheToken) {
  std::string expected = OwnUser();
  ASSERT_FALSE(expected.empty());
  Answer user = Ask(entry_.name, User);
  EXPECT_EQ(user.result, String);
  EXPECT_EQ(user.Text(), expected);
  EXPECT_EQ(AskW(entry_.name, User).TextW(), Widen(expected));
}

TEST_F(ContentFields, GiveTheCpuTimeAsSecondsWithItsClockText) {
  for (bool wide : {false, true}) {
    Answer time = wide ? AskW(entry_.name, CpuTime) : Ask(entry_.name, CpuTime);
    ASSERT_EQ(time.result, Floating);
    double seconds = time.As<double>();
    EXPECT_GE(seconds, 0.0);
    EXPECT_LT(seconds, 60.0);
    std::string text;
    if (wide) {
      for (const WCHAR* c = reinterpret_cast<const WCHAR*>(time.bytes.data() + 8); *c != 0; ++c) {
        text += static_cast<char>(*c);
      }
    } else {
      text = time.FloatingText();
    }
    // H:MM:SS.ss, here under a minute.
    ASSERT_EQ(text.size(), 10u) << text;
    EXPECT_EQ(text.substr(0, 5), "0:00:") << text;
    EXPECT_EQ(text[7], '.') << text;
  }
}

TEST_F(ContentFields, AnswerTheSameNameOnlyForTheListedFileName) {
  std::string otherImage = "other.exe" + test_support::PidEnding(child_.Pid());
  std::string absent = "sleeper.exe.FFFFFFF1";
  for (const std::string& name : {otherImage, absent, std::string("..")}) {
    EXPECT_EQ(Ask(name, Pid).result, FileError) << name;
    EXPECT_EQ(AskW(name, Pid).result, FileError) << name;
  }
  BYTE value[16];
  EXPECT_EQ(Content().GetValue(nullptr, Pid, 0, value, sizeof(value), 0), FileError);
  EXPECT_EQ(Content().GetValueW(nullptr, Pid, 0, value, sizeof(value), 0), FileError);
  EXPECT_EQ(AskW(entry_.name, Pid).result, Numeric32) << "the UTF-16 name of the same process";
  for (int field : {-1, static_cast<int>(FieldCount), 1000}) {
    EXPECT_EQ(Ask(entry_.name, field).result, NoSuchField) << field;
    EXPECT_EQ(AskW(entry_.name, field).result, NoSuchField) << field;
  }
  // The flag that would allow a delayed answer changes nothing.
  std::string remote = "\\" + entry_.name;
  DWORD pid = 0;
  EXPECT_EQ(Content().GetValue(remote.data(), Pid, 0, &pid, sizeof(pid), 1), Numeric32);
  EXPECT_EQ(pid, child_.Pid());
}

// A buffer that holds no character answers that there is no value, not an empty text.
TEST_F(ContentFields, CutTextsToSmallBuffersAnswerNothingWhereNoCharacterFitsAndNeverWritePastThem) {
  struct Case {
    bool wide;
    int maximumLength;
    int expectedResult;
    const char* expectedText;
  } cases[] = {
      {false, 8, String, "Sleeper"}, {false, 2, String, "S"},    {false, 1, Empty, nullptr},
      {false, 0, Empty, nullptr},    {true, 16, StringW, "Sleeper"}, {true, 15, StringW, "Sleepe"},
      {true, 4, StringW, "S"},       {true, 3, Empty, nullptr},      {true, 2, Empty, nullptr},
      {true, 1, Empty, nullptr},
  };
  for (const Case& c : cases) {
    Answer answer = c.wide ? AskW(entry_.name, Description, 0, c.maximumLength)
                           : Ask(entry_.name, Description, 0, c.maximumLength);
    EXPECT_EQ(answer.result, c.expectedResult) << c.wide << " " << c.maximumLength;
    EXPECT_TRUE(answer.GuardIntact(c.maximumLength)) << c.wide << " " << c.maximumLength;
    if (c.expectedText != nullptr) {
      if (c.wide) {
        EXPECT_EQ(answer.TextW(), Widen(c.expectedText)) << c.maximumLength;
      } else {
        EXPECT_EQ(answer.Text(), c.expectedText) << c.maximumLength;
      }
    }
  }
  // A number that does not fit writes nothing.
  struct NumberCase {
    int field;
    int maximumLength;
  } numbers[] = {{Pid, 3}, {WorkingSet, 7}, {Started, 7}, {CpuTime, 8}};
  for (const NumberCase& n : numbers) {
    Answer answer = Ask(entry_.name, n.field, 0, n.maximumLength);
    EXPECT_EQ(answer.result, Empty) << n.field;
    EXPECT_TRUE(answer.GuardIntact(0)) << n.field;
  }
  // A floating value whose text does not fit keeps the number and a cut text.
  Answer time = Ask(entry_.name, CpuTime, 0, 11);
  EXPECT_EQ(time.result, Floating);
  EXPECT_EQ(time.FloatingText(), "0:");
  EXPECT_TRUE(time.GuardIntact(11));
}

namespace {

// The processor time a process has used so far, in 100-nanosecond units: the
// sum of its threads' kernel and user times as the system keeps them (Wine
// answers GetProcessTimes of another process without them).
ULONGLONG ProcessorTimeOf(DWORD pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  ULONGLONG total = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != pid) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    FILETIME created, exited, kernel, user;
    if (GetThreadTimes(thread, &created, &exited, &kernel, &user)) {
      total += (static_cast<ULONGLONG>(kernel.dwHighDateTime) << 32 | kernel.dwLowDateTime) +
               (static_cast<ULONGLONG>(user.dwHighDateTime) << 32 | user.dwLowDateTime);
    }
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return total;
}

// Suspends or resumes every thread of a process; the number of threads.
int SuspendThreadsOf(DWORD pid, bool suspend) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != pid) continue;
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    if ((suspend ? SuspendThread(thread) : ResumeThread(thread)) != static_cast<DWORD>(-1)) ++count;
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return count;
}

// The steady clock, in 100-nanosecond units.
LONGLONG SteadyNow() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return counter.QuadPart / frequency.QuadPart * 10000000 + counter.QuadPart % frequency.QuadPart * 10000000 /
                                                               frequency.QuadPart;
}

// A listing, bracketed by what the system says each watched process has used
// before and after it.
struct BracketedListing {
  std::vector<ListedEntry> entries;
  LONGLONG startedAt, endedAt;
  std::vector<ULONGLONG> usedBefore, usedAfter;
};
BracketedListing ListWatching(const std::vector<DWORD>& pids) {
  BracketedListing listing;
  for (DWORD pid : pids) listing.usedBefore.push_back(ProcessorTimeOf(pid));
  listing.startedAt = SteadyNow();
  listing.entries = ListAll(Plugin());
  listing.endedAt = SteadyNow();
  for (DWORD pid : pids) listing.usedAfter.push_back(ProcessorTimeOf(pid));
  return listing;
}

// The shares of all processors' time that the watched process number `which`
// can have used between the two listings, the least and the most: the module
// samples inside each listing. Threads' times are counted in clock ticks of
// 10 ms, and a thread's and its process's counts may each lose part of one;
// the share's text rounds to 0.1 %.
struct ShareBounds {
  double least, most;
};
ShareBounds SharesBetween(const BracketedListing& from, const BracketedListing& to, size_t which) {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const double processors = system.dwNumberOfProcessors;
  const double tickSlack = 3 * 100000.0;
  double leastUsed = static_cast<double>(to.usedBefore[which]) - static_cast<double>(from.usedAfter[which]);
  double mostUsed = static_cast<double>(to.usedAfter[which]) - static_cast<double>(from.usedBefore[which]);
  double shortest = static_cast<double>(to.startedAt - from.endedAt);
  double longest = static_cast<double>(to.endedAt - from.startedAt);
  return {std::max(0.0, (leastUsed - tickSlack) * 100.0 / (longest * processors)) - 0.05,
          std::min(100.0, (mostUsed + tickSlack) * 100.0 / (shortest * processors)) + 0.05};
}

// Whether the module may show this share at listing `at` (listings[0] is
// the first) for the watched process `which`. It measures against the newest
// sample at least a second older and keeps a sample only a quarter of a
// second after the one before; the first two listings' samples (1.5 s
// apart) are kept for sure. A listing's moment is known only between its
// start and its end, and a loaded machine may stretch a listing, so each
// sample that may be the one measured against is allowed, with its bounds.
::testing::AssertionResult IsAShareItMayShow(double share, const std::vector<BracketedListing>& listings,
                                             size_t at, size_t which) {
  const LONGLONG second = 10000000, quarter = 2500000;
  const BracketedListing& now = listings[at];
  std::string tried;
  for (size_t from = 0; from < at; ++from) {
    bool mayBeASecondOlder = now.endedAt - listings[from].startedAt >= second;
    bool mayBeKept = from <= 1 || listings[from].endedAt - listings[1].startedAt >= quarter;
    bool aNewerOneIsSurelyUsed = false;
    for (size_t newer = from + 1; newer <= 1 && newer < at; ++newer) {
      aNewerOneIsSurelyUsed = aNewerOneIsSurelyUsed || now.startedAt - listings[newer].endedAt >= second;
    }
    if (!mayBeASecondOlder || !mayBeKept || aNewerOneIsSurelyUsed) continue;
    ShareBounds bounds = SharesBetween(listings[from], now, which);
    if (share >= bounds.least && share <= bounds.most) return ::testing::AssertionSuccess();
    tried += " [" + std::to_string(bounds.least) + ", " + std::to_string(bounds.most) + "] against listing " +
             std::to_string(from) + ";";
  }
  return ::testing::AssertionFailure() << share << " lies outside" << tried;
}

}  // namespace

// The first listing (the module forgot every earlier one) measures against a
// second kernel list of its own, so its columns have a share at once. Later
// shares are checked against what each child used by the system's count over
// the same interval, whatever the machine gave it.
TEST(ContentCpu, HasAShareAtTheFirstListingThenWhatTheSpinnerAndTheSleeperUsedOverTheLastSecondEvenMillisecondsApart) {
  ASSERT_NE(Content().GetValue, nullptr);
  void(WINAPI * forget)() = nullptr;
  test_support::Resolve(Plugin().module, "FsContentPluginUnloading", forget);
  ASSERT_NE(forget, nullptr);
  ChildProcess spinner("spinner.exe", "60000");
  ChildProcess sleeper("sleeper.exe", "60000");
  ASSERT_TRUE(spinner.Started());
  ASSERT_TRUE(sleeper.Started());
  const std::vector<DWORD> watched = {spinner.Pid(), sleeper.Pid()};
  forget();
  BracketedListing first = ListWatching(watched);
  std::string spinnerName = EntryOf(first.entries, spinner.Pid()).name;
  std::string sleeperName = EntryOf(first.entries, sleeper.Pid()).name;
  ASSERT_FALSE(spinnerName.empty());
  ASSERT_FALSE(sleeperName.empty());
  for (const std::string& name : {spinnerName, sleeperName}) {
    Answer share = Ask(name, Cpu);
    ASSERT_EQ(share.result, Floating) << name << " at the first listing";
    EXPECT_GE(share.As<double>(), 0.0) << name;
    EXPECT_LE(share.As<double>(), 100.0) << name;
  }

  // More than a second after the first listing, then twice more 5 ms apart,
  // as a host lists at each refresh: each measures against the first one, not
  // against the listing a few milliseconds before it. The spinner is
  // suspended for the last two: over those few milliseconds it uses nothing.
  Sleep(1500);
  std::vector<BracketedListing> later;
  std::vector<Answer> spinnerAnswers, sleeperAnswers;
  for (int listing = 0; listing < 3; ++listing) {
    if (listing == 1) {
      ASSERT_GT(SuspendThreadsOf(spinner.Pid(), true), 0);
    }
    if (listing > 0) Sleep(5);
    later.push_back(ListWatching(watched));
    spinnerAnswers.push_back(Ask(spinnerName, Cpu));
    sleeperAnswers.push_back(Ask(sleeperName, Cpu));
  }
  ShareBounds spinnerRan = SharesBetween(first, later[0], 0);
  ASSERT_GT(spinnerRan.least, 0.0) << "the spinner was given no processor time in 1.5 s";
  std::vector<BracketedListing> listings = {first};
  listings.insert(listings.end(), later.begin(), later.end());
  for (size_t listing = 0; listing < later.size(); ++listing) {
    SCOPED_TRACE("listing " + std::to_string(listing));
    ASSERT_EQ(spinnerAnswers[listing].result, Floating);
    ASSERT_EQ(sleeperAnswers[listing].result, Floating);
    EXPECT_TRUE(IsAShareItMayShow(spinnerAnswers[listing].As<double>(), listings, listing + 1, 0)) << "spinner";
    EXPECT_TRUE(IsAShareItMayShow(sleeperAnswers[listing].As<double>(), listings, listing + 1, 1)) << "sleeper";
  }
  // The display text is the share with one decimal and a per-cent sign.
  std::string text = spinnerAnswers[0].FloatingText();
  ASSERT_GE(text.size(), 5u) << text;
  EXPECT_EQ(text.substr(text.size() - 4, 2), std::string(".") + text[text.size() - 3]) << text;
  EXPECT_EQ(text.substr(text.size() - 2), " %") << text;
  // The number is the one the text shows.
  EXPECT_EQ(std::strtod(text.c_str(), nullptr), spinnerAnswers[0].As<double>()) << text;

  // A process started since the last listing has no share at the next one.
  ChildProcess newcomer("sleeper.exe", "60000");
  ASSERT_TRUE(newcomer.Started());
  std::string newcomerName = EntryOf(ListAll(Plugin()), newcomer.Pid()).name;
  ASSERT_FALSE(newcomerName.empty());
  EXPECT_EQ(Ask(newcomerName, Cpu).result, Empty) << "started since the previous listing";
}

// The 64-bit module reads a 32-bit process's own block; the 32-bit module
// asks the kernel (class 60) or reads a 64-bit process's block through the
// system's WOW64 calls, and answers nothing where the system has neither.
TEST(ContentOtherArchitecture, ReadsTheCommandLineOfAProcessOfTheOtherArchitecture) {
  ASSERT_NE(Content().GetValue, nullptr);
  std::string program = test_support::OtherBuildProgramPath("sleeper.exe");
  ASSERT_NE(GetFileAttributesA(program.c_str()), INVALID_FILE_ATTRIBUTES) << program << " (make builds both)";
  char fullPath[MAX_PATH];
  GetFullPathNameA(program.c_str(), MAX_PATH, fullPath, nullptr);
  std::string arguments = "60000 \"other architecture\"";
  std::string commandLine = "\"" + std::string(fullPath) + "\" " + arguments;
  // Asked once it runs: its command line is in place then.
  Answer answer, path, architecture, architectureW;
  {
    ChildProcess child(fullPath, arguments);
    ASSERT_TRUE(child.Started());
    std::string name = EntryOf(ListAll(Plugin()), child.Pid()).name;
    EXPECT_FALSE(name.empty());
    answer = Ask(name, CommandLine);
    path = Ask(name, Path);
    architecture = Ask(name, Architecture);
    architectureW = AskW(name, Architecture);
  }
  EXPECT_EQ(Lower(path.Text()), Lower(fullPath));
  EXPECT_EQ(architecture.result, String);
  EXPECT_EQ(architecture.Text(), sizeof(void*) == 8 ? "x86" : "x64");
  EXPECT_EQ(architectureW.TextW(), sizeof(void*) == 8 ? L"x86" : L"x64");
  if (answer.result == Empty) {
    EXPECT_EQ(sizeof(void*), 4u) << "the 64-bit module reads every process's block";
    EXPECT_EQ(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtWow64QueryInformationProcess64"), nullptr)
        << "the system has the WOW64 query";
    return;
  }
  EXPECT_EQ(answer.result, String);
  EXPECT_EQ(answer.Text(), commandLine);
}

namespace {

// The listed name of a PID, once a listing holds it (a child needs a moment).
std::string NameOnceListed(DWORD pid) {
  std::string name;
  inspector_test::WaitFor([&] { return !(name = EntryOf(ListAll(Plugin()), pid).name).empty(); },
                          test_support::HangMilliseconds);
  return name;
}

// The window program with a title and how long it answers its messages
// (negative: all the time), started through the UTF-16 command line.
std::wstring WindowProgram() { return Widen(test_support::TestProgramPath("unresponsive_window.exe")); }
std::wstring WindowArguments(const std::wstring& title, int answeringMilliseconds) {
  return L"\"" + title + L"\" " + std::to_wstring(answeringMilliseconds);
}

// Asks a field in a fresh listing until the answer's text is the expected
// one or the time is up; the last answer and when it came.
struct Awaited {
  Answer answer;
  DWORD milliseconds;
};
Awaited AwaitTextW(DWORD pid, int field, const std::wstring& expected, DWORD limit) {
  DWORD start = GetTickCount();
  Awaited awaited{};
  for (;;) {
    std::string name = EntryOf(ListAll(Plugin()), pid).name;
    awaited.answer = AskW(name, field);
    awaited.milliseconds = GetTickCount() - start;
    if ((awaited.answer.result == StringW && awaited.answer.TextW() == expected) || awaited.milliseconds > limit) {
      return awaited;
    }
    Sleep(200);
  }
}


}  // namespace

TEST_F(ContentFields, GiveTheArchitectureVersionTextsAndTheRecordsFigures) {
  Answer architecture = Ask(entry_.name, Architecture);
  EXPECT_EQ(architecture.result, String);
  EXPECT_EQ(architecture.Text(), sizeof(void*) == 8 ? "x64" : "x86");
  EXPECT_EQ(AskW(entry_.name, Architecture).TextW(), sizeof(void*) == 8 ? L"x64" : L"x86");
  // The program's version resource.
  EXPECT_EQ(Ask(entry_.name, Company).Text(), "Ravlet test makers");
  EXPECT_EQ(AskW(entry_.name, Company).TextW(), L"Ravlet test makers");
  EXPECT_EQ(Ask(entry_.name, FileVersion).Text(), "5.1.2600.0");
  EXPECT_EQ(AskW(entry_.name, FileVersion).TextW(), L"5.1.2600.0");

  std::string integrity = Ask(entry_.name, Integrity).Text();
  bool known = false;
  for (const char* level : {"System", "High", "Medium", "Low", "Untrusted"}) {
    known = known || integrity == level || integrity == std::string(level) + " (elevated)";
  }
  EXPECT_TRUE(known || integrity.empty()) << integrity;
  EXPECT_EQ(AskW(entry_.name, Integrity).TextW(), Widen(integrity));

  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(child_.Pid(), &session));
  EXPECT_EQ(Ask(entry_.name, Session).result, Numeric32);
  EXPECT_EQ(Ask(entry_.name, Session).As<DWORD>(), session);
  EXPECT_EQ(Ask(entry_.name, PageFaults).result, Numeric32);
  // A program without windows holds no USER objects.
  for (int field : {GdiObjects, UserObjects}) EXPECT_EQ(Ask(entry_.name, field).result, Numeric32) << field;
  EXPECT_EQ(Ask(entry_.name, UserObjects).As<DWORD>(), 0u);

  for (int field : {IoRead, IoWrite, IoOther, PeakWorkingSet, VirtualSize}) {
    Answer bytes = Ask(entry_.name, field, 0);
    EXPECT_EQ(bytes.result, Numeric64) << field;
    EXPECT_EQ(Ask(entry_.name, field, 1).As<ULONGLONG>(), bytes.As<ULONGLONG>() / 1024) << field;
    EXPECT_EQ(Ask(entry_.name, field, 2).As<ULONGLONG>(), bytes.As<ULONGLONG>() / 1048576) << field;
    EXPECT_EQ(Ask(entry_.name, field, 3).result, NoSuchField) << field;
  }
  EXPECT_GE(Ask(entry_.name, PeakWorkingSet).As<ULONGLONG>(), entry_.size);
  // A share and a rate come with the CPU share: at the first listing, or from the next one on.
  EXPECT_EQ(Ask(entry_.name, IoRate).result, Ask(entry_.name, Cpu).result);
  EXPECT_EQ(Ask(entry_.name, Status).result, Empty) << "a sleeper neither hangs nor is suspended";
  EXPECT_EQ(Ask(entry_.name, WindowTitle).result, Empty) << "a sleeper has no window";
}

namespace {

// Whether the system holds the window hung (it has not read its queue for a while).
bool SystemSaysHung(HWND window) { return IsHungAppWindow(window) != FALSE; }

}  // namespace

// The status follows the system's own verdict on the window, asked just
// before and just after the listing, however long the system takes to give it.
TEST(ContentStatus, AChildThatStopsReadingItsQueueIsNotRespondingOnceTheSystemHoldsItsWindowHung) {
  ASSERT_NE(Content().GetValueW, nullptr);
  ChildProcess answering(WindowProgram(), WindowArguments(L"Answering", -1));
  ChildProcess stopping(WindowProgram(), WindowArguments(L"About to stop", 300));
  ASSERT_TRUE(answering.Started());
  ASSERT_TRUE(stopping.Started());
  ASSERT_EQ(AwaitTextW(stopping.Pid(), WindowTitle, L"About to stop", test_support::HangMilliseconds).answer.TextW(),
            L"About to stop");
  ASSERT_EQ(AwaitTextW(answering.Pid(), WindowTitle, L"Answering", test_support::HangMilliseconds).answer.TextW(),
            L"Answering");
  HWND stoppingWindow = test_support::FirstVisibleWindowOf(stopping.Pid());
  HWND answeringWindow = test_support::FirstVisibleWindowOf(answering.Pid());
  ASSERT_NE(stoppingWindow, nullptr);
  ASSERT_NE(answeringWindow, nullptr);
  // While the system does not hold it hung, the status is empty.
  if (!SystemSaysHung(stoppingWindow)) {
    std::string name = EntryOf(ListAll(Plugin()), stopping.Pid()).name;
    Answer early = AskW(name, Status);
    if (!SystemSaysHung(stoppingWindow)) {
      EXPECT_EQ(early.result, Empty) << "not responding before the system says so";
    }
  }
  ASSERT_TRUE(inspector_test::WaitFor([&] { return SystemSaysHung(stoppingWindow); }, test_support::HangMilliseconds))
      << "the system never held the window hung";
  ASSERT_FALSE(SystemSaysHung(answeringWindow));
  std::vector<ListedEntry> entries = ListAll(Plugin());
  std::string stoppingName = EntryOf(entries, stopping.Pid()).name;
  std::string answeringName = EntryOf(entries, answering.Pid()).name;
  Answer wide = AskW(stoppingName, Status);
  Answer ansi = Ask(stoppingName, Status);
  ASSERT_TRUE(SystemSaysHung(stoppingWindow)) << "the window answered again";
  ASSERT_FALSE(SystemSaysHung(answeringWindow)) << "the answering window hung";
  EXPECT_EQ(wide.result, StringW);
  EXPECT_EQ(wide.TextW(), L"Not responding");
  EXPECT_EQ(ansi.result, String);
  EXPECT_EQ(ansi.Text(), "Not responding");
  EXPECT_EQ(Ask(answeringName, Status).result, Empty);
  EXPECT_EQ(AskW(answeringName, Status).result, Empty);
}

TEST(ContentStatus, AChildWhoseThreadsAreAllSuspendedIsSuspendedUntilResumed) {
  ASSERT_NE(Content().GetValueW, nullptr);
  ChildProcess child("sleeper.exe", "60000");
  ASSERT_TRUE(child.Started());
  ASSERT_FALSE(NameOnceListed(child.Pid()).empty());
  ASSERT_GT(SuspendThreadsOf(child.Pid(), true), 0);
  std::string name = EntryOf(ListAll(Plugin()), child.Pid()).name;
  Answer ansi = Ask(name, Status);
  Answer wide = AskW(name, Status);
  SuspendThreadsOf(child.Pid(), false);
  EXPECT_EQ(ansi.result, String);
  EXPECT_EQ(ansi.Text(), "Suspended");
  EXPECT_EQ(wide.result, StringW);
  EXPECT_EQ(wide.TextW(), L"Suspended");
  name = EntryOf(ListAll(Plugin()), child.Pid()).name;
  EXPECT_EQ(AskW(name, Status).result, Empty) << "resumed";
}

TEST(ContentWindowTitle, IsTheMainWindowsExactTitleInBothCharacterSets) {
  ASSERT_NE(Content().GetValueW, nullptr);
  // "Окно 日本語 😀 – test"
  const std::wstring unicodeTitle = L"\u041E\u043A\u043D\u043E \u65E5\u672C\u8A9E \U0001F600 \u2013 test";
  const std::wstring plainTitle = L"Plain title (42)";
  ChildProcess unicode(WindowProgram(), WindowArguments(unicodeTitle, -1));
  ChildProcess plain(WindowProgram(), WindowArguments(plainTitle, -1));
  ASSERT_TRUE(unicode.Started());
  ASSERT_TRUE(plain.Started());
  Awaited unicodeAnswer = AwaitTextW(unicode.Pid(), WindowTitle, unicodeTitle, test_support::HangMilliseconds);
  EXPECT_EQ(unicodeAnswer.answer.result, StringW);
  EXPECT_EQ(unicodeAnswer.answer.TextW(), unicodeTitle);
  ASSERT_EQ(AwaitTextW(plain.Pid(), WindowTitle, plainTitle, test_support::HangMilliseconds).answer.TextW(),
            plainTitle);
  Answer ansi = Ask(EntryOf(ListAll(Plugin()), plain.Pid()).name, WindowTitle);
  EXPECT_EQ(ansi.result, String);
  EXPECT_EQ(ansi.Text(), "Plain title (42)");
}

TEST(ContentTree, AGrandchildSortsRightUnderItsParentOneLevelDeeper) {
  ASSERT_NE(Content().GetValueW, nullptr);
  std::string sleeper = test_support::TestProgramPath("sleeper.exe");
  ChildProcess parent("parent.exe", "\"" + sleeper + "\" 60000");
  ASSERT_TRUE(parent.Started());
  // The grandchild: the listed process whose parent is the child and that
  // started after it (an older one may name the child's PID as its parent's).
  FILETIME created, exited, kernel, user;
  ASSERT_TRUE(GetProcessTimes(parent.Process(), &created, &exited, &kernel, &user));
  DWORD grandchildPid = 0;
  std::string parentName, grandchildName;
  const DWORD giveUp = GetTickCount() + test_support::HangMilliseconds;
  while (grandchildPid == 0 && static_cast<LONG>(giveUp - GetTickCount()) > 0) {
    std::vector<ListedEntry> entries = ListAll(Plugin());
    parentName = EntryOf(entries, parent.Pid()).name;
    for (const ListedEntry& entry : entries) {
      Answer parentPid = Ask(entry.name, ParentPid);
      // A process just created is listed before the system names its image.
      if (parentPid.result == Numeric32 && parentPid.As<DWORD>() == parent.Pid() &&
          entry.name.rfind("sleeper.exe.", 0) == 0 && CompareFileTime(&entry.date, &created) >= 0) {
        grandchildPid = Ask(entry.name, Pid).As<DWORD>();
        grandchildName = entry.name;
      }
    }
    if (grandchildPid == 0) Sleep(100);
  }
  ASSERT_NE(grandchildPid, 0u) << "the child starts a grandchild";
  Answer parentPlace = AskW(parentName, Tree);
  Answer grandchildPlace = AskW(grandchildName, Tree);
  Answer parentTreeName = AskW(parentName, TreeName);
  Answer grandchildTreeName = AskW(grandchildName, TreeName);
  Answer ansiTreeName = Ask(grandchildName, TreeName);
  Answer ansiPlace = Ask(grandchildName, Tree);
  HANDLE grandchild = OpenProcess(PROCESS_TERMINATE, FALSE, grandchildPid);
  if (grandchild != nullptr) {
    TerminateProcess(grandchild, 0);
    CloseHandle(grandchild);
  }

  ASSERT_EQ(parentPlace.result, Floating);
  ASSERT_EQ(grandchildPlace.result, Floating);
  EXPECT_EQ(grandchildPlace.As<double>(), parentPlace.As<double>() + 1) << "right under its parent";
  EXPECT_EQ(parentPlace.FloatingTextW(), parentTreeName.TextW()) << "the display text is the tree name";
  EXPECT_EQ(grandchildPlace.FloatingTextW(), grandchildTreeName.TextW());
  // The child is this test's only child, so its last sibling: its branch
  // continues with blanks, and the grandchild is the child's last child.
  std::wstring parentText = parentTreeName.TextW();
  const std::wstring parentEnding = L"\u2514\u2500 parent.exe";
  ASSERT_GE(parentText.size(), parentEnding.size());
  EXPECT_EQ(parentText.substr(parentText.size() - parentEnding.size()), parentEnding) << "one level below this test";
  std::wstring prefix = parentText.substr(0, parentText.size() - parentEnding.size());
  EXPECT_EQ(grandchildTreeName.TextW(), prefix + L"   \u2514\u2500 sleeper.exe");
  // The ANSI text draws the same branches, each character one character.
  ASSERT_EQ(ansiTreeName.result, String);
  std::string ansi = ansiTreeName.Text();
  const std::string ansiEnding = " sleeper.exe";
  ASSERT_GE(ansi.size(), ansiEnding.size());
  EXPECT_EQ(ansi.substr(ansi.size() - ansiEnding.size()), ansiEnding);
  EXPECT_EQ(Widen(ansi).size(), grandchildTreeName.TextW().size()) << ansi;
  EXPECT_EQ(ansiPlace.As<double>(), grandchildPlace.As<double>());
  EXPECT_EQ(ansiPlace.FloatingText(), ansi);
}
