// Stands in for the mail program and the browser: appends the URL it was
// given to url_recorder.log beside itself.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string log(path, length);
  log = log.substr(0, log.find_last_of('\\') + 1) + "url_recorder.log";
  FILE* file = std::fopen(log.c_str(), "ab");
  if (file == nullptr) return 1;
  std::fprintf(file, "%s\n", argc > 1 ? argv[1] : "");
  std::fclose(file);
  return 0;
}
