// Starts a copy of itself with one level less (a child, which starts a
// grandchild, ...), then waits until it is ended (ten minutes at the most):
// "process_chain LEVELS". "process_chain spawn" starts a child without
// children every 100 milliseconds instead (at most 200 of them), until it is
// ended.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void StartCopy(int levels) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string commandLine = "\"" + std::string(path) + "\" " + std::to_string(levels);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  // A loaded system may refuse a start for a moment: it is tried again.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &child)) {
      CloseHandle(child.hThread);
      CloseHandle(child.hProcess);
      return;
    }
    Sleep(100);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "spawn") == 0) {
    for (int started = 0; started < 200; ++started) {
      StartCopy(0);
      Sleep(100);
    }
    Sleep(600000);
    return 0;
  }
  int levels = argc > 1 ? std::atoi(argv[1]) : 0;
  if (levels > 0) StartCopy(levels - 1);
  Sleep(600000);
  return 0;
}
