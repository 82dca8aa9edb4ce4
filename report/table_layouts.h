// The report tables whose columns hold addresses. An address prints at the
// build's full width: 8 hexadecimal digits in the 32-bit module, 16 in the
// 64-bit one, so the column titles and rules widen with it.
#pragma once

namespace report_layout {

#if defined(_WIN64)
// The NT module table.
constexpr char NtModuleTitles[] =
    "   ModuleName                 BaseOfDll   SizeOfImage   EntryPoint            Full ModuleName";
constexpr char NtModuleRule[] =
    "------------------------------------------------------------------------------------------------";
constexpr char NtModuleRow[] = "   %-15s  |  %0.16x  |  %0.8x  |  %0.16x  |  %s";
// The ToolHelp module, heap and block rows.
constexpr char ToolHelpModuleTitles[] =
    "   ModuleName                 BaseOfDll   SizeOfImage   hModule               Full ModuleName";
constexpr char ToolHelpModuleRule[] =
    "------------------------------------------------------------------------------------------------";
constexpr char ToolHelpModuleRow[] = "   %-15s  |  %0.16x  |  %0.8x  |  %0.16x  |  %s\r\n";
constexpr char ToolHelpHeapRow[] = "   %0.16x \r\n";
constexpr char ToolHelpBlockRow[] = "                %0.16x       %.d\r\n";
constexpr size_t RuleLength = 96;
#else
constexpr char NtModuleTitles[] =
    "   ModuleName         BaseOfDll   SizeOfImage   EntryPoint    Full ModuleName";
constexpr char NtModuleRule[] =
    "--------------------------------------------------------------------------------";
constexpr char NtModuleRow[] = "   %-15s  |  %0.8x  |  %0.8x  |  %0.8x  |  %s";
constexpr char ToolHelpModuleTitles[] =
    "   ModuleName         BaseOfDll   SizeOfImage   hModule       Full ModuleName";
constexpr char ToolHelpModuleRule[] =
    "--------------------------------------------------------------------------------";
constexpr char ToolHelpModuleRow[] = "   %-15s  |  %0.8x  |  %0.8x  |  %0.8x  |  %s\r\n";
constexpr char ToolHelpHeapRow[] = "   %0.8x \r\n";
constexpr char ToolHelpBlockRow[] = "                %0.8x       %.d\r\n";
constexpr size_t RuleLength = 80;
#endif
static_assert(sizeof(NtModuleRule) - 1 == RuleLength && sizeof(ToolHelpModuleRule) - 1 == RuleLength);

}  // namespace report_layout
