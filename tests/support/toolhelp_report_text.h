// The fixed column headers of the ToolHelp report, as the tests expect them.
#pragma once

#include "support/expected_layouts.h"

namespace test_support {

inline constexpr const char* ToolHelpModuleHeader = expected_layout::ToolHelpModuleHeader;
inline constexpr char ToolHelpHeapHeader[] =
    "\r\n\r\n   HEAP ID      BlockID    Block Size\r\n"
    "-------------------------------------------------\r\n";
inline constexpr char ToolHelpThreadHeader[] =
    "\r\n\r\n   ThreadID      BasePriority    DeltaPriority\r\n"
    "----------------------------------------------\r\n";

}  // namespace test_support
