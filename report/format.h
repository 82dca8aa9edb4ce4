// The template formatter and the value formats of the reports and labels.
// Every result is fixed to the character.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// One argument of a template: a 32-bit integer, a text or a floating-point number.
struct FormatArgument {
  enum class Kind { Integer, Text, Real };
  Kind kind;
  uint32_t integer = 0;  // "%d" reads it as signed, "%x" as unsigned
  std::string_view text;
  long double real = 0;

  FormatArgument(int value) : kind(Kind::Integer), integer(static_cast<uint32_t>(value)) {}
  FormatArgument(unsigned value) : kind(Kind::Integer), integer(value) {}
  FormatArgument(long value) : kind(Kind::Integer), integer(static_cast<uint32_t>(value)) {}
  FormatArgument(unsigned long value) : kind(Kind::Integer), integer(static_cast<uint32_t>(value)) {}
  FormatArgument(unsigned short value) : kind(Kind::Integer), integer(value) {}
  // An address (a module base, an entry point, a handle) is its 32-bit value.
  FormatArgument(const void* address)
      : kind(Kind::Integer), integer(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address))) {}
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
std::string FormatByteCount(uint32_t count);
std::string FormatTimeOfDay(FILETIME time, bool toLocal);
std::string FormatDayMonthYear(FILETIME time);

// Reads the decimal separator from the user's locale; run once at start-up.
void ReadDecimalSeparator();
char DecimalSeparator();
