// "save [FILE]": the processes as listed now, with every content field, as
// an RFC 4180 CSV file in UTF-8 with a byte-order mark.
#pragma once

#include <string>
#include <vector>

#include "commands/quote_command.h"
#include "commands/command_host.h"

// A header row ("Name" and each field's name), then one row per listed
// process of names (file names of the Unicode listing); lines end in CR LF.
// rows: the processes written.
std::string ListingAsCsv(const std::vector<std::wstring>& names, size_t& rows);

int RunSaveCommand(const QuoteCommand& command, const CommandHost& host);
