// The template formatter and the value formats of the reports and labels.
// Every result is fixed to the character.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// One argument of a template: an integer of 32 or 64 bits, a text or a
// floating-point number.
struct FormatArgument {
  enum class Kind { Integer, Text, Real };
  Kind kind;
  // "%d" reads it as signed, "%x" as unsigned, each at the argument's width.
  uint64_t integer = 0;
  bool wide = false;  // 64 bits; otherwise only the low 32 bits count
  std::string_view text;
  long double real = 0;

  FormatArgument(int value) : kind(Kind::Integer), integer(static_cast<uint32_t>(value)) {}
  FormatArgument(unsigned value) : kind(Kind::Integer), integer(value) {}
  FormatArgument(long value) : kind(Kind::Integer), integer(static_cast<uint32_t>(value)) {}
  FormatArgument(unsigned long value) : kind(Kind::Integer), integer(static_cast<uint32_t>(value)) {}
  FormatArgument(unsigned short value) : kind(Kind::Integer), integer(value) {}
  FormatArgument(long long value)
      : kind(Kind::Integer), integer(static_cast<uint64_t>(value)), wide(true) {}
  FormatArgument(unsigned long long value) : kind(Kind::Integer), integer(value), wide(true) {}
  // An address (a module base, an entry point, a handle) at the build's full width.
  FormatArgument(const void* address)
      : kind(Kind::Integer),
        integer(reinterpret_cast<uintptr_t>(address)),
        wide(sizeof(address) == sizeof(uint64_t)) {}
  FormatArgument(const char* value) : kind(Kind::Text), text(value != nullptr ? value : "") {}
  FormatArgument(const std::string& value) : kind(Kind::Text), text(value) {}
  FormatArgument(std::string_view value) : kind(Kind::Text), text(value) {}
  FormatArgument(double value) : kind(Kind::Real), real(value) {}
  FormatArgument(long double value) : kind(Kind::Real), real(value) {}
};

// Appends the template with its directives applied, in order, to the arguments.
void AppendFormatted(std::string& result, std::string_view templateText,
                     std::initializer_list<FormatArgument> arguments);
// The template with its directives applied.
std::string FormatTemplate(std::string_view templateText,
                           std::initializer_list<FormatArgument> arguments);

std::string FormatHex(uint32_t value, int digits);
std::string FormatByteCount(uint64_t count);
std::string FormatTimeOfDay(FILETIME time, bool toLocal);
// A length of time: the total hours, with as many digits as they need, then
// minutes, seconds and milliseconds ("25:00:00.000").
std::string FormatDuration(FILETIME duration);
std::string FormatDayMonthYear(FILETIME time);

// Reads the decimal separator from the user's locale; run once at start-up.
void ReadDecimalSeparator();
char DecimalSeparator();
