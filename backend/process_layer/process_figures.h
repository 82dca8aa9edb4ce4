// The figures of the last listing, one compact record per process keyed by
// PID, and the texts of a process (description, path, user, command line),
// fetched when first asked for and kept while the process is listed.
//
// A listing fills a table of its own, on its own thread, while it walks the
// snapshot; the table copies what it needs, so the snapshot can be freed at
// the listing's close. At the close the table, with the listing's details,
// is published as the last listing: from then on it does not change, so a
// reader on any thread that holds it reads it without a lock, for as long as
// it keeps it, while later listings replace it for later readers. Each record
// carries a short history of its process's samples (processor time at a
// listing's moment), taken over from the listing it replaces, and its CPU
// share is measured against that history over at least a tenth of a second.
// A listing that finds no sample to measure against (the first one, or one
// after a pause of more than a minute) takes a second kernel list a tenth of
// a second after its snapshot, once, and measures against that.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "backend/process_layer/listing_details.h"
#include "backend/nt/system_process_list.h"

namespace figures {

struct Listing;

// One sample of a process: its processor time and the sum of its transfer
// counts at a listing's moment. The transfer rate is measured over the same
// interval as the CPU share.
struct CpuSample {
  ULONGLONG cpuTime;  // 100-nanosecond units
  LONGLONG moment;    // the steady clock, 100-nanosecond units
  ULONGLONG transferred;  // bytes read, written and otherwise transferred
};

// The samples of one process, oldest first. Samples are at least a quarter
// of a second apart, so a few cover the longest interval a share needs
// however often the host lists.
struct CpuHistory {
  static constexpr int Capacity = 8;
  CpuSample samples[Capacity];
  int count;
};

// A share is measured over the newest sample at least this much older...
constexpr LONGLONG PreferredCpuInterval = 10000000;  // 1 s
// ...or, where the process has none, over its oldest sample at least this much older.
constexpr LONGLONG ShortestCpuInterval = 1000000;  // 100 ms
// Samples are kept at least this far apart.
constexpr LONGLONG SampleSpacing = 2500000;  // 250 ms
// Samples older than this are dropped.
constexpr LONGLONG LongestCpuInterval = 600000000;  // 1 minute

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
  double cpuShare;  // per cent of all processors' time over the measured interval; below 0: none
  // The record's transfer counts, bytes; their sum per second over the CPU share's interval.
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
  CpuHistory history;
  // The system stops when the process ends. Asked of the system at the
  // process's first listing and handed on from listing to listing.
  bool critical;
};

// The listing's three moments, on the listing's thread: after its snapshot
// was taken, once per described record, at its close. A listing that begins
// before the previous one on the same thread closed replaces it; listings on
// other threads go on. Closing publishes the listing, unless a listing whose
// snapshot was taken later has been published already.
void BeginListing();
// The record kept for the process; null when this thread fills no listing.
// It stays valid until the thread records the next one.
const ProcessFigures* RecordProcess(const nt::SystemProcessInformation& process);
void EndListing();

// The last published listing: of the listings closed so far, the one whose
// snapshot was taken last, whichever thread closed it; null before the
// first. Its records stay valid for as long as it is held.
std::shared_ptr<const Listing> LastListing();

// Different for every published listing.
unsigned GenerationOf(const Listing& listing);
// The record of a PID in the listing, or null.
const ProcessFigures* FindListedProcess(const Listing& listing, DWORD pid);
// The place of a record in the listing's order, and the record at a place.
size_t ListedIndexOf(const Listing& listing, const ProcessFigures& process);
const ProcessFigures& ListedProcessAt(const Listing& listing, size_t index);
// The listing's details: status, titles, tree and GUI objects.
listing::DetailsTable& DetailsOf(const Listing& listing);
// The kernel's image name, up to its NUL.
std::wstring_view ListedImageName(const Listing& listing, const ProcessFigures& process);
// An ANSI file name built for the process, kept with its texts so that it is
// built once in its life; empty until one is kept. The first one kept stays.
std::string_view KeptAnsiFileName(const Listing& listing, const ProcessFigures& process);
void KeepAnsiFileName(const Listing& listing, const ProcessFigures& process, std::string_view fileName);

enum class ProcessText { Description, Path, User, CommandLine, Architecture, Integrity, Company, FileVersion, Count };
// A text of a listed process; empty when it cannot be had. Fetched at the
// first request and kept for the same PID and creation time; the version
// texts (description, company, file version) are kept per executable path.
// The path comes from the system's record of the PID where it has one; the
// texts that need the process share one open of it, and a user's name is
// looked up once per SID. Fetches from several threads take turns.
const std::wstring& TextOf(const Listing& listing, const ProcessFigures& process, ProcessText text);
// The same in the ANSI code page (characters it lacks become its default
// character), converted once.
const std::string& AnsiTextOf(const Listing& listing, const ProcessFigures& process, ProcessText text);

// Whether the system marks the process critical: as the last listing keeps
// it for the same PID and creation time, else asked of the system now.
bool IsCriticalProcess(DWORD pid, LONGLONG createTime);

// Forgets the last listing and every kept text; listings in progress go on.
void ForgetEverything();

}  // namespace figures
