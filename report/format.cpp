#include "report/format.h"

// Placeholder until the formatter lands.
void AppendFormatted(std::string& result, std::string_view templateText,
                     std::initializer_list<FormatArgument>) {
  result.append(templateText);
}
std::string FormatTemplate(std::string_view templateText,
                           std::initializer_list<FormatArgument> arguments) {
  std::string result;
  AppendFormatted(result, templateText, arguments);
  return result;
}
std::string FormatHex(uint32_t, int) { return std::string(); }
std::string FormatByteCount(uint32_t) { return std::string(); }
std::string FormatTimeOfDay(FILETIME, bool) { return std::string(); }
std::string FormatDayMonthYear(FILETIME) { return std::string(); }
void ReadDecimalSeparator() {}
char DecimalSeparator() { return '.'; }
