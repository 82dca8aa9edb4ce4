// The field table and each field's value. Every value is a look-up in the
// last listing's figures; texts are fetched once per process. Nothing is ever
// answered later from another thread.
#include "listed_files/field_values.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "backend/process_layer/listing_details.h"
#include "backend/process_layer/process_figures.h"
#include "backend/process_layer/process_tree.h"
#include "platform/text_encoding.h"
#include "host_interface/host_interface.h"
#include "listed_files/process_file_name.h"
#include "report/transfer_rate.h"

namespace {

enum class Field {
  Pid,
  ParentPid,
  Cpu,
  CpuTime,
  WorkingSet,
  PrivateBytes,
  Threads,
  Handles,
  Priority,
  Started,
  Description,
  Path,
  User,
  CommandLine,
  Status,
  WindowTitle,
  Tree,
  TreeName,
  Architecture,
  Integrity,
  GdiObjects,
  UserObjects,
  IoRead,
  IoWrite,
  IoOther,
  IoRate,
  PageFaults,
  PeakWorkingSet,
  VirtualSize,
  Session,
  Company,
  FileVersion,
  Services,
};

constexpr char SizeUnits[] = "bytes|kbytes|Mbytes";
constexpr int SizeUnitCount = 3;

// In the order of the Field values.
constexpr FieldDescription Fields[] = {
    {"PID", "", FieldNumeric32, SortAscending},
    {"Parent PID", "", FieldNumeric32, SortAscending},
    {"CPU", "", FieldNumericFloating, SortDescending},
    {"CPU time", "", FieldNumericFloating, SortDescending},
    {"Working set", SizeUnits, FieldNumeric64, SortDescending},
    {"Private bytes", SizeUnits, FieldNumeric64, SortDescending},
    {"Threads", "", FieldNumeric32, SortAscending},
    {"Handles", "", FieldNumeric32, SortAscending},
    {"Priority", "", FieldNumeric32, SortAscending},
    {"Started", "", FieldDateTime, SortAscending},
    {"Description", "", FieldString, SortAscending},
    {"Path", "", FieldString, SortAscending},
    {"User", "", FieldString, SortAscending},
    {"Command line", "", FieldString, SortAscending},
    {"Status", "", FieldString, SortDescending},
    {"Window title", "", FieldString, SortAscending},
    {"Tree", "", FieldNumericFloating, SortAscending},
    {"Tree name", "", FieldString, SortAscending},
    {"Architecture", "", FieldString, SortAscending},
    {"Integrity", "", FieldString, SortAscending},
    {"GDI objects", "", FieldNumeric32, SortDescending},
    {"USER objects", "", FieldNumeric32, SortDescending},
    {"I/O read", SizeUnits, FieldNumeric64, SortDescending},
    {"I/O write", SizeUnits, FieldNumeric64, SortDescending},
    {"I/O other", SizeUnits, FieldNumeric64, SortDescending},
    {"I/O rate", "", FieldNumericFloating, SortDescending},
    {"Page faults", "", FieldNumeric32, SortDescending},
    {"Peak working set", SizeUnits, FieldNumeric64, SortDescending},
    {"Virtual size", SizeUnits, FieldNumeric64, SortDescending},
    {"Session", "", FieldNumeric32, SortAscending},
    {"Company", "", FieldString, SortAscending},
    {"File version", "", FieldString, SortAscending},
    {"Services", "", FieldString, SortAscending},
};
constexpr int FieldCount = static_cast<int>(sizeof(Fields) / sizeof(Fields[0]));
static_assert(FieldCount == static_cast<int>(Field::Services) + 1);


bool IsValidField(int fieldIndex) { return fieldIndex >= 0 && fieldIndex < FieldCount; }



// How much of an ANSI text fits in capacity bytes without splitting a double-byte character.
size_t AnsiPrefixWithin(const std::string& text, size_t capacity) {
  if (text.size() <= capacity) return text.size();
  size_t length = 0;
  while (length < text.size()) {
    size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[length])) && length + 1 < text.size() ? 2 : 1;
    if (length + step > capacity) break;
    length += step;
  }
  return length;
}

