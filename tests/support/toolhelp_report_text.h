// The fixed column headers of the ToolHelp report, as the tests expect them.
#pragma once

namespace test_support {

inline constexpr char ToolHelpModuleHeader[] =
    "   ModuleName         BaseOfDll   SizeOfImage   hModule       Full ModuleName\r\n"
    "--------------------------------------------------------------------------------\r\n";
inline constexpr char ToolHelpHeapHeader[] =
    "\r\n\r\n   HEAP ID      BlockID    Block Size\r\n"
    "-------------------------------------------------\r\n";
inline constexpr char ToolHelpThreadHeader[] =
    "\r\n\r\n   ThreadID      BasePriority    DeltaPriority\r\n"
    "----------------------------------------------\r\n";

}  // namespace test_support
