// The channel between a command and the user: what the host offers through
// the callbacks FsInit(W) stored. A typed command, a file dropped on the
// directory or a delete reaches the user only through it.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What became of a path written for the panel.
enum class PanelPath {
  Written,
  TooLong,        // longer than the host's buffer
  NotInCodePage,  // an ANSI host's code page lacks a character of it
  NoBuffer,       // the call gave no buffer
};

// The two kinds of log line a command writes; the host shows both in its
// log window and log file. (The host's "connect" kind opens a connection of
// its own: it is never sent.)
enum class LogKind { Details, ImportantError };

// What the host offers a command, through the interface it was called on.
// Every call goes out to the host: make none while holding a lock.
struct CommandHost {
  // Shows a message with an OK button; false when the host gave no request callback.
  std::function<bool(const std::wstring& text)> showMessage;
  // Asks a yes/no question; true only when the user answered yes.
  std::function<bool(const std::wstring& text)> askYesNo;
  // Asks for a folder, offering defaultFolder; none when the user cancelled
  // or the host gave no request callback.
  std::function<std::optional<std::wstring>(const std::wstring& text, const std::wstring& defaultFolder)> askFolder;
  // Writes one line into the host's log; nothing when the host gave no log callback.
  std::function<void(LogKind kind, const std::wstring& line)> writeLog;
  // Writes a path into the host's name buffer, for the panel to go to when
  // the command answers FsExecuteSymlink; anything but Written leaves the
  // buffer as it was.
  std::function<PanelPath(const std::wstring& path)> showPathInPanel;
  // Whether the host gave a request callback: without one nothing can be told or asked.
  bool canRequest = false;
  // Whether the listing of this interface names the process of that image
  // and PID as fileName: the name check of the delete.
  std::function<bool(std::wstring_view imageName, DWORD pid, const std::wstring& fileName)> isListedFileName;
  // The creation time under which the last listing showed fileName
  // (ListedCreationTime): none where a listing does not show it, 0 where no
  // listing tells a time.
  std::function<std::optional<LONGLONG>(DWORD pid, const std::wstring& fileName)> listedCreationTime;
  // Lists the directory now, as the host lists it, and gives the file names
  // of the Unicode listing (the rows of the saved listing); the exports hand
  // this in, since the listing is theirs. Unset: no listing can be taken.
  std::function<std::vector<std::wstring>()> listFileNames;
  // The host's window that the command's own windows (its progress) belong to; null when none is known.
  HWND window = nullptr;
};

// The host's callbacks as a command sees them: those of the Unicode interface
// when unicode (the call came through a W export), else the ANSI ones; where
// the host gave only the other interface's, those, with the texts converted.
CommandHost CommandHostFor(bool unicode);
