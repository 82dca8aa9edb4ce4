// Keeps one processor busy until it is ended, or for the given number of milliseconds.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  DWORD milliseconds = argc > 1 ? static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)) : 60000;
  DWORD start = GetTickCount();
  volatile unsigned long turns = 0;
  while (GetTickCount() - start < milliseconds) turns = turns + 1;
  return 0;
}