// A text value, cut to fit maximumLength bytes with its NUL. A buffer that
// holds no character of it answers that there is no value, not an empty text.
int WriteText(const std::string& ansi, char* value, int maximumLength) {
  if (ansi.empty() || maximumLength < 2) return FieldEmpty;
  size_t kept = AnsiPrefixWithin(ansi, static_cast<size_t>(maximumLength) - 1);
  if (kept == 0) return FieldEmpty;
  std::memcpy(value, ansi.data(), kept);
  value[kept] = '\0';
  return FieldString;
}

int WriteText(const std::wstring& text, WCHAR* value, int maximumLength) {
  if (text.empty()) return FieldEmpty;
  int capacity = maximumLength / static_cast<int>(sizeof(WCHAR));
  if (capacity < 2) return FieldEmpty;
  size_t kept = platform::SurrogateSafeCut(text, static_cast<size_t>(capacity) - 1);
  if (kept == 0) return FieldEmpty;
  std::wmemcpy(value, text.data(), kept);
  value[kept] = L'\0';
  return FieldStringW;
}

template <typename Number>
int WriteNumber(Number number, int type, void* value, int maximumLength) {
  if (maximumLength < static_cast<int>(sizeof(Number))) return FieldEmpty;
  std::memcpy(value, &number, sizeof(Number));
  return type;
}

// A double and, right after it, its display text in the request's characters.
template <typename Char>
int WriteFloating(double number, const char* display, void* value, int maximumLength) {
  constexpr int TextStart = static_cast<int>(sizeof(double));
  if (maximumLength < TextStart + static_cast<int>(sizeof(Char))) return FieldEmpty;
  std::memcpy(value, &number, sizeof(number));
  Char* text = reinterpret_cast<Char*>(static_cast<BYTE*>(value) + TextStart);
  int capacity = (maximumLength - TextStart) / static_cast<int>(sizeof(Char));
  int length = 0;
  while (display[length] != '\0' && length < capacity - 1) {
    text[length] = static_cast<Char>(display[length]);
    ++length;
  }
  text[length] = 0;
  return FieldNumericFloating;
}

// The same with a display text that is already in the request's characters,
// cut as the string fields are.
int WriteFloatingText(double number, const std::string& display, void* value, int maximumLength) {
  constexpr int TextStart = static_cast<int>(sizeof(double));
  if (maximumLength < TextStart + 1) return FieldEmpty;
  std::memcpy(value, &number, sizeof(number));
  char* text = static_cast<char*>(value) + TextStart;
  size_t kept = AnsiPrefixWithin(display, static_cast<size_t>(maximumLength - TextStart) - 1);
  std::memcpy(text, display.data(), kept);
  text[kept] = '\0';
  return FieldNumericFloating;
}
int WriteFloatingText(double number, const std::wstring& display, void* value, int maximumLength) {
  constexpr int TextStart = static_cast<int>(sizeof(double));
  int capacity = (maximumLength - TextStart) / static_cast<int>(sizeof(WCHAR));
  if (capacity < 1) return FieldEmpty;
  std::memcpy(value, &number, sizeof(number));
  WCHAR* text = reinterpret_cast<WCHAR*>(static_cast<BYTE*>(value) + TextStart);
  size_t kept = platform::SurrogateSafeCut(display, static_cast<size_t>(capacity) - 1);
  std::wmemcpy(text, display.data(), kept);
  text[kept] = L'\0';
  return FieldNumericFloating;
}

// Display texts are written digit by digit: a column of a thousand files
// asks for a thousand of them at every refresh.
char* WriteDecimal(char* text, ULONGLONG number) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0) *text++ = digits[--count];
  return text;
}

char* WriteTwoDigits(char* text, ULONGLONG number) {
  text[0] = static_cast<char>('0' + number / 10 % 10);
  text[1] = static_cast<char>('0' + number % 10);
  return text + 2;
}

// A floating value is the number its display text shows, so that a host
// that prints the number itself shows what the text says.

// CPU time in hundredths of a second; they round down.
ULONGLONG CpuTimeHundredths(ULONGLONG time) { return time / 100000; }

