// "holds PATH...": the processes that hold a file or anything in a folder,
// named with what each holds in one question, "End them?", which never ends
// what one answer may not (commands/one_answer.h); a message with OK where
// there is nothing it may end, or more than it may.
#pragma once

#include "backend/process_layer/file_holders.h"
#include "commands/quote_command.h"
#include "commands/command_host.h"

#include <string>
#include <vector>

int RunHoldsCommand(const QuoteCommand& command, const CommandHost& host);
// The same for paths given otherwise (files dropped on the directory): who
// holds each, in one message, and one question "End them?". FsExecuteOk
// when nothing failed or the user was told.
int AskWhoHolds(const std::vector<std::wstring>& paths, const CommandHost& host);

// What a search could not see, for the end of its message: empty when it saw all.
std::wstring SearchNotes(const holders::Search& search);
