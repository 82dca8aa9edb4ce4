// What the module does to processes, for every caller (the delete, the
// inspector's priority buttons, the commands of the host's command line), on
// the back-end that IsNtPlatform chose: the identity check, termination,
// suspending and resuming, the priority class, and the process tree.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/image_name_check.h"

namespace process_actions {

// One process of a list taken now.
struct ProcessRecord {
  DWORD pid = 0;
  DWORD parentPid = 0;  // the PID the record names as its parent
  // When it started, in FILETIME units; 0 where the system cannot tell
  // (ToolHelp's records have no time: it is asked of each process).
  ULONGLONG creationTime = 0;
  std::wstring imageName;  // as the listing names it
  // The session it runs in; 0 for every process outside the NT family.
  DWORD sessionId = 0;
};
using ProcessList = std::vector<ProcessRecord>;

// The processes running now, from a list of their own (an open listing goes on).
ProcessList TakeProcessList();
const ProcessRecord* FindProcess(const ProcessList& list, DWORD pid);

// The tree, by the listing's tree rule (backend/process_layer/process_tree.h): a process's
// parent is the process whose PID its record names and which started before
// it. Each record's parent: its index in the list, or tree::NoParent.
std::vector<uint32_t> ParentIndices(const ProcessList& list);
// The process (a record of the list) and all its descendants, children
// before their parents, so that nothing is left to be adopted half-way.
std::vector<const ProcessRecord*> TreeChildrenFirst(const ProcessList& list, const ProcessRecord& root);
// The process that hosts this module and its ancestors: never ended nor suspended.
std::vector<DWORD> HostAndAncestors(const ProcessList& list);

// What a process must still be for an action to reach it: the PID, and the
// creation time and image name of the list it was chosen from. The image
// name is the exact one a list gives, or, where isListedName is set, one that
// it accepts (the name check of a listed file name). An empty name and a
// time of 0 are not checked.
struct ProcessIdentity {
  DWORD pid = 0;
  ULONGLONG creationTime = 0;
  std::wstring imageName;
  ImageNameCheck isListedName;
};
ProcessIdentity IdentityOf(const ProcessRecord& record);

// The identity check, asked while the process is held open by exact PID
// (platform::OpenProcessById), so that the PID cannot pass to another
// process between the check and what follows. The creation time tells a
// process from one that took its PID later; where either time is unknown,
// the image name under which a fresh list shows the PID must be the chosen
// one (a process that no list shows, being created or ending, is the one held).
bool IsTheProcess(HANDLE process, const ProcessIdentity& identity);
// Whether the process named is running now: Same when it is; Gone when no
// process has the PID (a process of a PID that differs only in its low bits
// does not have it); Other when another process has it now. A process that
// may not be opened is told by the name under which a fresh list shows it.
ListedProcess IdentifyProcess(const ProcessIdentity& identity);

enum class ActionResult {
  Done,
  NotRunning,    // no such process, or its PID now belongs to another one
  AccessDenied,  // the system refused to open or change it
  Unsupported,   // the system lacks what the action needs
  Failed,        // the system refused for another reason
};

// Each opens the process, checks its identity while the handle is held (so
// the PID cannot pass to another process between the check and the action),
// then acts. On the NT family the debug privilege is enabled for ending (as
// the delete enables it, through a token of its own), suspending and resuming
// (through the nesting bracket); the priority class takes none, as the
// inspector's buttons never did.
// Ends the process as the delete does, and waits for it up to a second.
ActionResult EndProcess(const ProcessIdentity& identity);
// Suspends every thread once: NtSuspendProcess on the NT family; elsewhere
// each thread of a ToolHelp snapshot, where the system has OpenThread.
ActionResult SuspendProcess(const ProcessIdentity& identity);
// Resumes the process as many times as it was suspended, so that it runs: the
// lowest suspend count of its threads, which a thread that its program keeps
// suspended by itself does not raise. suspensions is that count: 0 for a
// process that was not suspended (nothing is resumed, so that a thread its
// program holds stays held); none where the counts cannot be read, and the
// process was resumed once, as the system's own call does.
struct ResumeOutcome {
  ActionResult result = ActionResult::Failed;
  std::optional<unsigned> suspensions;
};
ResumeOutcome ResumeProcess(const ProcessIdentity& identity);
ActionResult SetPriorityClassOf(const ProcessIdentity& identity, DWORD priorityClass);

// The name part of every identity check (the copy, the icon, the verbs, the
// delete, and these actions where a creation time cannot be read): what a
// fresh process list says of the process that has the PID now.
ListedProcess IdentifyListedProcess(DWORD pid, const ImageNameCheck& isExpected);

// The delete's termination: the back-end's own, which ends the process only
// while it is the one named; true when it was ended.
bool TerminateCheckedProcess(const ProcessIdentity& identity);

}  // namespace process_actions
