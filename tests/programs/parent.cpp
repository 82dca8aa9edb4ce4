// Starts the command line that follows its own program name and waits until
// it is ended. The child belongs to a job that ends it and every process it
// started when the job's last handle closes, so that they go with this process.
#include <windows.h>

#include <string>

int main() {
  std::wstring line = GetCommandLineW();
  size_t rest = 0;
  if (!line.empty() && line[0] == L'"') {
    rest = line.find(L'"', 1);
    rest = rest == std::wstring::npos ? line.size() : rest + 1;
  } else {
    rest = line.find(L' ');
    if (rest == std::wstring::npos) rest = line.size();
  }
  while (rest < line.size() && line[rest] == L' ') ++rest;
  std::wstring childLine = line.substr(rest);
  if (childLine.empty()) return 1;

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job != nullptr) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  // A loaded system may refuse a start for a moment: it is tried again.
  bool started = false;
  for (int attempt = 0; attempt < 50 && !started; ++attempt) {
    started = CreateProcessW(nullptr, childLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                             nullptr, &startup, &child) != FALSE;
    if (!started) Sleep(100);
  }
  if (!started) return 2;
  if (job != nullptr) AssignProcessToJobObject(job, child.hProcess);
  ResumeThread(child.hThread);
  // Not ended with the child: the job ends the child's own children only
  // when this process is ended.
  Sleep(INFINITE);
  return 0;
}
