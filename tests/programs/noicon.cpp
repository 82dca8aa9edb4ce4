// Waits like the sleeper, but its executable has no icon and no version resource.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  DWORD milliseconds = argc > 1 ? static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)) : 60000;
  Sleep(milliseconds);
  return 0;
}
