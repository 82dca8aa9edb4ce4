// What a back-end asks before it acts on a listed PID: whether the image name
// under which the listing shows the process that has the PID now is the
// expected one. The name is UTF-16, as the kernel holds it, so that the
// Unicode interface compares exact names; the ANSI interface converts it as
// its listing does.
#pragma once

#include <functional>
#include <string_view>

using ImageNameCheck = std::function<bool(std::wstring_view listedImageName)>;

// What a fresh process list says about a listed PID. PIDs are reused soon, so
// the process that has the PID now may be another one.
enum class ListedProcess {
  Same,     // it has the PID under the expected name
  Gone,     // no process has the PID
  Other,    // a process of another image has it now
  Unknown,  // no process list could be had
};

// How a checked report ended: built, or why nothing was built (Stopped:
// its progress listener said stop).
enum class ReportOutcome { Built, ProcessGone, Declined, NoProcessList, Stopped };
// Asked once the process is found and before anything of the report is read;
// false declines the report.
using ReportGate = std::function<bool()>;
