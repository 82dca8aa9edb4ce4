// Reads another process's command line out of its process parameters block,
// through the WOW64 calls where a 32-bit module reads a 64-bit process.
#include "backend/process_layer/command_line.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

#include "backend/nt/system_process_list.h"
#include "platform/entry_points.h"
#include "platform/process_control.h"
#include "platform/process_parameters_layout.h"

namespace nt {
namespace {

// A command line is at most 32767 characters; a longer length is damage.
constexpr size_t LongestCommandLineBytes = 32767 * sizeof(WCHAR);

// The basic information with 64-bit addresses, as NtWow64QueryInformationProcess64 fills it.
struct ProcessBasicInformation64 {
  LONG ExitStatus;
  ULONG Padding;
  ULONGLONG PebBaseAddress;
  ULONGLONG AffinityMask;
  LONG BasePriority;
  ULONG Padding2;
  ULONGLONG UniqueProcessId;
  ULONGLONG InheritedFromUniqueProcessId;
};

// Reads another process's memory: at the module's own addresses, or at a
// 64-bit process's addresses through the WOW64 call.
class RemoteMemory {
 public:
  explicit RemoteMemory(HANDLE process, platform::NtWow64ReadVirtualMemory64Proc wideRead = nullptr)
      : process_(process), wideRead_(wideRead), read_(platform::FindReadProcessMemory()) {}

  // Exactly length bytes at an address of the other process.
  bool Read(uint64_t address, void* buffer, size_t length) const {
    if (address == 0) return false;
    if (wideRead_ != nullptr) {
      ULONGLONG read = 0;
      return wideRead_(process_, address, buffer, length, &read) >= 0 && read == length;
    }
    if (address > static_cast<uint64_t>(UINTPTR_MAX) || read_ == nullptr) return false;
    SIZE_T read = 0;
    return read_(process_, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)), buffer, length, &read) !=
               FALSE &&
           read == length;
  }

  // A pointer-sized value of the given layout.
  bool ReadPointer(uint64_t address, size_t pointerSize, uint64_t& value) const {
    value = 0;
    if (pointerSize == 4) {
      uint32_t narrow = 0;
      if (!Read(address, &narrow, sizeof(narrow))) return false;
      value = narrow;
      return true;
    }
    return Read(address, &value, sizeof(value));
  }

 private:
  HANDLE process_;
  platform::NtWow64ReadVirtualMemory64Proc wideRead_;
  platform::ReadProcessMemoryProc read_;
};

// The text up to its first NUL: a damaged or padded length keeps no more than the text.
std::wstring UpToFirstNul(const WCHAR* text, size_t length) {
  return std::wstring(text, wcsnlen(text, length));
}

// The environment block, then its parameters block, then the UNICODE_STRING
// at the given offset of the parameters block (the command line's, or the
// current folder's) and its text.
std::wstring ReadFromParametersBlock(const RemoteMemory& memory, uint64_t environmentBlock,
                                     const platform::ProcessParametersLayout& layout, size_t textOffset) {
  uint64_t parameters = 0;
  if (!memory.ReadPointer(environmentBlock + layout.parametersOffset, layout.pointerSize, parameters)) {
    return std::wstring();
  }
  USHORT lengths[2] = {0, 0};  // Length and MaximumLength, in bytes
  uint64_t text = 0;
  uint64_t string = parameters + textOffset;
  if (!memory.Read(string, lengths, sizeof(lengths)) ||
      !memory.ReadPointer(string + layout.pointerSize, layout.pointerSize, text)) {
    return std::wstring();
  }
  // A length that no such text can have means the block is not one.
  if (lengths[0] % sizeof(WCHAR) != 0 || lengths[0] > lengths[1]) return std::wstring();
  size_t length = lengths[0] / sizeof(WCHAR);
  if (length == 0) return std::wstring();
  std::vector<WCHAR> read(length);
  if (!memory.Read(text, read.data(), length * sizeof(WCHAR))) return std::wstring();
  return UpToFirstNul(read.data(), length);
}

// Which text of the parameters block: its offset in a layout.
using TextOffset = size_t platform::ProcessParametersLayout::*;


