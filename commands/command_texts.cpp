#include "commands/command_texts.h"

#include "listed_files/process_file_name.h"

std::wstring ListedName(std::wstring_view imageName, DWORD pid) {
  WCHAR name[MAX_PATH];
  size_t length = WriteProcessFileName(name, imageName, pid);
  return std::wstring(name, length);
}

std::wstring ListedName(const process_actions::ProcessRecord& record) {
  return ListedName(record.imageName, record.pid);
}

std::wstring PriorityClassWord(DWORD priorityClass) {
  switch (priorityClass) {
    case IDLE_PRIORITY_CLASS:
      return L"idle";
    case BELOW_NORMAL_PRIORITY_CLASS:
      return L"below normal";
    case NORMAL_PRIORITY_CLASS:
      return L"normal";
    case ABOVE_NORMAL_PRIORITY_CLASS:
      return L"above normal";
    case HIGH_PRIORITY_CLASS:
      return L"high";
    case REALTIME_PRIORITY_CLASS:
      return L"realtime";
    default:
      break;
  }
  return std::to_wstring(priorityClass);
}

std::wstring ResultText(process_actions::ActionResult result) {
  using process_actions::ActionResult;
  switch (result) {
    case ActionResult::Done:
      return L"done";
    case ActionResult::NotRunning:
      return L"not running";
    case ActionResult::AccessDenied:
      return L"access denied";
    case ActionResult::Unsupported:
      return L"the system cannot suspend or resume a process";
    case ActionResult::Failed:
      break;
  }
  return L"the system refused";
}

std::wstring Count(size_t count, const wchar_t* one, const wchar_t* many) {
  return std::to_wstring(count) + L" " + (count == 1 ? one : many);
}

std::wstring AsSentence(std::wstring text) {
  if (text.empty() || (text.back() != L'.' && text.back() != L'?' && text.back() != L'!')) text += L'.';
  return text;
}

namespace {

// Whether a line names a path: it is left whole, since a path broken at one
// of its blanks reads as two.
bool NamesAPath(std::wstring_view line) {
  return line.find(L":\\") != std::wstring_view::npos || line.find(L"\\\\") != std::wstring_view::npos;
}

// Where the word that begins at `at` ends: at the next blank or the line's
// end; a quoted text (a command to type) is one word up to its closing quote.
size_t WordEnd(std::wstring_view line, size_t at) {
  size_t blank = line.find(L' ', at);
  size_t quote = line.find(L'"', at);
  if (quote != std::wstring_view::npos && quote < blank) {
    size_t closing = line.find(L'"', quote + 1);
    if (closing != std::wstring_view::npos) blank = line.find(L' ', closing + 1);
  }
  return blank == std::wstring_view::npos ? line.size() : blank;
}

// How far in the parts after a line's first begin: as far as the line does,
// and four blanks further for an entry of a list ("WORDS - what they do").
constexpr size_t ListEntryIndent = 4;
constexpr size_t ListTermWidth = 40;
size_t ContinuationIndent(std::wstring_view line, size_t indent) {
  size_t dash = line.find(L" - ", indent);
  return dash != std::wstring_view::npos && dash < ListTermWidth ? indent + ListEntryIndent : indent;
}

// One line broken at its blanks into parts of at most MessageWidth where its
// words allow.
void AppendWrappedLine(std::wstring_view line, std::wstring& wrapped) {
  size_t indent = line.find_first_not_of(L' ');
  if (line.size() <= MessageWidth || indent == std::wstring_view::npos || NamesAPath(line)) {
    wrapped += line;
    return;
  }
  size_t continuation = ContinuationIndent(line, indent);
  wrapped.append(indent, L' ');
  size_t column = indent;
  bool first = true;
  for (size_t at = indent; at < line.size();) {
    size_t end = WordEnd(line, at);
    std::wstring_view word = line.substr(at, end - at);
    if (!first) {
      if (column + 1 + word.size() <= MessageWidth) {
        wrapped += L' ';
        ++column;
      } else {
        wrapped += L'\n';
        wrapped.append(continuation, L' ');
        column = continuation;
      }
    }
    wrapped += word;
    column += word.size();
    first = false;
    at = line.find_first_not_of(L' ', end);
    if (at == std::wstring_view::npos) break;
  }
}

}  // namespace

std::wstring WrappedMessage(std::wstring_view text) {
  std::wstring wrapped;
  wrapped.reserve(text.size() + text.size() / MessageWidth + 1);
  for (size_t start = 0;;) {
    size_t end = text.find(L'\n', start);
    AppendWrappedLine(text.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start),
                      wrapped);
    if (end == std::wstring_view::npos) break;
    wrapped += L'\n';
    start = end + 1;
  }
  return wrapped;
}
