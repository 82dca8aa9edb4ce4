/*
 * Returns empty report and module texts, and hands a path back unchanged.
 */
#include "backend/ntproc.h"

namespace nt {

std::string BuildProcessReport(DWORD) { return std::string(); }
std::string FormatModuleLine(HMODULE, HANDLE) { return std::string(); }
std::string FileNamePart(const std::string& path) { return path; }

}  // namespace nt
