// The last section of a process's report: the files and folders it has open.
#pragma once

#include <windows.h>

#include <string>

#include "backend/process_layer/file_holders.h"

// How the section's text is encoded: the report's own encoding.
enum class SectionText { Ansi, Utf8 };

// The section's lines, each ended by CR LF but the last (the copy ends the file
// with one): "Open files (N)", each path, then the count of the other file
// handles and what could not be looked at; one line where the handles cannot be read.
std::string OpenFilesSection(const holders::OpenFiles& files, SectionText text);

// The report of a process with that section after it: the report's own text
// stays as it was, followed by CR LF and the section.
void AppendOpenFilesSection(std::string& report, DWORD pid, LONGLONG createdAt, SectionText text);