// H:MM:SS.ss with unbounded hours.
void FormatCpuTime(ULONGLONG hundredths, char (&text)[40]) {
  ULONGLONG seconds = hundredths / 100;
  char* end = WriteDecimal(text, seconds / 3600);
  *end++ = ':';
  end = WriteTwoDigits(end, seconds / 60 % 60);
  *end++ = ':';
  end = WriteTwoDigits(end, seconds % 60);
  *end++ = '.';
  end = WriteTwoDigits(end, hundredths % 100);
  *end = '\0';
}

// A share in tenths of a per cent, rounded.
ULONGLONG ShareTenths(double share) { return static_cast<ULONGLONG>(share * 10.0 + 0.5); }

// A share with one decimal and " %": "12.5 %".
void FormatShare(ULONGLONG tenths, char (&text)[40]) {
  char* end = WriteDecimal(text, tenths / 10);
  *end++ = '.';
  *end++ = static_cast<char>('0' + tenths % 10);
  std::memcpy(end, " %", 3);
}

size_t TextLength(const char* text) { return std::strlen(text); }
size_t TextLength(const WCHAR* text) { return std::wcslen(text); }

// Whether a name is the one the listing gives the process. The ANSI name is
// the kernel's image name through the ANSI code page, built once per process.
bool IsListedName(const figures::Listing& listing, const figures::ProcessFigures& process, std::string_view name) {
  std::string_view kept = figures::KeptAnsiFileName(listing, process);
  if (kept.empty()) {
    std::string image = platform::Utf16ToAnsi(figures::ListedImageName(listing, process));
    if (image.empty()) image = nt::IdleProcessImageName;
    figures::KeepAnsiFileName(listing, process, ProcessFileName(image, process.pid));
    kept = figures::KeptAnsiFileName(listing, process);
  }
  return kept == name;
}

// The UTF-16 name is built from the kernel's image name as it is.
bool IsListedName(const figures::Listing& listing, const figures::ProcessFigures& process, std::wstring_view name) {
  std::wstring_view image = figures::ListedImageName(listing, process);
  if (image.empty()) image = nt::IdleProcessWideImageName;
  wchar_t fileName[MAX_PATH];
  size_t length = WriteProcessFileName(fileName, image, process.pid);
  return std::wstring_view(fileName, length) == name;
}

