// Linked into every test program: tells the test that started the program
// that it runs, once the loader has loaded every module the program imports
// and before its main function. The test names a manual-reset event after the
// program's PID before it lets the program's first thread run; a program
// started by anyone else finds no such event and goes on.
#include <windows.h>

namespace {

struct StartedSignal {
  StartedSignal() {
    char name[64];
    wsprintfA(name, "ravlet-test-started-%lu", GetCurrentProcessId());
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (event != nullptr) {
      SetEvent(event);
      CloseHandle(event);
    }
  }
};
const StartedSignal Signal;

}  // namespace
