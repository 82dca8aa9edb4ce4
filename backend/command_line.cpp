#include "backend/command_line.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "backend/ntqip.h"
#include "platform/entry_points.h"
#include "platform/process_parameters_layout.h"

namespace nt {
namespace {

constexpr LONG StatusBufferTooSmall = static_cast<LONG>(0xC0000023);
// A command line is at most 32767 characters; a longer length is damage.
constexpr size_t LongestCommandLineBytes = 32767 * sizeof(WCHAR);

struct ProcessBasicInformation {
  LONG ExitStatus;
  ULONG_PTR PebBaseAddress;
  ULONG_PTR AffinityMask;
  LONG BasePriority;
  ULONG_PTR UniqueProcessId;
  ULONG_PTR InheritedFromUniqueProcessId;
};

// Reads exactly length bytes at an address of the other process.
bool ReadRemote(HANDLE process, uint64_t address, void* buffer, size_t length) {
  if (address == 0 || address > static_cast<uint64_t>(UINTPTR_MAX)) return false;
  SIZE_T read = 0;
  return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)), buffer,
                           length, &read) != FALSE &&
         read == length;
}

// A pointer-sized value of the given layout at an address of the other process.
bool ReadRemotePointer(HANDLE process, uint64_t address, size_t pointerSize, uint64_t& value) {
  value = 0;
  if (pointerSize == 4) {
    uint32_t narrow = 0;
    if (!ReadRemote(process, address, &narrow, sizeof(narrow))) return false;
    value = narrow;
    return true;
  }
  return ReadRemote(process, address, &value, sizeof(value));
}

// The environment block, then its parameters block, then the command line's
// UNICODE_STRING and its text, each at the layout's offsets.
std::wstring ReadFromParametersBlock(HANDLE process, uint64_t environmentBlock,
                                     const platform::ProcessParametersLayout& layout) {
  uint64_t parameters = 0;
  if (!ReadRemotePointer(process, environmentBlock + layout.parametersOffset, layout.pointerSize,
                         parameters)) {
    return std::wstring();
  }
  USHORT lengths[2] = {0, 0};  // Length and MaximumLength, in bytes
  uint64_t text = 0;
  uint64_t commandLine = parameters + layout.commandLineOffset;
  if (!ReadRemote(process, commandLine, lengths, sizeof(lengths)) ||
      !ReadRemotePointer(process, commandLine + layout.pointerSize, layout.pointerSize, text)) {
    return std::wstring();
  }
  // A length that no command line can have means the block is not one.
  if (lengths[0] % sizeof(WCHAR) != 0 || lengths[0] > lengths[1]) return std::wstring();
  size_t length = lengths[0] / sizeof(WCHAR);
  if (length == 0) return std::wstring();
  std::wstring result(length, L'\0');
  if (!ReadRemote(process, text, result.data(), length * sizeof(WCHAR))) return std::wstring();
  return result;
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
    result.assign(header.Buffer, header.Length / sizeof(WCHAR));
    return true;
  }
  return false;
}

}  // namespace

std::wstring ReadCommandLine(HANDLE process) {
  platform::NtQueryInformationProcessProc query = platform::FindNtQueryInformationProcess();
  if (query == nullptr || process == nullptr) return std::wstring();
  std::wstring result;
  if (QueryCommandLine(query, process, result)) return result;

  ProcessBasicInformation basic{};
  bool haveBasic = query(process, ProcessBasicInformationClass, &basic, sizeof(basic), nullptr) >= 0;
  // A 32-bit process under WOW64 keeps its command line in its own 32-bit
  // block, whose address the system gives. Wine 8 only answers that the
  // process is one (the value 1); there the 32-bit block lies in the page
  // after the native one.
  if (platform::ReadsWow64ParametersBlock) {
    ULONG_PTR wow64 = 0;
    if (query(process, ProcessWow64InformationClass, &wow64, sizeof(wow64), nullptr) >= 0 && wow64 != 0) {
      uint64_t environmentBlock = wow64 != 1   ? wow64
                                  : haveBasic ? basic.PebBaseAddress + platform::Wow64BlockAfterNativeBlock
                                              : 0;
      return ReadFromParametersBlock(process, environmentBlock, platform::ThirtyTwoBitParametersLayout);
    }
  }
  if (!haveBasic) return std::wstring();
  return ReadFromParametersBlock(process, basic.PebBaseAddress, platform::NativeParametersLayout);
}

}  // namespace nt
