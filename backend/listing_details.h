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
#include <string>
#include <string_view>

#include "backend/ntqip.h"
#include "backend/process_tree.h"

namespace listing {

// The listing's three moments, as the figures table has them: a listing
// that begins before the previous one closed replaces it.
void BeginDetails();
void RecordDetails(const nt::SystemProcessInformation& record);
void EndDetails();
void ForgetDetails();

// Below, of the last closed listing; index: the process's place in it.

// L"Not responding", L"Suspended" or empty. A process whose threads are all
// suspended is "Suspended", although its windows then stop answering too.
const std::wstring& StatusOf(size_t index);
// The title of the process's main window; empty without one.
const std::wstring& WindowTitleOf(size_t index);
// The listing's process tree (places in the listing's order).
const tree::ProcessTree& TreeOfListing();
// The process's image name behind its branch prefix, built at the first
// request in this listing.
const std::wstring& TreeNameOf(size_t index, std::wstring_view imageName);

// The same texts in the ANSI code page, converted once per listing. A branch
// of the tree is drawn with the code page's own line characters where it
// has them all, else with "|", "+-" and "`-", never with the default
// character.
const std::string& AnsiStatusOf(size_t index);
const std::string& AnsiWindowTitleOf(size_t index);
const std::string& AnsiTreeNameOf(size_t index, std::wstring_view imageName);

// GDI and USER objects of a process, read through the shared open at the
// first request of either in this listing; 0 when not to be had.
struct GuiObjectCounts {
  DWORD gdiObjects;
  DWORD userObjects;
};
GuiObjectCounts GuiObjectsOf(size_t index);

}  // namespace listing