// A 64-bit process's own block, through the WOW64 calls; empty where the system lacks either.
std::wstring ReadSixtyFourBitParametersBlock(HANDLE process, TextOffset offset) {
  platform::NtWow64QueryInformationProcess64Proc query = platform::FindNtWow64QueryInformationProcess64();
  platform::NtWow64ReadVirtualMemory64Proc read = platform::FindNtWow64ReadVirtualMemory64();
  if (query == nullptr || read == nullptr) return std::wstring();
  ProcessBasicInformation64 basic{};
  if (query(process, ProcessBasicInformationClass, &basic, sizeof(basic), nullptr) < 0) return std::wstring();
  return ReadFromParametersBlock(RemoteMemory(process, read), basic.PebBaseAddress,
                                 platform::SixtyFourBitParametersLayout,
                                 platform::SixtyFourBitParametersLayout.*offset);
}

// Information class 60: a UNICODE_STRING followed by its text, in one block.
bool QueryCommandLine(platform::NtQueryInformationProcessProc query, HANDLE process, std::wstring& result) {
  ULONG length = 1024;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::unique_ptr<std::byte[]> block(new std::byte[length]);
    ULONG needed = 0;
    LONG status = query(process, ProcessCommandLineInformationClass, block.get(), length, &needed);
    if (status == StatusInfoLengthMismatch || status == StatusBufferTooSmall) {
      if (needed <= length || needed > LongestCommandLineBytes + 64) needed = length * 2;
      length = needed;
      continue;
    }
    if (status < 0) return false;
    UnicodeStringRecord header;
    if (length < sizeof(header)) return false;
    std::memcpy(&header, block.get(), sizeof(header));
    // The text lies inside the block the call filled; anything else is not trusted.
    auto begin = reinterpret_cast<const std::byte*>(header.Buffer);
    if (header.Length == 0 || header.Buffer == nullptr) {
      result.clear();
      return true;
    }
    if (begin < block.get() || begin + header.Length > block.get() + length) return false;
    result = UpToFirstNul(header.Buffer, header.Length / sizeof(WCHAR));
    return true;
  }
  return false;
}

// A text of the process's parameters block: the block the process's own
// kind keeps (the 32-bit one for a process under WOW64; a 64-bit process's,
// seen from a 32-bit module under WOW64, through the WOW64 calls).
std::wstring ReadParametersText(platform::NtQueryInformationProcessProc query, HANDLE process, TextOffset offset) {
  // The module's own pointers cannot reach a 64-bit process's block.
  if (platform::ReadsSixtyFourBitBlockThroughWow64Calls && platform::IsSixtyFourBitProcessSeenFromWow64(process)) {
    return ReadSixtyFourBitParametersBlock(process, offset);
  }

  platform::ProcessBasicInformation basic{};
  bool haveBasic = query(process, ProcessBasicInformationClass, &basic, sizeof(basic), nullptr) >= 0;
  // A 32-bit process under WOW64 keeps its parameters in its own 32-bit
  // block, whose address the system gives. Wine 8 only answers that the
  // process is one (the value 1); there the 32-bit block lies in the page
  // after the native one.
  if (platform::ReadsWow64ParametersBlock) {
    ULONG_PTR wow64 = 0;
    if (query(process, ProcessWow64InformationClass, &wow64, sizeof(wow64), nullptr) >= 0 && wow64 != 0) {
      uint64_t environmentBlock = wow64 != 1   ? wow64
                                  : haveBasic ? basic.PebBaseAddress + platform::Wow64BlockAfterNativeBlock
                                              : 0;
      return ReadFromParametersBlock(RemoteMemory(process), environmentBlock, platform::ThirtyTwoBitParametersLayout,
                                     platform::ThirtyTwoBitParametersLayout.*offset);
    }
  }
  if (!haveBasic) return std::wstring();
  return ReadFromParametersBlock(RemoteMemory(process), basic.PebBaseAddress, platform::NativeParametersLayout,
                                 platform::NativeParametersLayout.*offset);
}

}  // namespace

std::wstring ReadCommandLine(HANDLE process) {
  platform::NtQueryInformationProcessProc query = platform::FindNtQueryInformationProcess();
  if (query == nullptr || process == nullptr) return std::wstring();
  std::wstring result;
  if (QueryCommandLine(query, process, result)) return result;
  return ReadParametersText(query, process, &platform::ProcessParametersLayout::commandLineOffset);
}

std::wstring ReadCurrentDirectory(HANDLE process) {
  platform::NtQueryInformationProcessProc query = platform::FindNtQueryInformationProcess();
  if (query == nullptr || process == nullptr) return std::wstring();
  return ReadParametersText(query, process, &platform::ProcessParametersLayout::currentDirectoryOffset);
}

}  // namespace nt
