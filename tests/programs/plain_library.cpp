// A library that does nothing: the tests load copies of it.
#include <windows.h>

extern "C" __declspec(dllexport) int PlainLibraryValue() { return 7; }
