// The parser of typed lines: command words, options and targets, quoted or
// not, without acting on anything; its own unit so that it is tested alone.
#include "commands/quote_command.h"

// One line a command, without tabs: a host may draw a tab as a box.
const wchar_t QuoteCommandHelp[] =
    L"Commands of the task manager's directory, typed into the command line:\n"
    L"\n"
    L"kill TARGET... - ends each target\n"
    L"kill -t TARGET... - ends each target and every process it started, children first\n"
    L"suspend TARGET... - suspends every thread of each target\n"
    L"resume TARGET... - resumes every thread of each target\n"
    L"priority CLASS TARGET... - sets the priority class: idle, below, normal, above, high or realtime\n"
    L"affinity MASK TARGET... - sets the processors each target may run on: a mask in hexadecimal (0x3) or decimal (3)\n"
    L"restart TARGET - ends the target and starts its program again, with the same command line and folder\n"
    L"holds PATH... - names the processes that hold a file or anything in a folder, and offers to end them\n"
    L"find TEXT - names the processes that have open or have loaded a file whose path contains TEXT\n"
    L"release PATH... - closes the handles that processes hold to a file or anything in a folder; they go on running\n"
    L"save [FILE] - writes the processes and all their columns as a CSV file\n"
    L"dump [-f] TARGET [FOLDER] - writes a minidump of the target (-f: with all its memory); it goes on running\n"
    L"locate TARGET - shows the folder of the target's program in the panel\n"
    L"service start NAME - starts a service and waits until it runs\n"
    L"service stop NAME - stops a service, and those that depend on it, after asking\n"
    L"service restart NAME - stops a service, after asking, and starts it again\n"
    L"help or ? - shows these commands\n"
    L"\n"
    L"A TARGET is a file name as listed (notepad.exe.000004D8) or a PID (1240 or 0x4D8); "
    L"a name or path with blanks goes in double quotes. A service's NAME is its short or its display name "
    L"(Spooler or \"Print Spooler\"), or a process file, which stands for the services it runs. "
    L"Without FILE or FOLDER the task manager asks for a folder. Words may be typed in any case.";

