#include "backend/uproc.h"

namespace toolhelp {

void FindFirstProcess(PROCESSENTRY32& record) { record.dwSize = 0; }
void FindNextProcess(PROCESSENTRY32& record) { record.dwSize = 0; }
bool FindCloseProcesses() { return false; }
std::string GetProcessImagePath(DWORD) { return std::string(); }
void LookupProcessEntry(DWORD, PROCESSENTRY32&) {}
bool TerminateProcessById(DWORD) { return false; }
std::string BuildProcessReport(DWORD) { return std::string(); }

}  // namespace toolhelp
