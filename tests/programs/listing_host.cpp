// A host of its own for the listing: loads the module, lists once and prints
// the attributes of each process named, one "PID ATTRIBUTES" line each (in
// hexadecimal; "-" for a PID the listing lacks), its own first.
// "listing_host MODULE PID..."
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  HMODULE module = LoadLibraryA(argv[1]);
  if (module == nullptr) return 3;
  auto findFirst = reinterpret_cast<HANDLE(WINAPI*)(char*, WIN32_FIND_DATAA*)>(
      reinterpret_cast<void*>(GetProcAddress(module, "FsFindFirst")));
  auto findNext = reinterpret_cast<BOOL(WINAPI*)(HANDLE, WIN32_FIND_DATAA*)>(
      reinterpret_cast<void*>(GetProcAddress(module, "FsFindNext")));
  auto findClose =
      reinterpret_cast<int(WINAPI*)(HANDLE)>(reinterpret_cast<void*>(GetProcAddress(module, "FsFindClose")));
  if (findFirst == nullptr || findNext == nullptr || findClose == nullptr) return 4;
  std::map<DWORD, DWORD> attributes;
  WIN32_FIND_DATAA record;
  char path[] = "\\";
  HANDLE listing = findFirst(path, &record);
  if (listing != INVALID_HANDLE_VALUE) {
    do {
      std::string name = record.cFileName;
      if (name.size() > 8) {
        attributes[std::strtoul(name.substr(name.size() - 8).c_str(), nullptr, 16)] = record.dwFileAttributes;
      }
    } while (findNext(listing, &record));
  }
  findClose(listing);
  std::vector<DWORD> pids{GetCurrentProcessId()};
  for (int i = 2; i < argc; ++i) pids.push_back(std::strtoul(argv[i], nullptr, 10));
  for (DWORD pid : pids) {
    auto found = attributes.find(pid);
    if (found == attributes.end()) {
      std::printf("%lu -\n", static_cast<unsigned long>(pid));
    } else {
      std::printf("%lu %lx\n", static_cast<unsigned long>(pid), static_cast<unsigned long>(found->second));
    }
  }
  return 0;
}
