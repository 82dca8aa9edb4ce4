// Loads system libraries until it has at least COUNT modules, then waits to
// be ended: "module_loader.exe COUNT". The libraries are taken from the
// system folder in name order, those that will not load skipped, so that a
// run of the same COUNT loads the same ones.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

DWORD ModuleCount() {
  HMODULE modules[2048];
  DWORD needed = 0;
  if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof(modules), &needed)) return 0;
  return needed / sizeof(HMODULE);
}

// Libraries whose start-up does more than a test child should: a window
// system, a sound server, a network.
bool Skipped(const std::string& name) {
  static const char* const Prefixes[] = {"wine", "x11", "d3d", "dx", "opengl", "vulkan", "winmm", "dsound",
                                         "mmdevapi", "ddraw", "mscoree", "mshtml", "ieframe", "dinput", "ctapi",
                                         "xinput", "xaudio", "msi", "wined3d", "winepulse", "winealsa"};
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* prefix : Prefixes) {
    if (lower.compare(0, std::strlen(prefix), prefix) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  DWORD wanted = argc > 1 ? static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)) : 50;
  char folder[MAX_PATH];
  UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  std::string system(folder, length);
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((system + "\\*.dll").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) < 0;
  });
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  for (const std::string& name : names) {
    if (ModuleCount() >= wanted) break;
    if (Skipped(name)) continue;
    LoadLibraryA((system + "\\" + name).c_str());
  }
  Sleep(argc > 2 ? static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)) : 120000);
  return 0;
}
