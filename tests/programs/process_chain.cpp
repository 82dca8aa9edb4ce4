// Starts a copy of itself with one level less (a child, which starts a
// grandchild, ...), then waits until it is ended (ten minutes at the most):
// "process_chain LEVELS".
#include <windows.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  int levels = argc > 1 ? std::atoi(argv[1]) : 0;
  if (levels > 0) {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string commandLine = "\"" + std::string(path) + "\" " + std::to_string(levels - 1);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &child)) {
      CloseHandle(child.hThread);
      CloseHandle(child.hProcess);
    }
  }
  Sleep(600000);
  return 0;
}
