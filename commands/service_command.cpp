// The service commands over the service manager's calls of
// backend/process_layer/service_control.h.
#include "commands/service_command.h"

#include <algorithm>
#include <string>
#include <vector>

#include "backend/process_layer/process_actions.h"
#include "backend/process_layer/running_services.h"
#include "backend/process_layer/service_control.h"
#include "commands/command_progress.h"
#include "commands/command_targets.h"
#include "host_interface/local_files.h"

namespace {

using services::ServiceState;
using services::WaitEnd;

// How long each change of state, of all the services it concerns, may take.
constexpr DWORD StateChangeMilliseconds = 30000;

std::wstring Named(const ServiceState& service) {
  if (service.displayName.empty() || service.displayName == service.name) return service.name;
  return service.name + L" (" + service.displayName + L")";
}

std::wstring NamedList(const std::vector<ServiceState>& list) {
  std::wstring text;
  for (const ServiceState& service : list) text += (text.empty() ? L"" : L", ") + Named(service);
  return text;
}

// The services a NAME stands for; empty, with the failure noted, when none.
std::vector<ServiceState> NamedServices(const QuoteCommand& command, const CommandHost& host,
                                        TargetOutcome& outcome) {
  const QuoteTarget& target = command.targets.front();
  std::vector<ServiceState> named;
  if (target.kind == QuoteTargetKind::FileName) {
    // A listed process file: the services it runs, if it is still the process listed.
    ChosenTargets chosen = ChooseTargets(command, host, HostGuard::Allow, outcome);
    if (chosen.chosen.empty()) return named;
    DWORD pid = chosen.chosen.front().record->pid;
    for (const services::RunningService& running : services::ListRunningServices()) {
      if (running.pid != pid || pid == 0) continue;
      ServiceState service;
      service.name = running.name;
      service.displayName = running.displayName;
      DWORD error = ERROR_SUCCESS;
      if (services::QueryService(running.name, service, error)) named.push_back(std::move(service));
    }
    if (named.empty()) outcome.Fail(target, L"it runs no service");
    return named;
  }
  DWORD error = ERROR_SUCCESS;
  ServiceState service = services::FindService(target.text, error);
  if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
    outcome.Fail(target, L"no service has that name or display name");
  } else if (error != ERROR_SUCCESS) {
    outcome.Fail(target, SystemErrorText(error));
  } else {
    named.push_back(std::move(service));
  }
  return named;
}

// Why a running service may not be stopped here; empty when it may.
std::wstring StopRefusal(const ServiceState& service, const std::vector<DWORD>& guarded) {
  if (service.state == SERVICE_STOPPED) return std::wstring();
  auto at = std::find(guarded.begin(), guarded.end(), service.pid);
  if (service.pid != 0 && at == guarded.begin()) return L"refused: it runs in the process that hosts the task manager";
  if (service.pid != 0 && at != guarded.end()) {
    return L"refused: it runs in a process that started the process that hosts the task manager";
  }
  if (service.state == SERVICE_RUNNING && (service.controlsAccepted & SERVICE_ACCEPT_STOP) == 0) {
    return L"refused: it accepts no stop";
  }
  return std::wstring();
}

// What a failure line says before its reason: which service, unless it is
// the one the typed name names.
std::wstring FailurePrefix(const QuoteTarget& target, const ServiceState& service, bool dependent) {
  if (dependent) return Named(service) + L", which depends on it: ";
  return target.kind == QuoteTargetKind::FileName ? Named(service) + L": " : std::wstring();
}

// What became of one service.
struct Step {
  ServiceState service;
  bool dependent = false;  // stopped because it depends on a named one
  DWORD wanted = 0;        // the state asked for; 0: nothing asked
  DWORD error = ERROR_SUCCESS;
  WaitEnd end = WaitEnd::Reached;
  bool changed = false;  // the state asked for was reached by this command
};