// The value of each hexadecimal digit, -1 for any other character.
struct HexDigits {
  signed char values[256];
  constexpr HexDigits() : values() {
    for (int c = 0; c < 256; ++c) {
      values[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                  : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                  : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                                         : -1;
    }
  }
};
constexpr HexDigits Hex;

// The PID in the last 8 characters, as the ANSI names are read.
template <typename Char>
bool ReadPid(const Char* name, size_t length, DWORD& pid) {
  if (length < 9) return false;
  DWORD value = 0;
  int invalid = 0;
  for (const Char* c = name + length - 8; c != name + length; ++c) {
    unsigned code = static_cast<unsigned>(*c);
    int digit = code < 256 ? Hex.values[code] : -1;
    invalid |= digit;  // negative once any character is not a digit
    value = (value << 4) | static_cast<DWORD>(digit & 0xF);
  }
  pid = value;
  return invalid >= 0;
}

// The host asks for every column of one file before the next file, so the
// last name's answer is kept, one for each kind of characters. Column
// threads share it, each for as long as it takes to compare or copy a name.
template <typename Char>
struct LastLookup {
  std::mutex mutex;
  Char name[MAX_PATH];  // NUL-terminated
  size_t length = 0;
  unsigned generation = 0;  // 0: none kept
  size_t index = 0;
};
template <typename Char>
LastLookup<Char> TheLastLookup;

// Whether the name is the kept one, its NUL included. The kept name has no
// NUL before its end, so the comparison stops at the host's NUL at the
// latest and reads nothing beyond it.
template <typename Char>
bool IsKeptName(const LastLookup<Char>& last, const Char* name) {
  for (size_t i = 0; i <= last.length; ++i) {
    if (name[i] != last.name[i]) return false;
  }
  return true;
}

// The process that the listing holds under a name (without the leading
// backslash) of length characters.
template <typename Char>
const figures::ProcessFigures* FindListedName(const figures::Listing& listing, const Char* name, size_t length) {
  if (length >= MAX_PATH) return nullptr;
  DWORD pid = 0;
  if (!ReadPid(name, length, pid)) return nullptr;
  const figures::ProcessFigures* process = figures::FindListedProcess(listing, pid);
  if (process == nullptr || !IsListedName(listing, *process, std::basic_string_view<Char>(name, length))) {
    return nullptr;
  }
  return process;
}

// The listing a request reads, and its record of the requested file.
struct ListedFile {
  std::shared_ptr<const figures::Listing> listing;
  const figures::ProcessFigures* process = nullptr;
};

// The process of a remote name ("\name.0000ABCD"), when the last listing
// held that PID under exactly that name. The request holds that listing to
// its end, whatever listings close meanwhile.
template <typename Char>
ListedFile ListedProcessOf(const Char* remoteName) {
  ListedFile file;
  if (remoteName == nullptr) return file;
  file.listing = figures::LastListing();
  if (file.listing == nullptr) return file;
  const figures::Listing& listing = *file.listing;
  const Char* name = remoteName[0] == '\\' ? remoteName + 1 : remoteName;
  unsigned generation = figures::GenerationOf(listing);
  LastLookup<Char>& last = TheLastLookup<Char>;
  {
    std::lock_guard<std::mutex> lock(last.mutex);
    if (last.generation == generation && IsKeptName(last, name)) {
      file.process = &figures::ListedProcessAt(listing, last.index);
      return file;
    }
  }
  size_t length = TextLength(name);
  const figures::ProcessFigures* process = FindListedName(listing, name, length);
  if (process == nullptr) return file;
  file.process = process;
  std::lock_guard<std::mutex> lock(last.mutex);
  std::memcpy(last.name, name, (length + 1) * sizeof(Char));
  last.length = length;
  last.generation = generation;
  last.index = figures::ListedIndexOf(listing, *process);
  return file;
}

ULONGLONG InUnit(ULONGLONG bytes, int unitIndex) {
  return unitIndex == 1 ? bytes / 1024 : unitIndex == 2 ? bytes / 1048576 : bytes;
}

figures::ProcessText TextField(Field field) {
  switch (field) {
    case Field::Description:
      return figures::ProcessText::Description;
    case Field::Path:
      return figures::ProcessText::Path;
    case Field::User:
      return figures::ProcessText::User;
    case Field::Architecture:
      return figures::ProcessText::Architecture;
    case Field::Integrity:
      return figures::ProcessText::Integrity;
    case Field::Company:
      return figures::ProcessText::Company;
    case Field::FileVersion:
      return figures::ProcessText::FileVersion;
    default:
      return figures::ProcessText::CommandLine;
  }
}

bool HasSizeUnits(Field field) { return Fields[static_cast<int>(field)].units == SizeUnits; }

// The texts the listing keeps for its processes, in the request's characters.
const std::string& StatusText(listing::DetailsTable& details, size_t index, char) {
  return listing::AnsiStatusOf(details, index);
}
const std::wstring& StatusText(listing::DetailsTable& details, size_t index, WCHAR) {
  return listing::StatusOf(details, index);
}
const std::string& WindowTitleText(listing::DetailsTable& details, size_t index, char) {
  return listing::AnsiWindowTitleOf(details, index);
}
const std::wstring& WindowTitleText(listing::DetailsTable& details, size_t index, WCHAR) {
  return listing::WindowTitleOf(details, index);
}

std::wstring_view TreeImageName(const figures::Listing& listing, const figures::ProcessFigures& process) {
  std::wstring_view image = figures::ListedImageName(listing, process);
  return image.empty() ? std::wstring_view(nt::IdleProcessWideImageName) : image;
}
const std::string& TreeNameText(const figures::Listing& listing, const figures::ProcessFigures& process,
                                size_t index, char) {
  return listing::AnsiTreeNameOf(figures::DetailsOf(listing), index, TreeImageName(listing, process));
}
const std::wstring& TreeNameText(const figures::Listing& listing, const figures::ProcessFigures& process,
                                 size_t index, WCHAR) {
  return listing::TreeNameOf(figures::DetailsOf(listing), index, TreeImageName(listing, process));
}

// The texts kept for the process, in the request's characters.
int WriteTextField(const ListedFile& file, figures::ProcessText text, char* value, int maximumLength) {
  return WriteText(figures::AnsiTextOf(*file.listing, *file.process, text), value, maximumLength);
}
int WriteTextField(const ListedFile& file, figures::ProcessText text, WCHAR* value, int maximumLength) {
  return WriteText(figures::TextOf(*file.listing, *file.process, text), value, maximumLength);
}

const std::string& ServicesText(listing::DetailsTable& details, size_t index, char) {
  return listing::AnsiServicesOf(details, index);
}
const std::wstring& ServicesText(listing::DetailsTable& details, size_t index, WCHAR) {
  return listing::ServicesOf(details, index);
}
const std::string& ServiceDisplayNamesText(listing::DetailsTable& details, size_t index, char) {
  return listing::AnsiServiceDisplayNamesOf(details, index);
}
const std::wstring& ServiceDisplayNamesText(listing::DetailsTable& details, size_t index, WCHAR) {
  return listing::ServiceDisplayNamesOf(details, index);
}

// A service host's description names its services: every service host runs
// the same program, whose own description would tell none of them apart.
template <typename Char>
int WriteDescription(const ListedFile& file, Char* value, int maximumLength) {
  listing::DetailsTable& details = figures::DetailsOf(*file.listing);
  size_t index = figures::ListedIndexOf(*file.listing, *file.process);
  const auto& services = ServiceDisplayNamesText(details, index, Char());
  if (!services.empty()) return WriteText(services, value, maximumLength);
  return WriteTextField(file, figures::ProcessText::Description, value, maximumLength);
}

// The fields the listing's details answer.
template <typename Char>
int WriteDetailField(const ListedFile& file, Field field, void* value, int maximumLength) {
  const figures::Listing& listed = *file.listing;
  const figures::ProcessFigures& process = *file.process;
  listing::DetailsTable& details = figures::DetailsOf(listed);
  size_t index = figures::ListedIndexOf(listed, process);
  switch (field) {
    case Field::Status:
      return WriteText(StatusText(details, index, Char()), static_cast<Char*>(value), maximumLength);
    case Field::WindowTitle:
      return WriteText(WindowTitleText(details, index, Char()), static_cast<Char*>(value), maximumLength);
    case Field::Tree: {
      const tree::ProcessTree& processTree = listing::TreeOfListing(details);
      if (index >= processTree.places.size()) return FieldEmpty;
      return WriteFloatingText(static_cast<double>(processTree.places[index].position),
                               TreeNameText(listed, process, index, Char()), value, maximumLength);
    }
    case Field::TreeName:
      return WriteText(TreeNameText(listed, process, index, Char()), static_cast<Char*>(value), maximumLength);
    case Field::Services:
      return WriteText(ServicesText(details, index, Char()), static_cast<Char*>(value), maximumLength);
    case Field::GdiObjects:
      return WriteNumber<DWORD>(listing::GuiObjectsOf(details, index).gdiObjects, FieldNumeric32, value,
                                maximumLength);
    case Field::UserObjects:
      return WriteNumber<DWORD>(listing::GuiObjectsOf(details, index).userObjects, FieldNumeric32, value,
                                maximumLength);
    case Field::IoRate: {
      if (process.ioRate < 0) return FieldEmpty;
      TransferRateText rate = FormatTransferRate(process.ioRate);
      return WriteFloating<Char>(rate.bytesPerSecond, rate.text.c_str(), value, maximumLength);
    }
    default:
      return FieldNoSuchField;
  }
}

template <typename Char>
int ValueOf(const Char* remoteName, int fieldIndex, int unitIndex, void* value, int maximumLength) {
  if (!IsValidField(fieldIndex)) return FieldNoSuchField;
  Field field = static_cast<Field>(fieldIndex);
  if (HasSizeUnits(field) && (unitIndex < 0 || unitIndex >= SizeUnitCount)) return FieldNoSuchField;
  ListedFile file = ListedProcessOf(remoteName);
  const figures::ProcessFigures* process = file.process;
  if (process == nullptr) return FieldFileError;
  if (value == nullptr) return FieldEmpty;
  switch (field) {
    case Field::Pid:
      return WriteNumber<DWORD>(process->pid, FieldNumeric32, value, maximumLength);
    case Field::ParentPid:
      return WriteNumber<DWORD>(process->parentPid, FieldNumeric32, value, maximumLength);
    case Field::Cpu: {
      if (process->cpuShare < 0) return FieldEmpty;
      ULONGLONG tenths = ShareTenths(process->cpuShare);
      char display[40];
      FormatShare(tenths, display);
      return WriteFloating<Char>(static_cast<double>(tenths) / 10.0, display, value, maximumLength);
    }
    case Field::CpuTime: {
      ULONGLONG hundredths = CpuTimeHundredths(process->cpuTime);
      char display[40];
      FormatCpuTime(hundredths, display);
      return WriteFloating<Char>(static_cast<double>(hundredths) / 100.0, display, value, maximumLength);
    }
    case Field::WorkingSet:
      return WriteNumber<ULONGLONG>(InUnit(process->workingSet, unitIndex), FieldNumeric64, value,
                                    maximumLength);
    case Field::PrivateBytes:
      return WriteNumber<ULONGLONG>(InUnit(process->privateBytes, unitIndex), FieldNumeric64, value,
                                    maximumLength);
    case Field::Threads:
      return WriteNumber<DWORD>(process->threads, FieldNumeric32, value, maximumLength);
    case Field::Handles:
      return WriteNumber<DWORD>(process->handles, FieldNumeric32, value, maximumLength);
    case Field::Priority:
      return WriteNumber<LONG>(process->basePriority, FieldNumeric32, value, maximumLength);
    case Field::Started: {
      // The idle process has no creation time.
      if (process->createTime == 0) return FieldEmpty;
      FILETIME created;
      created.dwLowDateTime = static_cast<DWORD>(process->createTime);
      created.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(process->createTime) >> 32);
      return WriteNumber<FILETIME>(created, FieldDateTime, value, maximumLength);
    }
    case Field::IoRead:
      return WriteNumber<ULONGLONG>(InUnit(process->ioRead, unitIndex), FieldNumeric64, value, maximumLength);
    case Field::IoWrite:
      return WriteNumber<ULONGLONG>(InUnit(process->ioWrite, unitIndex), FieldNumeric64, value, maximumLength);
    case Field::IoOther:
      return WriteNumber<ULONGLONG>(InUnit(process->ioOther, unitIndex), FieldNumeric64, value, maximumLength);
    case Field::PageFaults:
      return WriteNumber<DWORD>(process->pageFaults, FieldNumeric32, value, maximumLength);
    case Field::PeakWorkingSet:
      return WriteNumber<ULONGLONG>(InUnit(process->peakWorkingSet, unitIndex), FieldNumeric64, value,
                                    maximumLength);
    case Field::VirtualSize:
      return WriteNumber<ULONGLONG>(InUnit(process->virtualSize, unitIndex), FieldNumeric64, value,
                                    maximumLength);
    case Field::Session:
      return WriteNumber<DWORD>(process->sessionId, FieldNumeric32, value, maximumLength);
    case Field::Description:
      return WriteDescription(file, static_cast<Char*>(value), maximumLength);
    case Field::Path:
    case Field::User:
    case Field::CommandLine:
    case Field::Architecture:
    case Field::Integrity:
    case Field::Company:
    case Field::FileVersion:
      return WriteTextField(file, TextField(field), static_cast<Char*>(value), maximumLength);
    case Field::Status:
    case Field::WindowTitle:
    case Field::Tree:
    case Field::TreeName:
    case Field::GdiObjects:
    case Field::UserObjects:
    case Field::IoRate:
    case Field::Services:
      return WriteDetailField<Char>(file, field, value, maximumLength);
  }
  return FieldNoSuchField;
}

