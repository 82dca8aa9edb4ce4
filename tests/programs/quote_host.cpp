// A host of its own for the typed commands: loads the module, gives it a
// request callback that prints each request and answers yes or no, runs one
// line as the host's command line does and exits with the module's answer.
// "quote_host MODULE yes|no LINE"
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool AnswerYes = false;

BOOL WINAPI Request(int /*pluginNumber*/, int requestType, char* /*title*/, char* text, char* /*returned*/,
                    int /*maximumLength*/) {
  std::printf("request %d: %s\n", requestType, text != nullptr ? text : "");
  std::fflush(stdout);
  return AnswerYes ? TRUE : FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  HMODULE module = LoadLibraryA(argv[1]);
  if (module == nullptr) return 3;
  AnswerYes = std::strcmp(argv[2], "yes") == 0;
  auto init = reinterpret_cast<int(WINAPI*)(int, void*, void*, void*)>(
      reinterpret_cast<void*>(GetProcAddress(module, "FsInit")));
  auto execute = reinterpret_cast<int(WINAPI*)(HWND, char*, char*)>(
      reinterpret_cast<void*>(GetProcAddress(module, "FsExecuteFile")));
  if (init == nullptr || execute == nullptr) return 4;
  init(1, nullptr, nullptr, reinterpret_cast<void*>(&Request));
  std::string verb = std::string("quote ") + argv[3];
  char directory[] = "\\";
  int answer = execute(nullptr, directory, verb.data());
  std::printf("answer %d\n", answer);
  return answer;
}