bool Reached(const Step& step) {
  return step.wanted != 0 && step.error == ERROR_SUCCESS && step.end == WaitEnd::Reached;
}

// Asks for a state and waits for it; false when the command should go no further.
bool ChangeState(Step& step, DWORD wanted, DWORD untilTick, const CommandProgress& progress) {
  step.wanted = wanted;
  bool start = wanted == SERVICE_RUNNING;
  if (step.service.state == wanted) return true;
  if (progress.Cancelled()) {
    step.end = WaitEnd::Cancelled;
    return false;
  }
  step.error = start ? services::RequestStart(step.service.name) : services::RequestStop(step.service.name);
  // The service reached the state by itself meanwhile.
  if (step.error == (start ? ERROR_SERVICE_ALREADY_RUNNING : ERROR_SERVICE_NOT_ACTIVE)) step.error = ERROR_SUCCESS;
  if (step.error != ERROR_SUCCESS) return false;
  step.end = services::WaitForState(step.service.name, wanted, untilTick, progress.CancelledFlag(), step.service);
  step.changed = step.end == WaitEnd::Reached;
  return step.changed;
}

std::wstring ReachedText(const Step& step) {
  std::wstring text = Named(step.service) + (step.dependent ? L", which depends on it," : L"") + L" is " +
                      services::StateWord(step.service.state);
  if (step.service.state == SERVICE_RUNNING && step.service.pid != 0) {
    text += L" (PID " + std::to_wstring(step.service.pid) + L")";
  }
  return text + L".";
}

// Why a step did not reach its state.
std::wstring FailureText(const Step& step) {
  const wchar_t* verb = step.wanted == SERVICE_RUNNING ? L"start" : L"stop";
  std::wstring state = services::StateWord(step.service.state);
  // Not asked at all: a step before it went wrong, or the wait was cancelled.
  if (step.wanted == 0) return L"left " + state;
  if (step.error != ERROR_SUCCESS) return SystemErrorText(step.error);
  switch (step.end) {
    case WaitEnd::Stopped:
      return L"it stopped again" +
             (step.service.exitCode != ERROR_SUCCESS ? L" (" + SystemErrorText(step.service.exitCode) + L")" : L"");
    case WaitEnd::TimedOut:
      return L"still " + state + L" after " + std::to_wstring(StateChangeMilliseconds / 1000) + L" seconds";
    case WaitEnd::Cancelled:
      return state + L" when the wait for its " + verb + L" was cancelled";
    case WaitEnd::Failed:
      return L"its state could not be read";
    case WaitEnd::Reached:
      break;
  }
  return state;
}

std::wstring Question(ServiceAction action, const std::vector<ServiceState>& named,
                      const std::vector<ServiceState>& dependents) {
  std::wstring verb = action == ServiceAction::Restart ? L"Restart" : L"Stop";
  std::wstring question = verb + (named.size() == 1 ? L" the service " + Named(named.front())
                                                    : L" " + std::to_wstring(named.size()) + L" services: " +
                                                          NamedList(named)) +
                          L"?";
  if (!dependents.empty()) {
    const wchar_t* them = named.size() == 1 ? L"it" : L"them";
    question += dependents.size() == 1 ? std::wstring(L"\n\nThis service depends on ") + them + L" and stops too"
                                       : std::wstring(L"\n\nThese services depend on ") + them + L" and stop too";
    question += action == ServiceAction::Restart ? L", and starts again after:" : L":";
    for (const ServiceState& dependent : dependents) question += L"\n" + Named(dependent);
  }
  return question;
}

}  // namespace

