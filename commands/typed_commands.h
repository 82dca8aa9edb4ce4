// Runs a command that the user typed into the host's command line while the
// plugin's directory is open: the dispatcher over the files of the commands.
#pragma once

#include <string_view>

#include "commands/command_host.h"

// The line is the text after "quote ". FsExecuteOk when every target was
// handled, and whenever the user was told what happened (the help, why the
// line cannot run, what failed, a declined question): the host then adds no
// message of its own. FsExecuteError when something failed and nothing could
// be told.
int RunTypedCommand(std::wstring_view line, const CommandHost& host);
