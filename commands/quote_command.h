// The commands that a user types into the host's command line while the
// plugin's directory is open; the host hands them over as the verb
// "quote " followed by the typed text.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class QuoteCommandKind {
  Kill, KillTree, Suspend, Resume, Priority, Affinity, Restart, Holds, Find, Release, Save, Dump, Locate, Service, Help
};

// What "service" does with its service.
enum class ServiceAction { Start, Stop, Restart };

enum class QuoteTargetKind {
  Pid,       // a PID, decimal or 0x hexadecimal
  FileName,  // a file name as listed, ending in "." and the PID's 8 hexadecimal digits
  Invalid,   // neither
};

struct QuoteTarget {
  std::wstring text;  // as typed, without its quotes
  QuoteTargetKind kind = QuoteTargetKind::Invalid;
  DWORD pid = 0;
  std::wstring fileName;  // a file name without its leading backslash
};

struct QuoteCommand {
  QuoteCommandKind kind = QuoteCommandKind::Help;
  std::wstring word;  // the command as typed, for the messages
  DWORD priorityClass = 0;
  uint64_t affinityMask = 0;
  bool fullMemory = false;  // dump -f
  ServiceAction serviceAction = ServiceAction::Start;
  // The targets; for "service" the one NAME: a listed file name, or else a
  // service's short or display name.
  std::vector<QuoteTarget> targets;
  // The paths of holds and release, the text of find; the file of save and the folder of dump, when given.
  std::vector<std::wstring> paths;
  // Set when the line cannot run at all: the message that says why.
  std::wstring error;
};

// Words are compared without regard to case. Targets are separated by
// blanks; a target in double quotes may hold blanks (a file name may).
QuoteCommand ParseQuoteCommand(std::wstring_view line);

// The text of "help".
extern const wchar_t QuoteCommandHelp[];
