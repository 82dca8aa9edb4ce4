// The texts every command's messages share: the name a process is listed
// under, why an action failed, and what a command did with one target.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "backend/process_layer/process_actions.h"

// What a command did with one target: the note of a success (empty for
// none), or why it failed.
struct TargetAnswer {
  bool done = false;
  std::wstring text;
};

// The name under which the listing shows a process, as the messages name it.
std::wstring ListedName(std::wstring_view imageName, DWORD pid);
std::wstring ListedName(const process_actions::ProcessRecord& record);
// The word of a priority class as the log names it ("high", "below normal").
std::wstring PriorityClassWord(DWORD priorityClass);
// Why an action on a process failed, as the messages say it.
std::wstring ResultText(process_actions::ActionResult result);

// A count with its noun: "1 process", "2 processes".
std::wstring Count(size_t count, const wchar_t* one, const wchar_t* many);
// The text ending as a sentence: with a full stop unless it ends with one,
// a question mark or an exclamation mark.
std::wstring AsSentence(std::wstring text);

// The width, in characters, that the lines of a message or question are
// wrapped at: the host's boxes are as wide as their longest line.
constexpr size_t MessageWidth = 60;
// The text with each longer line broken at its blanks, each part after the
// first with the line's indent. A word longer than a line (a name, a
// command) is never broken, and a line that names a path is left whole.
std::wstring WrappedMessage(std::wstring_view text);
