/*
 * Sorts the processes one answer is about into those it may end and those the rules keep, then
 * words the result for the question or for the message that replaces it. The rules' reason for
 * each process is the only thing that decides its side. One table holds the wording of every kept
 * reason, so the paragraphs of a question and the clause about a single process agree. The lists
 * hold plain pointers to records, so the records must outlive the choice.
 */
#include "commands/one_answer.h"

#include <array>

#include "commands/command_texts.h"

namespace {

using process_actions::ProcessRecord;
using kept::Reason;

// How many of each kind the paragraph names before "and N more".
constexpr size_t KeptNamedPerKind = 5;
// How many names the example of "kill" gives.
constexpr size_t NamesInExample = 2;

// The sentence's start for one kept process and for several.
struct KeptWords {
  Reason reason;
  const wchar_t* one;
  const wchar_t* many;
};
// The order here is the order of the paragraphs. Each text must start with a capital N and end in
// ": ", since KeptReasonText rewrites the first letter and cuts the last two characters. A reason
// without a row is left out of the paragraphs.
constexpr std::array<KeptWords, 6> KeptKinds{{
    {Reason::FileManager, L"Not ended, as it is the file manager: ", L"Not ended, as each is the file manager: "},
    {Reason::StartedFileManager, L"Not ended, as it started the file manager: ",
     L"Not ended, as they started the file manager: "},
    {Reason::Critical, L"Not ended, as Windows stops when it ends: ", L"Not ended, as Windows stops when they end: "},
    {Reason::ServiceManager, L"Not ended, as it is the service manager: ",
     L"Not ended, as each is a service manager: "},
    {Reason::RunsService, L"Not ended, as it runs a service: ", L"Not ended, as they run services: "},
    {Reason::OtherSession, L"Not ended, as it runs in another session than the file manager: ",
     L"Not ended, as they run in other sessions than the file manager: "},
}};

}  // namespace

OneAnswerChoice ChooseForOneAnswer(const kept::KeptProcesses& rules, const std::vector<const ProcessRecord*>& processes) {
  OneAnswerChoice choice;
  for (const ProcessRecord* record : processes) {
    Reason reason = rules.ReasonFor(*record);
    if (reason == Reason::None) {
      choice.endable.push_back(record);
    } else {
      choice.kept.emplace_back(record, reason);
    }
  }
  return choice;
}

std::wstring KeptReasonText(Reason reason) {
  // The paragraph's words for one process, as a clause: "not ended, as ...".
  for (const KeptWords& kind : KeptKinds) {
    if (kind.reason != reason) continue;
    std::wstring clause = kind.one;
    clause[0] = L'n';
    return clause.substr(0, clause.size() - 2);  // without the ": " before the names
  }
  // Reached for a reason without a row, such as None.
  return std::wstring();
}

std::wstring KeptParagraphs(const OneAnswerChoice& choice) {
  std::wstring paragraphs;
  for (const KeptWords& kind : KeptKinds) {
    std::vector<const ProcessRecord*> named;
    for (const auto& [record, reason] : choice.kept) {
      if (reason == kind.reason) named.push_back(record);
    }
    // A kind that keeps no process adds nothing, not even its blank line.
    if (named.empty()) continue;
    paragraphs += L"\n\n" + std::wstring(named.size() == 1 ? kind.one : kind.many) +
                  JoinedNames(named, KeptNamedPerKind) + L".";
  }
  return paragraphs;
}

std::wstring TooManyParagraph(const OneAnswerChoice& choice) {
  std::wstring example = L"kill";
  for (size_t index = 0; index < choice.endable.size() && index < NamesInExample; ++index) {
    example += L" " + ListedName(*choice.endable[index]);
  }
  // Stops the build when the bound changes, because "ten" in the text below would not follow it.
  static_assert(MostEndedOnOneAnswer == 10, "the text names the bound in words");
  return L"\n\nOne answer ends at most ten processes, and this one would end " +
         std::to_wstring(choice.endable.size()) +
         L": none is ended. To end some of them, type kill and their names into the command line, as in \"" +
         example + L"\".";
}

std::wstring JoinedNames(const std::vector<const ProcessRecord*>& records, size_t named) {
  std::wstring names;
  size_t shown = records.size() <= named ? records.size() : named;
  for (size_t index = 0; index < shown; ++index) {
    // " and " joins the last name only when no rest follows: three records give "a, b and c",
    // while seven with five named give "a, b, c, d, e and 2 more".
    if (index > 0) names += index + 1 == shown && shown == records.size() ? L" and " : L", ";
    names += ListedName(*records[index]);
  }
  if (shown < records.size()) names += L" and " + std::to_wstring(records.size() - shown) + L" more";
  return names;
}
