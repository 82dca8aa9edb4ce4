#include "commands/command_texts.h"

#include "listed_files/process_file_name.h"

std::wstring ListedName(std::wstring_view imageName, DWORD pid) {
  WCHAR name[MAX_PATH];
  size_t length = WriteProcessFileName(name, imageName, pid);
  return std::wstring(name, length);
}

std::wstring ListedName(const process_actions::ProcessRecord& record) {
  return ListedName(record.imageName, record.pid);
}

std::wstring PriorityClassWord(DWORD priorityClass) {
  switch (priorityClass) {
    case IDLE_PRIORITY_CLASS:
      return L"idle";
    case BELOW_NORMAL_PRIORITY_CLASS:
      return L"below normal";
    case NORMAL_PRIORITY_CLASS:
      return L"normal";
    case ABOVE_NORMAL_PRIORITY_CLASS:
      return L"above normal";
    case HIGH_PRIORITY_CLASS:
      return L"high";
    case REALTIME_PRIORITY_CLASS:
      return L"realtime";
    default:
      break;
  }
  return std::to_wstring(priorityClass);
}

std::wstring ResultText(process_actions::ActionResult result) {
  using process_actions::ActionResult;
  switch (result) {
    case ActionResult::Done:
      return L"done";
    case ActionResult::NotRunning:
      return L"not running";
    case ActionResult::AccessDenied:
      return L"access denied";
    case ActionResult::Unsupported:
      return L"the system cannot suspend or resume a process";
    case ActionResult::Failed:
      break;
  }
  return L"the system refused";
}