// The kept path of a listed file's process; the column's answers stay as they are.
template <typename Char>
bool ListedPathOf(std::basic_string_view<Char> remoteName, std::wstring& path, LONGLONG& createdAt) {
  if (!remoteName.empty() && remoteName[0] == '\\') remoteName.remove_prefix(1);
  std::shared_ptr<const figures::Listing> listing = figures::LastListing();
  if (listing == nullptr) return false;
  const figures::ProcessFigures* process = FindListedName(*listing, remoteName.data(), remoteName.size());
  if (process == nullptr) return false;
  path = figures::TextOf(*listing, *process, figures::ProcessText::Path);
  createdAt = process->createTime;
  return true;
}

// A floating value as its number: two decimals at most, no trailing zeros.
std::wstring FloatingText(double number) {
  long long hundredths = static_cast<long long>(number * 100.0 + (number < 0 ? -0.5 : 0.5));
  unsigned long long magnitude = static_cast<unsigned long long>(hundredths < 0 ? -hundredths : hundredths);
  unsigned rest = static_cast<unsigned>(magnitude % 100);
  std::wstring result = (hundredths < 0 ? L"-" : L"") + std::to_wstring(magnitude / 100) + L"." +
                        static_cast<wchar_t>(L'0' + rest / 10) + static_cast<wchar_t>(L'0' + rest % 10);
  while (result.back() == L'0') result.pop_back();
  if (result.back() == L'.') result.pop_back();
  return result;
}

