// The parser of the commands typed into the host's command line, by a table
// of lines and what each must give.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "commands/quote_command.h"

namespace {

// What one target on a typed line must parse to. Both valid forms carry a PID: "1240" is read as a
// decimal number, while "notepad.exe.000004D8" yields 0x4D8 from the eight hexadecimal digits at
// its end.
struct ExpectedTarget {
  QuoteTargetKind kind;
  // Must be 0 for an invalid target, since the test compares it for that kind too.
  DWORD pid;
  const wchar_t* fileName;  // for a file name: without its leading backslash
};

// One typed line and all it must give. When the parser reports an error, only the error text is
// compared, so the other fields of such a row do not affect the result.
struct Case {
  const wchar_t* line;
  QuoteCommandKind kind;
  // The command in its normal spelling, whatever was typed: "Kill -T" gives "kill -t" and "?"
  // gives "help".
  const wchar_t* word;
  // Holds the Windows constant for the typed class word, so "Below" gives
  // BELOW_NORMAL_PRIORITY_CLASS. It is 0 for commands that take no class.
  DWORD priorityClass;
  // In the order typed, with repeats kept: "KILL 0x4D8 0X4d8" must give the same PID twice.
  std::vector<ExpectedTarget> targets;
  const wchar_t* error;  // empty when the line runs
};

// Short names for the enumerators keep the rows below readable. Invalid marks a word that is
// neither a PID nor a file name with its PID ending.
constexpr QuoteTargetKind Pid = QuoteTargetKind::Pid;
constexpr QuoteTargetKind Name = QuoteTargetKind::FileName;
constexpr QuoteTargetKind Invalid = QuoteTargetKind::Invalid;

// One row walks the limits of a PID: 4294967295 fills 32 bits and is accepted, 4294967296 is one
// too large, "0x" has no digits, 0x123456789 needs 33 bits and "12a" has a letter in a decimal
// number. A bad target becomes an Invalid entry and not an error of the line, so the good ones
// beside it are still read.
const Case Cases[] = {
    // Commands, in any case, with the targets' forms.
    {L"kill 1240", QuoteCommandKind::Kill, L"kill", 0, {{Pid, 1240, L""}}, L""},
    {L"KILL 0x4D8 0X4d8", QuoteCommandKind::Kill, L"kill", 0, {{Pid, 0x4D8, L""}, {Pid, 0x4D8, L""}}, L""},
    {L"kill notepad.exe.000004D8", QuoteCommandKind::Kill, L"kill", 0,
     {{Name, 0x4D8, L"notepad.exe.000004D8"}}, L""},
    {L"kill \\notepad.exe.000004d8", QuoteCommandKind::Kill, L"kill", 0,
     {{Name, 0x4D8, L"notepad.exe.000004d8"}}, L""},
    {L"  kill\t\"my program.exe.00000010\"   12 ", QuoteCommandKind::Kill, L"kill", 0,
     {{Name, 0x10, L"my program.exe.00000010"}, {Pid, 12, L""}}, L""},
    {L"kill -t 100 200", QuoteCommandKind::KillTree, L"kill -t", 0, {{Pid, 100, L""}, {Pid, 200, L""}}, L""},
    {L"Kill -T \\a.exe.00000064", QuoteCommandKind::KillTree, L"kill -t", 0, {{Name, 0x64, L"a.exe.00000064"}},
     L""},
    // An image name may begin with "-": then it is a target, not an option.
    {L"kill -x.exe.00000064", QuoteCommandKind::Kill, L"kill", 0, {{Name, 0x64, L"-x.exe.00000064"}}, L""},
    {L"suspend 7", QuoteCommandKind::Suspend, L"suspend", 0, {{Pid, 7, L""}}, L""},
    {L"Resume 0x7", QuoteCommandKind::Resume, L"resume", 0, {{Pid, 7, L""}}, L""},
    {L"priority idle 5", QuoteCommandKind::Priority, L"priority", IDLE_PRIORITY_CLASS, {{Pid, 5, L""}}, L""},
    {L"priority Below 5", QuoteCommandKind::Priority, L"priority", BELOW_NORMAL_PRIORITY_CLASS, {{Pid, 5, L""}}, L""},
    {L"priority normal 5", QuoteCommandKind::Priority, L"priority", NORMAL_PRIORITY_CLASS, {{Pid, 5, L""}}, L""},
    {L"priority ABOVE 5", QuoteCommandKind::Priority, L"priority", ABOVE_NORMAL_PRIORITY_CLASS, {{Pid, 5, L""}}, L""},
    {L"priority high 5 6", QuoteCommandKind::Priority, L"priority", HIGH_PRIORITY_CLASS,
     {{Pid, 5, L""}, {Pid, 6, L""}}, L""},
    {L"priority realtime 5", QuoteCommandKind::Priority, L"priority", REALTIME_PRIORITY_CLASS, {{Pid, 5, L""}}, L""},
    {L"help", QuoteCommandKind::Help, L"help", 0, {}, L""},
    {L"HELP me", QuoteCommandKind::Help, L"help", 0, {}, L""},
    {L"?", QuoteCommandKind::Help, L"help", 0, {}, L""},
    // Targets that are neither form are kept, to be named in the message.
    {L"kill notepad 4294967295 4294967296 0x 0x123456789 12a", QuoteCommandKind::Kill, L"kill", 0,
     {{Invalid, 0, L""}, {Pid, 0xFFFFFFFFu, L""}, {Invalid, 0, L""}, {Invalid, 0, L""}, {Invalid, 0, L""},
      {Invalid, 0, L""}},
     L""},
    {L"kill a.exe.0000006G .00000010", QuoteCommandKind::Kill, L"kill", 0,
     {{Invalid, 0, L""}, {Name, 0x10, L".00000010"}}, L""},
    // Lines that cannot run.
    {L"", QuoteCommandKind::Help, L"", 0, {}, L"No command. Type \"help\" for the commands."},
    {L"   ", QuoteCommandKind::Help, L"", 0, {}, L"No command. Type \"help\" for the commands."},
    {L"stop 12", QuoteCommandKind::Help, L"", 0, {}, L"Unknown command \"stop\". Type \"help\" for the commands."},
    {L"kill", QuoteCommandKind::Kill, L"kill", 0, {},
     L"\"kill\" needs a target: a file name as listed or a PID."},
    {L"kill -t", QuoteCommandKind::KillTree, L"kill -t", 0, {},
     L"\"kill -t\" needs a target: a file name as listed or a PID."},
    {L"kill -f 12", QuoteCommandKind::Kill, L"kill", 0, {},
     L"Unknown option \"-f\" of \"kill\": \"kill -t\" ends a process with all it started."},
    {L"suspend", QuoteCommandKind::Suspend, L"suspend", 0, {},
     L"\"suspend\" needs a target: a file name as listed or a PID."},
    {L"resume  ", QuoteCommandKind::Resume, L"resume", 0, {},
     L"\"resume\" needs a target: a file name as listed or a PID."},
    {L"priority", QuoteCommandKind::Priority, L"priority", 0, {},
     L"\"priority\" needs a class: idle, below, normal, above, high or realtime."},
    {L"priority fast 12", QuoteCommandKind::Priority, L"priority", 0, {},
     L"Unknown priority class \"fast\": use idle, below, normal, above, high or realtime."},
    {L"priority high", QuoteCommandKind::Priority, L"priority", HIGH_PRIORITY_CLASS, {},
     L"\"priority\" needs a target: a file name as listed or a PID."},
    // An unclosed quote runs to the end of the line.
    {L"kill \"a b.exe.00000010", QuoteCommandKind::Kill, L"kill", 0, {{Name, 0x10, L"a b.exe.00000010"}}, L""},
};

// Only the parser runs here, so the PIDs in the table need not belong to any process and nothing
// is ended or suspended.
TEST(QuoteCommandParser, EachLineGivesItsCommandTargetsOrError) {
  for (const Case& expected : Cases) {
    // All rows share the same checks, so the typed line has to be added to a failure's message to
    // tell which row it came from.
    SCOPED_TRACE(testing::Message() << "line: \"" << std::wstring(expected.line) << "\"");
    QuoteCommand command = ParseQuoteCommand(expected.line);
    // Compared for good lines as well, where the expected text is empty: an unexpected error is
    // reported here before the row is left.
    EXPECT_EQ(command.error, expected.error);
    // This asks for the error the parser gave, not the expected one. If a line that should fail is
    // accepted, the check above reports it and the remaining fields are compared as well.
    if (!command.error.empty()) continue;
    // The casts let a failure print the two kinds as plain numbers.
    EXPECT_EQ(static_cast<int>(command.kind), static_cast<int>(expected.kind));
    EXPECT_EQ(command.word, expected.word);
    EXPECT_EQ(command.priorityClass, expected.priorityClass);
    // The loop below indexes the parsed targets by the expected count, so a different size must
    // stop the test here. That also skips the rows after this one.
    ASSERT_EQ(command.targets.size(), expected.targets.size());
    for (size_t i = 0; i < expected.targets.size(); ++i) {
      // Adds the position to the trace of the line, since one line may hold several targets: in
      // "kill 100 200", target 1 is 200.
      SCOPED_TRACE(testing::Message() << "target " << i);
      EXPECT_EQ(static_cast<int>(command.targets[i].kind), static_cast<int>(expected.targets[i].kind));
      EXPECT_EQ(command.targets[i].pid, expected.targets[i].pid);
      // The name keeps the letter case it was typed in, without the leading backslash:
      // "\notepad.exe.000004d8" gives "notepad.exe.000004d8". PIDs and invalid words must leave it
      // empty.
      EXPECT_EQ(command.targets[i].fileName, expected.targets[i].fileName);
      // The typed text must be there even for an invalid target, because the message to the user
      // names the target by it.
      EXPECT_FALSE(command.targets[i].text.empty());
    }
  }
}

// The commands with masks, paths and folders.
struct ArgumentCase {
  // The same parser is called as for the table above; these rows add the fields that the simpler
  // commands leave unused.
  const wchar_t* line;
  QuoteCommandKind kind;
  const wchar_t* word;
  // 64 bits wide, so 18446744073709551615 and 0xFFFFFFFFFFFFFFFF both give UINT64_MAX. It is 0 for
  // commands without a mask, and also for a typed mask of 0.
  uint64_t mask;
  // Set by the option "-f" of "dump", typed in either case; the word then becomes "dump -f".
  bool fullMemory;
  // Paths come without their quotes. For "find" the words are joined by single blanks into one
  // entry, so my "old file" gives "my old file"; for "dump" the entry is the folder, and for
  // "save" it is the file name, if one was given.
  std::vector<std::wstring> paths;
  // The numbers alone are enough here, as the kinds and file names of targets are covered by the
  // first table.
  std::vector<DWORD> targets;  // the PIDs
  const wchar_t* error;
};

// The mask 18446744073709551616 is one above the largest 64-bit value and must be refused, not
// wrapped to 0. Other rows hold the limits on arguments: "restart" refuses a second target, "save"
// a second name and "dump" a second folder, while "save" alone is valid.
const ArgumentCase ArgumentCases[] = {
    {L"affinity 0x3 12 0x10", QuoteCommandKind::Affinity, L"affinity", 3, false, {}, {12, 0x10}, L""},
    {L"AFFINITY 18446744073709551615 5", QuoteCommandKind::Affinity, L"affinity", UINT64_MAX, false, {}, {5}, L""},
    {L"affinity 0xFFFFFFFFFFFFFFFF 5", QuoteCommandKind::Affinity, L"affinity", UINT64_MAX, false, {}, {5}, L""},
    // 0 parses: it is refused against the system's processors, with the targets.
    {L"affinity 0 5", QuoteCommandKind::Affinity, L"affinity", 0, false, {}, {5}, L""},
    {L"affinity", QuoteCommandKind::Affinity, L"affinity", 0, false, {}, {},
     L"\"affinity\" needs a mask: give it in hexadecimal (0x3) or decimal (3), one bit a processor."},
    {L"affinity 18446744073709551616 5", QuoteCommandKind::Affinity, L"affinity", 0, false, {}, {},
     L"Unknown mask \"18446744073709551616\": give it in hexadecimal (0x3) or decimal (3), one bit a processor."},
    {L"affinity 0x1FFFFFFFFFFFFFFFF 5", QuoteCommandKind::Affinity, L"affinity", 0, false, {}, {},
     L"Unknown mask \"0x1FFFFFFFFFFFFFFFF\": give it in hexadecimal (0x3) or decimal (3), one bit a processor."},
    {L"affinity 3", QuoteCommandKind::Affinity, L"affinity", 3, false, {}, {},
     L"\"affinity\" needs a target: a file name as listed or a PID."},
    {L"restart 0x10", QuoteCommandKind::Restart, L"restart", 0, false, {}, {0x10}, L""},
    {L"restart 1 2", QuoteCommandKind::Restart, L"restart", 0, false, {}, {}, L"\"restart\" takes one target."},
    {L"holds \"C:\\a b\\c.txt\" d.txt", QuoteCommandKind::Holds, L"holds", 0, false, {L"C:\\a b\\c.txt", L"d.txt"},
     {}, L""},
    {L"holds", QuoteCommandKind::Holds, L"holds", 0, false, {}, {},
     L"\"holds\" needs a path: a file or a folder (in double quotes when it has blanks)."},
    {L"find \\logs\\", QuoteCommandKind::Find, L"find", 0, false, {L"\\logs\\"}, {}, L""},
    {L"FIND my  \"old file\"", QuoteCommandKind::Find, L"find", 0, false, {L"my old file"}, {}, L""},
    {L"find", QuoteCommandKind::Find, L"find", 0, false, {}, {},
     L"\"find\" needs a text: a part of the path of a file or a module, such as sqlite3.dll or \\logs\\."},
    {L"release \"C:\\a b\\c.txt\" d", QuoteCommandKind::Release, L"release", 0, false, {L"C:\\a b\\c.txt", L"d"},
     {}, L""},
    {L"release", QuoteCommandKind::Release, L"release", 0, false, {}, {},
     L"\"release\" needs a path: a file or a folder (in double quotes when it has blanks)."},
    {L"save", QuoteCommandKind::Save, L"save", 0, false, {}, {}, L""},
    {L"Save \"C:\\my lists\\now.csv\"", QuoteCommandKind::Save, L"save", 0, false, {L"C:\\my lists\\now.csv"}, {},
     L""},
    {L"save a b", QuoteCommandKind::Save, L"save", 0, false, {}, {},
     L"\"save\" takes one file name at most; a name with blanks goes in double quotes."},
    {L"dump 12", QuoteCommandKind::Dump, L"dump", 0, false, {}, {12}, L""},
    {L"dump -F 12 \"C:\\dumps here\"", QuoteCommandKind::Dump, L"dump -f", 0, true, {L"C:\\dumps here"}, {12}, L""},
    {L"dump -f", QuoteCommandKind::Dump, L"dump -f", 0, true, {}, {},
     L"\"dump -f\" needs a target: a file name as listed or a PID."},
    {L"dump 12 C:\\a C:\\b", QuoteCommandKind::Dump, L"dump", 0, false, {}, {},
     L"\"dump\" takes one target and a folder at most; a folder with blanks goes in double quotes."},
};

// Follows the same course as the test above: the error first, then the remaining fields for lines
// that parsed.
TEST(QuoteCommandParser, MasksPathsAndFoldersAreRead) {
  for (const ArgumentCase& expected : ArgumentCases) {
    SCOPED_TRACE(testing::Message() << "line: \"" << std::wstring(expected.line) << "\"");
    QuoteCommand command = ParseQuoteCommand(expected.line);
    EXPECT_EQ(command.error, expected.error);
    // What the command holds beside its error is left open for a refused line, so nothing more is
    // checked.
    if (!command.error.empty()) continue;
    EXPECT_EQ(static_cast<int>(command.kind), static_cast<int>(expected.kind));
    EXPECT_EQ(command.word, expected.word);
    EXPECT_EQ(command.affinityMask, expected.mask);
    EXPECT_EQ(command.fullMemory, expected.fullMemory);
    // Compares the whole list, so the number of paths and their order count too.
    EXPECT_EQ(command.paths, expected.paths);
    // Guards the indexing in the next loop against a shorter list.
    ASSERT_EQ(command.targets.size(), expected.targets.size());
    for (size_t i = 0; i < expected.targets.size(); ++i) EXPECT_EQ(command.targets[i].pid, expected.targets[i]);
  }
}

// The forms are listed by hand, so a command added to the parser is covered only once its form is
// added here.
TEST(QuoteCommandParser, HelpNamesEveryCommand) {
  // A string object is needed for the search by find below.
  std::wstring help = QuoteCommandHelp;
  for (const wchar_t* word : {L"kill TARGET", L"kill -t TARGET", L"suspend TARGET", L"resume TARGET",
                              L"priority CLASS TARGET", L"affinity MASK TARGET", L"restart TARGET", L"holds PATH",
                              L"find TEXT", L"release PATH", L"save [FILE]", L"dump [-f] TARGET [FOLDER]", L"help or ?"}) {
    // The search is exact, including case and the argument words, so rewording the help means
    // changing this list. A missing form does not end the loop, and one run reports all that are
    // absent.
    EXPECT_NE(help.find(word), std::wstring::npos) << std::wstring(word);
  }
}

}  // namespace
