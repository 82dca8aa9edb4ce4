#include "plugin/winproc.h"

#include <commctrl.h>

#include "backend/ntproc.h"
#include "backend/uproc.h"
#include "hostpanel/extfs.h"
#include "platform/text_encoding.h"
#include "report/format.h"

HINSTANCE ModuleInstance = nullptr;
bool IsNtPlatform = false;
HIMAGELIST WindowImageList = nullptr;
SetLayeredWindowAttributesFn SetLayeredWindowAttributesProc = nullptr;

void StartUp(HINSTANCE instance) {
  ModuleInstance = instance;

  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof(version);
  static_assert(sizeof(OSVERSIONINFOA) == 148);
  IsNtPlatform = GetVersionExA(&version) != FALSE && version.dwPlatformId == VER_PLATFORM_WIN32_NT;

  WindowImageList = ImageList_Create(16, 16, ILC_COLORDDB | ILC_MASK, 0, 0);
  // Image 0: a window without child windows; image 1: one with.
  ImageList_ReplaceIcon(WindowImageList, -1, LoadIconA(instance, MAKEINTRESOURCEA(202)));
  ImageList_ReplaceIcon(WindowImageList, -1, LoadIconA(instance, MAKEINTRESOURCEA(200)));

  SetLayeredWindowAttributesProc = reinterpret_cast<SetLayeredWindowAttributesFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("User32.dll"), "SetLayeredWindowAttributes")));

  ReadDecimalSeparator();
  FindHostPanels();
}

bool TerminateProcessById(DWORD pid) {
  return IsNtPlatform ? nt::TerminateProcessById(pid) : toolhelp::TerminateProcessById(pid);
}

std::string BuildProcessReport(DWORD pid) {
  return IsNtPlatform ? nt::BuildProcessReport(pid) : toolhelp::BuildProcessReport(pid);
}

std::string GetProcessImagePath(DWORD pid) {
  return IsNtPlatform ? nt::GetProcessImagePath(pid) : toolhelp::GetProcessImagePath(pid);
}

// ToolHelp's records hold ANSI names; they are widened once, here.
std::string BuildProcessReportUtf8(DWORD pid) {
  return IsNtPlatform ? nt::BuildProcessReportUtf8(pid)
                      : platform::AnsiToUtf8(toolhelp::BuildProcessReport(pid));
}

std::wstring GetProcessImagePathW(DWORD pid) {
  return IsNtPlatform ? nt::GetProcessImagePathW(pid)
                      : platform::AnsiToUtf16(toolhelp::GetProcessImagePath(pid));
}