namespace {

constexpr wchar_t ClassList[] = L"idle, below, normal, above, high or realtime";

struct PriorityWord {
  const wchar_t* word;
  DWORD priorityClass;
};
// The words are in lower case, as SameWord needs, and in the order ClassList gives them; a class
// added here must be added there too, or the messages will not offer it.
constexpr PriorityWord PriorityWords[] = {
    {L"idle", IDLE_PRIORITY_CLASS},     {L"below", BELOW_NORMAL_PRIORITY_CLASS},
    {L"normal", NORMAL_PRIORITY_CLASS}, {L"above", ABOVE_NORMAL_PRIORITY_CLASS},
    {L"high", HIGH_PRIORITY_CLASS},     {L"realtime", REALTIME_PRIORITY_CLASS},
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// Blank-separated words; a word that starts with a double quote runs to the
// next one, blanks included (an unclosed quote runs to the end).
std::vector<std::wstring> SplitWords(std::wstring_view line) {
  // A closing quote ends its word even when no blank follows, and a quote inside a word is an
  // ordinary character: a"b stays one word. The pair "" gives an empty word, so callers cannot
  // take it that a word has a first character.
  std::vector<std::wstring> words;
  size_t at = 0;
  while (at < line.size()) {
    if (IsBlank(line[at])) {
      ++at;
      continue;
    }
    size_t end;
    if (line[at] == L'"') {
      end = line.find(L'"', at + 1);
      if (end == std::wstring_view::npos) end = line.size();
      words.emplace_back(line.substr(at + 1, end - at - 1));
      // Steps over the closing quote. After an unclosed quote this lies one past the end, which
      // the loop's test takes as finished.
      at = end + 1;
      continue;
    }
    end = at;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    words.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// Changes A to Z only, whatever the locale; other letters, accented ones included, stay as they
// are and so compare by exact case.
wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// Lowers only the typed side, so the word compared with must itself be in lower case: a capital in
// it would never match.
bool SameWord(std::wstring_view typed, std::wstring_view word) {
  if (typed.size() != word.size()) return false;
  for (size_t i = 0; i < typed.size(); ++i) {
    if (Lower(typed[i]) != word[i]) return false;
  }
  return true;
}

// Gives -1 for a character that is no hexadecimal digit, which the readers take as a failure of
// the whole text.
int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  c = Lower(c);
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

// Ten digits are the length of the largest DWORD, 4294967295, and cannot overflow the 64-bit sum;
// the range test after the loop then refuses 4294967296 and above. The value is written only on
// success, so a failed read leaves the caller's default.
bool ReadDecimal(std::wstring_view text, DWORD& value) {
  if (text.empty() || text.size() > 10) return false;
  ULONGLONG number = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    number = number * 10 + static_cast<ULONGLONG>(c - L'0');
  }
  if (number > 0xFFFFFFFFull) return false;
  value = static_cast<DWORD>(number);
  return true;
}

// Eight digits fill the 32 bits exactly, so the shift never pushes a digit out. Leading zeros
// count towards the eight, and a "0x" must be cut off before the call.
bool ReadHex(std::wstring_view text, DWORD& value) {
  if (text.empty() || text.size() > 8) return false;
  DWORD number = 0;
  for (wchar_t c : text) {
    int digit = HexValue(c);
    if (digit < 0) return false;
    number = (number << 4) | static_cast<DWORD>(digit);
  }
  value = number;
  return true;
}

// A mask of up to 64 bits: 0x and hexadecimal digits, or decimal.
bool ReadMask(std::wstring_view text, uint64_t& mask) {
  uint64_t number = 0;
  if (text.size() > 2 && text[0] == L'0' && Lower(text[1]) == L'x') {
    text.remove_prefix(2);
    if (text.size() > 16) return false;
    for (wchar_t c : text) {
      int digit = HexValue(c);
      if (digit < 0) return false;
      number = (number << 4) | static_cast<uint64_t>(digit);
    }
  } else {
    if (text.empty() || text.size() > 20) return false;
    for (wchar_t c : text) {
      if (c < L'0' || c > L'9') return false;
      uint64_t digit = static_cast<uint64_t>(c - L'0');
      // Tests before multiplying, as the product could wrap round. With 1844674407370955161 read
      // so far, a last digit 5 passes and gives the largest 64-bit number, while a 6 lowers the
      // quotient to 1844674407370955160 and is refused.
      if (number > (UINT64_MAX - digit) / 10) return false;
      number = number * 10 + digit;
    }
  }
  mask = number;
  return true;
}

// Hexadecimal needs the prefix: 0x4D8 and 1240 name the same PID, but a bare 4D8 is not a PID. A
// lone "0x" goes to the decimal reader, which refuses its x.
bool ReadPid(std::wstring_view text, DWORD& pid) {
  if (text.size() > 2 && text[0] == L'0' && Lower(text[1]) == L'x') return ReadHex(text.substr(2), pid);
  return ReadDecimal(text, pid);
}

// Tries the PID first, then the listed file name. A text that is neither comes back as Invalid
// with the text kept, and is not an error here: a service's name usually ends up so, and for other
// commands it is left to whoever runs them.
QuoteTarget ReadTarget(const std::wstring& text) {
  QuoteTarget target;
  target.text = text;
  if (ReadPid(text, target.pid)) {
    target.kind = QuoteTargetKind::Pid;
    return target;
  }
  std::wstring_view name(text);
  if (!name.empty() && name[0] == L'\\') name.remove_prefix(1);
  // The listing's ending: "." and the PID in 8 hexadecimal digits.
  constexpr size_t EndingLength = 9;
  // The length is tested first, as the index would wrap below zero for a shorter name. For
  // notepad.exe.000004D8 the ninth character from the end is the dot, and the eight after it give
  // PID 1240.
  if (name.size() >= EndingLength && name[name.size() - EndingLength] == L'.' &&
      ReadHex(name.substr(name.size() - 8), target.pid)) {
    target.kind = QuoteTargetKind::FileName;
    target.fileName.assign(name);
  }
  return target;
}

// Works on a copy that keeps the kind and word set so far. A line that fails before its command is
// known still has the default kind, Help, so error must be looked at before kind.
QuoteCommand Failure(QuoteCommand command, std::wstring error) {
  command.error = std::move(error);
  return command;
}

}  // namespace

// The first word picks the branch. A branch either returns a finished command or a failure, or
// leaves its targets to the shared loop at the end, which reads the words from firstTarget on.
// Only the form of the line is judged here; whether a process, path or service exists is not
// looked up.
QuoteCommand ParseQuoteCommand(std::wstring_view line) {
  QuoteCommand command;
  std::vector<std::wstring> words = SplitWords(line);
  if (words.empty()) return Failure(command, L"No command. Type \"help\" for the commands.");
  const std::wstring& word = words[0];
  // Index of the first word that is a target; it moves to 2 when an option, a class or a mask
  // stands before the targets.
  size_t firstTarget = 1;
  if (SameWord(word, L"help") || word == L"?") {
    command.kind = QuoteCommandKind::Help;
    command.word = L"help";
    return command;
  }
  if (SameWord(word, L"kill")) {
    command.kind = QuoteCommandKind::Kill;
    command.word = L"kill";
    // An option, unless it reads as a target (an image name may begin with "-").
    if (words.size() > 1 && !words[1].empty() && words[1][0] == L'-' &&
        (SameWord(words[1], L"-t") || ReadTarget(words[1]).kind == QuoteTargetKind::Invalid)) {
      // Only an unreadable word gets here besides -t: "kill -x" fails, while "kill
      // -x.exe.000004D8" names a listed file and goes on as a target.
      if (!SameWord(words[1], L"-t")) {
        return Failure(command, L"Unknown option \"" + words[1] +
                                    L"\" of \"kill\": \"kill -t\" ends a process with all it started.");
      }
      command.kind = QuoteCommandKind::KillTree;
      command.word = L"kill -t";
      firstTarget = 2;
    }
  } else if (SameWord(word, L"suspend")) {
    command.kind = QuoteCommandKind::Suspend;
    command.word = L"suspend";
  } else if (SameWord(word, L"resume")) {
    command.kind = QuoteCommandKind::Resume;
    command.word = L"resume";
  } else if (SameWord(word, L"priority")) {
    command.kind = QuoteCommandKind::Priority;
    command.word = L"priority";
    if (words.size() < 2) {
      return Failure(command, std::wstring(L"\"priority\" needs a class: ") + ClassList + L".");
    }
    bool known = false;
    for (const PriorityWord& entry : PriorityWords) {
      if (SameWord(words[1], entry.word)) {
        command.priorityClass = entry.priorityClass;
        known = true;
      }
    }
    if (!known) {
      return Failure(command, L"Unknown priority class \"" + words[1] + L"\": use " + ClassList + L".");
    }
    firstTarget = 2;
  } else if (SameWord(word, L"affinity")) {
    command.kind = QuoteCommandKind::Affinity;
    command.word = L"affinity";
    // The size test must come first, as there may be no second word. The mask 0 and bits beyond
    // the system's processors pass here; IsMaskOfTheSystem refuses them when the command runs.
    if (words.size() < 2 || !ReadMask(words[1], command.affinityMask)) {
      std::wstring given = words.size() < 2 ? L"\"affinity\" needs a mask" : L"Unknown mask \"" + words[1] + L"\"";
      return Failure(command, given + L": give it in hexadecimal (0x3) or decimal (3), one bit a processor.");
    }
    firstTarget = 2;
  } else if (SameWord(word, L"restart")) {
    command.kind = QuoteCommandKind::Restart;
    command.word = L"restart";
    // Only the surplus is refused here; a missing target is caught by the shared check at the end.
    if (words.size() > 2) return Failure(command, L"\"restart\" takes one target.");
  } else if (SameWord(word, L"locate")) {
    command.kind = QuoteCommandKind::Locate;
    command.word = L"locate";
    if (words.size() > 2) return Failure(command, L"\"locate\" takes one target.");
  } else if (SameWord(word, L"service")) {
    command.kind = QuoteCommandKind::Service;
    command.word = L"service";
    constexpr wchar_t Usage[] = L"\"service\" needs start, stop or restart and a service's name: service restart "
                                L"Spooler.";
    if (words.size() < 2) return Failure(command, Usage);
    if (SameWord(words[1], L"start")) {
      command.serviceAction = ServiceAction::Start;
    } else if (SameWord(words[1], L"stop")) {
      command.serviceAction = ServiceAction::Stop;
    } else if (SameWord(words[1], L"restart")) {
      command.serviceAction = ServiceAction::Restart;
    } else {
      return Failure(command, Usage);
    }
    // Set only once the action is known and then lowered, so that "Service STOP" appears in
    // messages as "service stop".
    command.word = L"service " + words[1];
    for (wchar_t& c : command.word) c = Lower(c);
    if (words.size() < 3) return Failure(command, Usage);
    // One NAME: a display name typed without its quotes is taken whole.
    std::wstring name = words[2];
    // Rejoined with single blanks: service stop Print Spooler gives "Print Spooler", the same as
    // with quotes, but a run of several blanks survives only inside quotes.
    for (size_t i = 3; i < words.size(); ++i) name += L" " + words[i];
    command.targets.push_back(ReadTarget(name));
    return command;
  } else if (SameWord(word, L"holds") || SameWord(word, L"release")) {
    bool holds = SameWord(word, L"holds");
    command.kind = holds ? QuoteCommandKind::Holds : QuoteCommandKind::Release;
    command.word = holds ? L"holds" : L"release";
    command.paths.assign(words.begin() + 1, words.end());
    if (command.paths.empty()) {
      return Failure(command, L"\"" + command.word +
                                  L"\" needs a path: a file or a folder (in double quotes when it has blanks).");
    }
    return command;
  } else if (SameWord(word, L"find")) {
    command.kind = QuoteCommandKind::Find;
    command.word = L"find";
    // The words as one text: "find my file" looks for "my file".
    std::wstring text;
    for (size_t at = 1; at < words.size(); ++at) text += (at > 1 ? L" " : L"") + words[at];
    // Catches both a bare "find" and find "", whose one word is empty.
    if (text.empty()) {
      return Failure(command, L"\"find\" needs a text: a part of the path of a file or a module, such as "
                              L"sqlite3.dll or \\logs\\.");
    }
    command.paths.push_back(std::move(text));
    return command;
  } else if (SameWord(word, L"save")) {
    command.kind = QuoteCommandKind::Save;
    command.word = L"save";
    if (words.size() > 2) {
      return Failure(command, L"\"save\" takes one file name at most; a name with blanks goes in double quotes.");
    }
    // Leaves paths empty when no file was typed, which is no error: the name is optional.
    command.paths.assign(words.begin() + 1, words.end());
    return command;
  } else if (SameWord(word, L"dump")) {
    command.kind = QuoteCommandKind::Dump;
    command.word = L"dump";
    if (words.size() > 1 && SameWord(words[1], L"-f")) {
      command.fullMemory = true;
      command.word = L"dump -f";
      firstTarget = 2;
    }
    // firstTarget already counts the option, so the limit is three words for "dump 1240 C:\Dumps"
    // and four with -f.
    if (words.size() > firstTarget + 2) {
      return Failure(command, L"\"dump\" takes one target and a folder at most; a folder with blanks goes in "
                              L"double quotes.");
    }
    // The folder goes to paths, not targets, so that a folder's name is never read as a PID or a
    // listed file.
    if (words.size() == firstTarget + 2) command.paths.push_back(words[firstTarget + 1]);
    if (words.size() > firstTarget) command.targets.push_back(ReadTarget(words[firstTarget]));
    if (command.targets.empty()) {
      return Failure(command, L"\"" + command.word + L"\" needs a target: a file name as listed or a PID.");
    }
    return command;
  } else {
    return Failure(command, L"Unknown command \"" + word + L"\". Type \"help\" for the commands.");
  }
  // Shared by the commands that act on processes and have not returned above. A target typed twice
  // is kept twice, and Invalid ones stay in the list, so only a line with no target word at all
  // fails here, such as "priority high".
  for (size_t i = firstTarget; i < words.size(); ++i) command.targets.push_back(ReadTarget(words[i]));
  if (command.targets.empty()) {
    return Failure(command, L"\"" + command.word + L"\" needs a target: a file name as listed or a PID.");
  }
  return command;
}
