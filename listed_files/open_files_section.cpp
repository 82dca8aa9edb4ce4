// The files a process has open, as its report shows them.
#include "listed_files/open_files_section.h"

#include "platform/text_encoding.h"

namespace {

// Turns the outcome of one walk over a process's handles into the closing text of its report.
// AppendOpenFilesSection has the walk done within a time bound and hands the result to
// OpenFilesSection, which does no system work of its own and so can format any OpenFiles value.
// The text is put together whole in UTF-16 and encoded once at the end, so paths and sentences
// pass through the same conversion.
std::wstring Count(size_t count, const wchar_t* one, const wchar_t* many) {
  return std::to_wstring(count) + L" " + (count == 1 ? one : many);
}

// Covers the outcomes in which no list was obtained. Read yields an empty text, which
// OpenFilesSection does not show, since it asks for a reason only when the outcome is another one.
std::wstring WhyNotRead(const holders::OpenFiles& files) {
  using Outcome = holders::OpenFiles::Outcome;
  switch (files.outcome) {
    case Outcome::NotOnThisSystem:
      return L"this system does not tell which files a process has open.";
    case Outcome::NoHandles:
      return L"the system did not tell the handles of this process.";
    case Outcome::ProcessGone:
      return L"the process has ended.";
    case Outcome::ProcessNotOpened:
      // The error code is looked at for this outcome alone; access denied gets words of its own,
      // other codes are shown as numbers.
      return files.error == ERROR_ACCESS_DENIED
                 ? L"the handles of this process may not be read (access denied)."
                 : L"the handles of this process could not be read (system error " + std::to_wstring(files.error) +
                       L").";
    case Outcome::Read:
      break;
  }
  return std::wstring();
}

}  // namespace

std::string OpenFilesSection(const holders::OpenFiles& files, SectionText text) {
  std::wstring section;
  if (files.outcome != holders::OpenFiles::Outcome::Read) {
    section = L"Open files: " + WhyNotRead(files);
  } else {
    section = L"Open files (" + std::to_wstring(files.paths.size()) + L")";
    for (const std::wstring& path : files.paths) section += L"\r\n" + path;
    section += L"\r\nOther file handles (pipes, devices, consoles): " + std::to_wstring(files.otherHandles);
    // Both remarks are left out at zero. With walkedSlots set and a count of 1 this one begins "1
    // handle slot could not"; without it, a count of 3 begins "3 handles could not".
    if (files.notLookedAt != 0) {
      section += L"\r\n" +
                 (files.walkedSlots ? Count(files.notLookedAt, L"handle slot", L"handle slots")
                                    : Count(files.notLookedAt, L"handle", L"handles")) +
                 L" could not be looked at in the time the report has.";
    }
    if (files.notAsked != 0) {
      section += L"\r\n" + Count(files.notAsked, L"handle", L"handles") + L" could not be copied to be looked at.";
    }
  }
  return text == SectionText::Utf8 ? platform::Utf16ToUtf8(section) : platform::Utf16ToAnsi(section);
}

void AppendOpenFilesSection(std::string& report, DWORD pid, LONGLONG createdAt, SectionText text) {
  report.append("\r\n");
  report.append(OpenFilesSection(holders::OpenFilesOf(pid, createdAt, holders::OpenFilesTimeBound), text));
}