std::wstring IsoTime(const FILETIME& time) {
  SYSTEMTIME utc;
  if (!FileTimeToSystemTime(&time, &utc)) return std::wstring();
  WCHAR text[32];
  wsprintfW(text, L"%04u-%02u-%02uT%02u:%02u:%02uZ", utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute,
            utc.wSecond);
  return text;
}

}  // namespace

bool ListedExecutablePath(std::string_view remoteName, std::wstring& path, LONGLONG& createdAt) {
  return ListedPathOf(remoteName, path, createdAt);
}

bool ListedExecutablePath(std::wstring_view remoteName, std::wstring& path, LONGLONG& createdAt) {
  return ListedPathOf(remoteName, path, createdAt);
}

int ContentFieldCount() { return FieldCount; }

const char* ContentFieldName(int fieldIndex) { return IsValidField(fieldIndex) ? Fields[fieldIndex].name : ""; }

std::wstring ContentFieldText(const WCHAR* remoteName, int fieldIndex) {
  // Room for the longest text a field has (a command line of 32767 characters).
  constexpr int ValueBytes = 32768 * static_cast<int>(sizeof(WCHAR));
  std::wstring value(ValueBytes / sizeof(WCHAR) + 8, L'\0');
  void* buffer = value.data();
  switch (ValueOf(remoteName, fieldIndex, 0, buffer, ValueBytes)) {
    case FieldNumeric32: {
      DWORD number;
      std::memcpy(&number, buffer, sizeof(number));
      // The priority is the one signed number; none is negative in practice.
      if (Fields[fieldIndex].name == Fields[static_cast<int>(Field::Priority)].name) {
        return std::to_wstring(static_cast<LONG>(number));
      }
      return std::to_wstring(number);
    }
    case FieldNumeric64: {
      ULONGLONG number;
      std::memcpy(&number, buffer, sizeof(number));
      return std::to_wstring(number);
    }
    case FieldNumericFloating: {
      double number;
      std::memcpy(&number, buffer, sizeof(number));
      return FloatingText(number);
    }
    case FieldDateTime: {
      FILETIME time;
      std::memcpy(&time, buffer, sizeof(time));
      return IsoTime(time);
    }
    case FieldStringW:
      return std::wstring(value.c_str());
    default:
      return std::wstring();
  }
}

const FieldDescription* ContentFieldDescription(int fieldIndex) {
  return IsValidField(fieldIndex) ? &Fields[fieldIndex] : nullptr;
}

int ContentFieldValue(const char* remoteName, int fieldIndex, int unitIndex, void* value, int maximumLength) {
  return ValueOf(remoteName, fieldIndex, unitIndex, value, maximumLength);
}

int ContentFieldValue(const WCHAR* remoteName, int fieldIndex, int unitIndex, void* value, int maximumLength) {
  return ValueOf(remoteName, fieldIndex, unitIndex, value, maximumLength);
}
