// A stand-in for the system's dump library, for a test that needs a dump to
// last until it says so: its writer writes a minidump of 4 KiB that holds no
// stream (a header and one unused directory entry), then waits for the
// event the test gave it. The test loads it by its path before the module
// asks for the library by name, so the module gets this one.
#include <windows.h>

namespace {

HANDLE Release = nullptr;

}  // namespace

extern "C" __declspec(dllexport) void WINAPI LetDumpsReturnOn(HANDLE event) { Release = event; }

extern "C" __declspec(dllexport) BOOL WINAPI MiniDumpWriteDump(HANDLE, DWORD, HANDLE file, DWORD, void*, void*,
                                                              void*) {
  DWORD bytes[1024] = {0x504D444D, 0xA793, 1, 32};  // "MDMP", version, one stream, its directory at 32
  DWORD written = 0;
  WriteFile(file, bytes, sizeof(bytes), &written, nullptr);
  if (Release != nullptr) WaitForSingleObject(Release, 60000);
  return TRUE;
}
