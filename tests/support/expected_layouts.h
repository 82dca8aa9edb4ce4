// What the tests expect of each build, written down independently of the
// module's own headers: the kernel's process record offsets, and the report's
// address columns (8 hexadecimal digits in the 32-bit build, 16 in the 64-bit one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace expected_layout {

struct ProcessRecordOffsets {
  size_t numberOfThreads, createTime, userTime, kernelTime, imageName, imageNameBuffer, basePriority,
      uniqueProcessId, parentProcessId, handleCount, peakVirtualSize, virtualSize, pageFaultCount,
      peakWorkingSetSize, workingSetSize, quotaPeakPagedPoolUsage, quotaPagedPoolUsage,
      quotaPeakNonPagedPoolUsage, quotaNonPagedPoolUsage, pagefileUsage, peakPagefileUsage, end;
};

#if defined(_WIN64)
constexpr ProcessRecordOffsets Record{4,   32,  40,  48,  56,  64,  72,  80,  88,  96,  112,
                                      120, 128, 136, 144, 152, 160, 168, 176, 184, 192, 200};
constexpr char NtModuleHeader[] =
    "\r\n   ModuleName                 BaseOfDll   SizeOfImage   EntryPoint            Full ModuleName\r\n"
    "------------------------------------------------------------------------------------------------";
constexpr char ToolHelpModuleHeader[] =
    "   ModuleName                 BaseOfDll   SizeOfImage   hModule               Full ModuleName\r\n"
    "------------------------------------------------------------------------------------------------\r\n";
constexpr int AddressDigits = 16;
#else
constexpr ProcessRecordOffsets Record{4,  32, 40,  48,  56,  60,  64,  68,  72,  76,  88,
                                      92, 96, 100, 104, 108, 112, 116, 120, 124, 128, 132};
constexpr char NtModuleHeader[] =
    "\r\n   ModuleName         BaseOfDll   SizeOfImage   EntryPoint    Full ModuleName\r\n"
    "--------------------------------------------------------------------------------";
constexpr char ToolHelpModuleHeader[] =
    "   ModuleName         BaseOfDll   SizeOfImage   hModule       Full ModuleName\r\n"
    "--------------------------------------------------------------------------------\r\n";
constexpr int AddressDigits = 8;
#endif

// An address as the report's columns print it: upper case, zero-padded to the build's width.
inline std::string Address(uintptr_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "%0*llX", AddressDigits, static_cast<unsigned long long>(value));
  return text;
}
inline std::string Address(const void* value) { return Address(reinterpret_cast<uintptr_t>(value)); }

// One row of the module table: name, base, size, entry point or handle, path.
inline std::string ModuleRow(const std::string& name, uintptr_t base, uint32_t size, uintptr_t third,
                             const std::string& path) {
  char row[1024];
  std::snprintf(row, sizeof(row), "   %-15s  |  %s  |  %08X  |  %s  |  %s", name.c_str(), Address(base).c_str(),
                size, Address(third).c_str(), path.c_str());
  return row;
}

}  // namespace expected_layout
