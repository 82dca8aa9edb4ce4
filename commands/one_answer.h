// What one answer to a question about many processes may end ("holds", a
// drop, "kill -t"): none of those the rules keep, and at most ten. The
// question names the kept ones and why; past ten it gives way to a message
// that says how to end the chosen ones with "kill".
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "backend/process_layer/kept_processes.h"
#include "backend/process_layer/process_actions.h"

// The most processes one answer ends.
constexpr size_t MostEndedOnOneAnswer = 10;

// The processes a question is about, in the order given: those the answer
// may end, and those it keeps with why.
struct OneAnswerChoice {
  std::vector<const process_actions::ProcessRecord*> endable;
  std::vector<std::pair<const process_actions::ProcessRecord*, kept::Reason>> kept;

  bool TooMany() const { return endable.size() > MostEndedOnOneAnswer; }
};

OneAnswerChoice ChooseForOneAnswer(const kept::KeptProcesses& rules,
                                   const std::vector<const process_actions::ProcessRecord*>& processes);

// Why a kept process is not ended, as a line of a message ends ("it runs a service").
std::wstring KeptReasonText(kept::Reason reason);
// One paragraph for each kind of kept process, each one sentence that names
// them ("Not ended, as they run services: ..."), each after a blank line;
// empty when none is kept.
std::wstring KeptParagraphs(const OneAnswerChoice& choice);
// The paragraph, after a blank line, that stands in place of the question
// when the answer would end more than ten: none is ended, and how to end
// some of them with "kill".
std::wstring TooManyParagraph(const OneAnswerChoice& choice);
// The names as the listing shows them, "a, b and c", the first `named` of
// them and "and N more" after.
std::wstring JoinedNames(const std::vector<const process_actions::ProcessRecord*>& records, size_t named);