int RunServiceCommand(const QuoteCommand& command, const CommandHost& host) {
  TargetOutcome outcome(command);
  const QuoteTarget& target = command.targets.front();
  std::vector<ServiceState> named = NamedServices(command, host, outcome);
  if (named.empty()) return outcome.Tell(host);
  ServiceAction action = command.serviceAction;
  bool stops = action != ServiceAction::Start;

  // What stops with the named services, and whether all of it may.
  std::vector<ServiceState> dependents;
  if (stops) {
    std::vector<DWORD> guarded = process_actions::HostAndAncestors(process_actions::TakeProcessList());
    for (const ServiceState& service : named) {
      if (service.state == SERVICE_STOPPED) continue;
      for (ServiceState& dependent : services::RunningDependents(service.name)) {
        auto same = [&](const ServiceState& other) { return other.name == dependent.name; };
        if (std::none_of(dependents.begin(), dependents.end(), same) &&
            std::none_of(named.begin(), named.end(), same)) {
          dependents.push_back(std::move(dependent));
        }
      }
    }
    bool refused = false;
    for (const ServiceState& service : named) {
      std::wstring why = StopRefusal(service, guarded);
      if (!why.empty()) outcome.Fail(target, FailurePrefix(target, service, false) + why);
      refused = refused || !why.empty();
    }
    for (const ServiceState& dependent : dependents) {
      std::wstring why = StopRefusal(dependent, guarded);
      if (!why.empty()) outcome.Fail(target, FailurePrefix(target, dependent, true) + why);
      refused = refused || !why.empty();
    }
    if (refused) return outcome.Tell(host);
    bool anyRunning = std::any_of(named.begin(), named.end(),
                                  [](const ServiceState& service) { return service.state != SERVICE_STOPPED; });
    if (anyRunning && !host.askYesNo(Question(action, named, dependents))) {
      return outcome.Tell(host, true);
    }
  }

  // The dependents stop first, each before those it depends on; a start
  // comes after every stop, the named services before their dependents.
  std::vector<Step> steps;
  for (const ServiceState& dependent : dependents) steps.push_back(Step{dependent, true});
  for (const ServiceState& service : named) steps.push_back(Step{service, false});
  const wchar_t* doingWord = action == ServiceAction::Start  ? L"Starting "
                             : action == ServiceAction::Stop ? L"Stopping "
                                                             : L"Restarting ";
  std::wstring doing = doingWord + NamedList(named);
  std::vector<Step> starts;
  bool stopFailed = false;
  RunWithProgress(host.window, doing, [&](CommandProgress& progress) {
    if (stops) {
      DWORD until = GetTickCount() + StateChangeMilliseconds;
      for (Step& step : steps) {
        if (!ChangeState(step, SERVICE_STOPPED, until, progress)) {
          stopFailed = true;
          break;
        }
      }
    }
    if (action == ServiceAction::Stop || stopFailed) return;
    DWORD until = GetTickCount() + StateChangeMilliseconds;
    for (const Step& step : steps) {
      if (!step.dependent) starts.push_back(Step{step.service, false});
    }
    for (auto dependent = steps.rbegin(); dependent != steps.rend(); ++dependent) {
      if (dependent->dependent && dependent->changed) starts.push_back(Step{dependent->service, true});
    }
    for (Step& step : starts) {
      if (!ChangeState(step, SERVICE_RUNNING, until, progress)) break;
    }
  });

  // The listings after the command see the services as they are now.
  services::ForgetRunningServices();
  // One line each of what was done, into the log; the state each reached, in the message.
  auto tell = [&](const std::vector<Step>& done, const wchar_t* logVerb, bool noteReached) {
    for (const Step& step : done) {
      if (step.changed) host.writeLog(LogKind::Details, logVerb + (L" the service " + Named(step.service)));
      if (!Reached(step)) {
        outcome.Fail(target, FailurePrefix(target, step.service, step.dependent) + FailureText(step));
      } else if (noteReached) {
        outcome.Note(target, TargetAnswer{true, ReachedText(step)});
      }
    }
  };
  // A restart tells its stops only where they went wrong: the start says where each ended.
  if (stops) tell(steps, L"Stopped", action == ServiceAction::Stop);
  if (action != ServiceAction::Stop && !stopFailed) tell(starts, L"Started", true);
  return outcome.Tell(host);
}
