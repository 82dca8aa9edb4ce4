// Runs a command that the user typed into the host's command line while the
// plugin's directory is open: ends, suspends or resumes processes, sets their
// priority class, or shows the commands.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backend/process_layer/process_actions.h"

// What the host offers a command, through the interface it was typed in.
struct CommandHost {
  // Shows a message with an OK button; false when the host gave no request callback.
  std::function<bool(const std::wstring& text)> showMessage;
  // Asks a yes/no question; true only when the user answered yes.
  std::function<bool(const std::wstring& text)> askYesNo;
  // Asks for a folder, offering defaultFolder; none when the user cancelled
  // or the host gave no request callback.
  std::function<std::optional<std::wstring>(const std::wstring& text, const std::wstring& defaultFolder)> askFolder;
  // Whether the host gave a request callback: without one nothing can be told or asked.
  bool canRequest = false;
  // Whether the listing of this interface names the process of that image
  // and PID as fileName: the name check of the delete.
  std::function<bool(std::wstring_view imageName, DWORD pid, const std::wstring& fileName)> isListedFileName;
};

// What a command did with one target: the note of a success (empty for
// none), or why it failed.
struct TargetAnswer {
  bool done = false;
  std::wstring text;
};

// The name under which the listing shows a process, as the messages name it.
std::wstring ListedName(std::wstring_view imageName, DWORD pid);
std::wstring ListedName(const process_actions::ProcessRecord& record);
// Why an action on a process failed, as the messages say it.
std::wstring ResultText(process_actions::ActionResult result);


// The line is the text after "quote ". FsExecuteOk when every target was
// handled, and whenever the user was told what happened (the help, why the
// line cannot run, what failed, a declined question): the host then adds no
// message of its own. FsExecuteError when something failed and nothing could
// be told.
int RunTypedCommand(std::wstring_view line, const CommandHost& host);
