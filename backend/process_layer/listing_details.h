// What a listing shows of its processes beyond the kernel's figures: the
// status (hung or suspended), the main window's title, the place in the
// process tree and the GUI object counts. The listing records each process's
// ancestry and threads as it walks the snapshot; everything else is taken at
// the first request, once per listing: the status and titles in one walk over
// the top-level windows, the tree in one pass over the listing.
//
// Processes are named by their index in the listing's order.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "backend/nt/system_process_list.h"
#include "backend/process_layer/process_tree.h"

namespace listing {

// One listing's details. The listing fills it on its own thread; once
// finished it is shared, and what is taken at the first request is taken
// under the table's own lock, so readers on any thread see it whole.
struct DetailsTable;

// The listing's three moments, on the listing's thread: a listing that
// begins before the previous one on the same thread closed replaces it.
// The table is made with room for the processes expected.
void BeginDetails(size_t expectedProcesses);
void RecordDetails(const nt::SystemProcessInformation& record);
// The calling thread's finished table; null when it was filling none.
std::shared_ptr<DetailsTable> EndDetails();
// Lets go of what is kept from one listing to the next (the threads' handles).
void ForgetDetails();

// Below, of a finished table; index: the process's place in its listing.

// L"Not responding", L"Suspended" or empty. A process whose threads are all
// suspended is "Suspended", although its windows then stop answering too.
const std::wstring& StatusOf(DetailsTable& table, size_t index);
// The title of the process's main window; empty without one.
const std::wstring& WindowTitleOf(DetailsTable& table, size_t index);
// The listing's process tree (places in the listing's order).
const tree::ProcessTree& TreeOfListing(DetailsTable& table);
// The process's image name behind its branch prefix, built at the first
// request in this listing.
const std::wstring& TreeNameOf(DetailsTable& table, size_t index, std::wstring_view imageName);

// The same texts in the ANSI code page, converted once per listing. A branch
// of the tree is drawn with the code page's own line characters where it
// has them all, else with "|", "+-" and "`-", never with the default
// character.
const std::string& AnsiStatusOf(DetailsTable& table, size_t index);
const std::string& AnsiWindowTitleOf(DetailsTable& table, size_t index);
const std::string& AnsiTreeNameOf(DetailsTable& table, size_t index, std::wstring_view imageName);

// The services the process runs, from one list of the service manager's
// taken at the first request of either text below in this listing: their
// short names separated by ", ", in the service manager's order; empty for a
// process that runs none.
const std::wstring& ServicesOf(DetailsTable& table, size_t index);
// The same services by their display names, as a description of a service
// host: two at most, then how many more ("DHCP Client, DNS Client, +3 more").
const std::wstring& ServiceDisplayNamesOf(DetailsTable& table, size_t index);
// Both in the ANSI code page, converted when the list is taken.
const std::string& AnsiServicesOf(DetailsTable& table, size_t index);
const std::string& AnsiServiceDisplayNamesOf(DetailsTable& table, size_t index);

// GDI and USER objects of a process, read through the shared open at the
// first request of either in this listing; 0 when not to be had.
struct GuiObjectCounts {
  DWORD gdiObjects;
  DWORD userObjects;
};
GuiObjectCounts GuiObjectsOf(DetailsTable& table, size_t index);

}  // namespace listing
