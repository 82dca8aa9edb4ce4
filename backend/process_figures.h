// The figures of the last listing, one compact record per process keyed by
// PID, and the texts of a process (description, path, user, command line),
// fetched when first asked for and kept while the process is listed.
//
// A listing fills a table of its own while it walks the snapshot; the table
// copies what it needs, so the snapshot can be freed at the listing's close.
// At the close the table becomes the last listing's, and its CPU shares are
// computed against the table it replaces.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "backend/ntqip.h"

namespace figures {

struct ProcessTexts;

struct ProcessFigures {
  DWORD pid;
  DWORD parentPid;
  LONGLONG createTime;  // a UTC FILETIME
  ULONGLONG cpuTime;    // user plus kernel time, 100-nanosecond units
  ULONGLONG workingSet;
  ULONGLONG privateBytes;  // the page-file usage
  DWORD threads;
  DWORD handles;
  LONG basePriority;
  double cpuShare;  // per cent of all processors' time since the previous listing; below 0: none
  // The record's transfer counts, bytes; their sum per second over the same interval as the CPU share.
  ULONGLONG ioRead;
  ULONGLONG ioWrite;
  ULONGLONG ioOther;
  double ioRate;  // below 0: none
  ULONGLONG peakWorkingSet;
  ULONGLONG virtualSize;
  DWORD pageFaults;
  DWORD sessionId;
  uint32_t imageNameOffset;  // the kernel's UTF-16 image name, in the table's UTF-16 pool
  uint32_t imageNameLength;
  mutable ProcessTexts* texts;  // the kept texts (and ANSI file name), once asked for
};

// Only the 64-bit module exports the content fields that read the table, so
// only its listings keep one; in the 32-bit module the three moments below
// do nothing.
constexpr bool ListingKeepsFigures = RAVLET_KEEPS_LISTING_FIGURES;

// The listing's three moments: after its snapshot was taken, once per
// described record, at its close. A listing that begins before the previous
// one closed replaces it.
void BeginListing();
void RecordProcess(const nt::SystemProcessInformation& process);
void EndListing();

// The place of a record in the last closed listing's order.
size_t ListedIndexOf(const ProcessFigures& process);

// Changes whenever the last closed listing is replaced or forgotten.
unsigned ListingGeneration();
// The record of a PID in the last closed listing, or null.
const ProcessFigures* FindListedProcess(DWORD pid);
// The kernel's image name, up to its NUL.
std::wstring_view ListedImageName(const ProcessFigures& process);
// An ANSI file name built for the process, kept with its texts so that it is
// built once in its life; empty until one is kept.
std::string_view KeptAnsiFileName(const ProcessFigures& process);
void KeepAnsiFileName(const ProcessFigures& process, std::string_view fileName);

enum class ProcessText { Description, Path, User, CommandLine, Architecture, Integrity, Company, FileVersion, Count };
// A text of a listed process; empty when it cannot be had. Fetched at the
// first request and kept for the same PID and creation time; the version
// texts (description, company, file version) are kept per executable path.
// The path comes from the system's record of the PID where it has one; the
// texts that need the process share one open of it, and a user's name is
// looked up once per SID.
const std::wstring& TextOf(const ProcessFigures& process, ProcessText text);
// The same in the ANSI code page (characters it lacks become its default
// character), converted once.
const std::string& AnsiTextOf(const ProcessFigures& process, ProcessText text);

// Drops both tables and every kept text.
void ForgetEverything();

}  // namespace figures
