// The template formatter and the value formats that the reports and the
// memory lines print with, each fixed to the character.
#include "report/format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

char DecimalSeparatorCharacter = '.';

// One parsed directive: "%", optional "-", width, optional "." precision, letter.
struct Directive {
  bool leftAligned = false;
  unsigned width = 0;
  bool hasPrecision = false;
  unsigned precision = 0;
  char conversion = 0;
};

// Reads the directive that starts at text[position] ("%"); on success leaves
// position after its conversion letter.
bool ParseDirective(std::string_view text, size_t& position, Directive& directive) {
  size_t at = position + 1;
  auto readNumber = [&](unsigned& number) {
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Saturates: no template has a width or precision near this.
      if (number < 100000) number = number * 10 + static_cast<unsigned>(text[at] - '0');
      ++at;
    }
  };
  if (at < text.size() && text[at] == '-') {
    directive.leftAligned = true;
    ++at;
  }
  readNumber(directive.width);
  if (at < text.size() && text[at] == '.') {
    directive.hasPrecision = true;
    ++at;
    readNumber(directive.precision);
  }
  if (at >= text.size()) return false;
  char letter = text[at];
  if (letter != 'd' && letter != 'x' && letter != 's' && letter != 'f') return false;
  directive.conversion = letter;
  position = at + 1;
  return true;
}

// Appends the converted text, padded with spaces to the directive's width.
void AppendPadded(std::string& result, const Directive& directive, std::string_view converted) {
  size_t fill = directive.width > converted.size() ? directive.width - converted.size() : 0;
  if (!directive.leftAligned) result.append(fill, ' ');
  result.append(converted);
  if (directive.leftAligned) result.append(fill, ' ');
}

// The digits of magnitude in base 10 or 16, zero-padded to the precision
// (a precision above 16 adds nothing), with "-" in front when negative.
void AppendInteger(std::string& converted, uint64_t magnitude, unsigned base, bool negative,
                   bool hasPrecision, unsigned precision) {
  static const char digitCharacters[] = "0123456789ABCDEF";
  char digits[32];
  size_t count = 0;
  do {
    digits[count++] = digitCharacters[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  if (negative) converted.push_back('-');
  if (hasPrecision && precision <= 16 && precision > count) converted.append(precision - count, '0');
  while (count > 0) converted.push_back(digits[--count]);
}

// Fixed point with the given number of decimals: the value's 18-significant-
// digit decimal form rounded at the first dropped digit, halves away from zero.
void AppendFixedPoint(std::string& converted, long double value, unsigned decimals) {
  if (std::isnan(value)) {
    converted.append("NAN");
    return;
  }
  if (std::isinf(value)) {
    converted.append(value < 0 ? "-INF" : "INF");
    return;
  }
  bool negative = std::signbit(value);
  char form[64];
  // "d.ddddddddddddddddde[+-]x": 18 significant digits and the exponent.
  __mingw_snprintf(form, sizeof(form), "%.17Le", std::fabs(value));
  std::string significant;
  const char* character = form;
  for (; *character != '\0' && *character != 'e'; ++character) {
    if (*character >= '0' && *character <= '9') significant.push_back(*character);
  }
  long exponent = *character == 'e' ? std::strtol(character + 1, nullptr, 10) : 0;

  // kept: round(|value| * 10^decimals) as decimal digits.
  long keptCount = exponent + 1 + static_cast<long>(decimals);
  std::string kept;
  if (keptCount >= static_cast<long>(significant.size())) {
    kept = significant;
    kept.append(static_cast<size_t>(keptCount) - significant.size(), '0');
  } else if (keptCount >= 0) {
    kept = significant.substr(0, static_cast<size_t>(keptCount));
    if (significant[static_cast<size_t>(keptCount)] >= '5') {
      size_t at = kept.size();
      while (at > 0 && kept[at - 1] == '9') kept[--at] = '0';
      if (at == 0) {
        kept.insert(kept.begin(), '1');
      } else {
        ++kept[at - 1];
      }
    }
  }
  if (kept.size() < decimals + 1) kept.insert(0, decimals + 1 - kept.size(), '0');
  // Leading zeros of the integer part go, one stays.
  size_t integerLength = kept.size() - decimals;
  size_t firstDigit = 0;
  while (firstDigit + 1 < integerLength && kept[firstDigit] == '0') ++firstDigit;

  bool roundsToZero = kept.find_first_not_of('0') == std::string::npos;
  if (negative && !roundsToZero) converted.push_back('-');
  converted.append(kept, firstDigit, integerLength - firstDigit);
  if (decimals > 0) {
    converted.push_back(DecimalSeparatorCharacter);
    converted.append(kept, integerLength, decimals);
  }
}

[[noreturn]] void ThrowMismatch(std::string_view templateText) {
  throw std::invalid_argument("format arguments do not match the template \"" +
                              std::string(templateText) + "\"");
}

}  // namespace

void AppendFormatted(std::string& result, std::string_view templateText,
                     std::initializer_list<FormatArgument> arguments) {
  const FormatArgument* argument = arguments.begin();
  std::string converted;
  size_t position = 0;
  while (position < templateText.size()) {
    size_t percent = templateText.find('%', position);
    if (percent == std::string_view::npos) {
      result.append(templateText, position, std::string_view::npos);
      break;
    }
    result.append(templateText, position, percent - position);
    position = percent;
    Directive directive;
    if (!ParseDirective(templateText, position, directive)) {
      // Not a directive: the "%" is copied like any other character.
      result.push_back('%');
      ++position;
      continue;
    }
    if (argument == arguments.end()) ThrowMismatch(templateText);
    const FormatArgument& value = *argument++;
    converted.clear();
    switch (directive.conversion) {
      case 'd': {
        if (value.kind != FormatArgument::Kind::Integer) ThrowMismatch(templateText);
        int64_t signedValue = value.wide ? static_cast<int64_t>(value.integer)
                                         : static_cast<int32_t>(static_cast<uint32_t>(value.integer));
        bool negative = signedValue < 0;
        uint64_t magnitude = negative ? 0u - static_cast<uint64_t>(signedValue)
                                      : static_cast<uint64_t>(signedValue);
        AppendInteger(converted, magnitude, 10, negative, directive.hasPrecision, directive.precision);
        break;
      }
      case 'x': {
        if (value.kind != FormatArgument::Kind::Integer) ThrowMismatch(templateText);
        uint64_t bits = value.wide ? value.integer : static_cast<uint32_t>(value.integer);
        AppendInteger(converted, bits, 16, false, directive.hasPrecision, directive.precision);
        break;
      }
      case 's':
        if (value.kind != FormatArgument::Kind::Text) ThrowMismatch(templateText);
        // Text handed over from character arrays ends at its first NUL.
        if (directive.width == 0) {
          result.append(value.text.substr(0, value.text.find('\0')));
          continue;
        }
        converted.assign(value.text.substr(0, value.text.find('\0')));
        break;
      case 'f': {
        long double real;
        if (value.kind == FormatArgument::Kind::Real) {
          real = value.real;
        } else if (value.kind == FormatArgument::Kind::Integer) {
          real = value.wide ? static_cast<long double>(static_cast<int64_t>(value.integer))
                            : static_cast<int32_t>(static_cast<uint32_t>(value.integer));
        } else {
          ThrowMismatch(templateText);
        }
        AppendFixedPoint(converted, real, directive.hasPrecision ? directive.precision : 2);
        break;
      }
    }
    AppendPadded(result, directive, converted);
  }
}

std::string FormatTemplate(std::string_view templateText,
                           std::initializer_list<FormatArgument> arguments) {
  std::string result;
  AppendFormatted(result, templateText, arguments);
  return result;
}

std::string FormatHex(uint32_t value, int digits) {
  std::string result;
  AppendInteger(result, value, 16, false, digits >= 0, digits >= 0 ? static_cast<unsigned>(digits) : 0);
  return result;
}

std::string FormatByteCount(uint64_t count) {
  char digits[24];
  int length = std::snprintf(digits, sizeof(digits), "%llu", static_cast<unsigned long long>(count));
  std::string result;
  for (int at = 0; at < length; ++at) {
    result.push_back(digits[at]);
    if ((length - 1 - at) % 3 == 0) result.push_back(' ');
  }
  result.append("Bytes");
  return result;
}

std::string FormatTimeOfDay(FILETIME time, bool toLocal) {
  FILETIME converted = time;
  if (toLocal && !FileTimeToLocalFileTime(&time, &converted)) return "N/A";
  SYSTEMTIME parts;
  if (!FileTimeToSystemTime(&converted, &parts)) return "N/A";
  return FormatTemplate("%0.2d:%0.2d:%0.2d.%0.3d",
                        {parts.wHour, parts.wMinute, parts.wSecond, parts.wMilliseconds});
}

std::string FormatDuration(FILETIME duration) {
  uint64_t ticks = (static_cast<uint64_t>(duration.dwHighDateTime) << 32) | duration.dwLowDateTime;
  // Like the system's conversions, none for a value with the top bit set.
  if ((ticks >> 63) != 0) return "N/A";
  constexpr uint64_t TicksPerMillisecond = 10000;
  uint64_t milliseconds = ticks / TicksPerMillisecond;
  uint64_t seconds = milliseconds / 1000;
  uint64_t minutes = seconds / 60;
  unsigned long long hours = minutes / 60;
  return FormatTemplate("%0.2d:%0.2d:%0.2d.%0.3d",
                        {hours, static_cast<unsigned>(minutes % 60), static_cast<unsigned>(seconds % 60),
                         static_cast<unsigned>(milliseconds % 1000)});
}

std::string FormatDayMonthYear(FILETIME time) {
  FILETIME local;
  SYSTEMTIME parts;
  if (!FileTimeToLocalFileTime(&time, &local) || !FileTimeToSystemTime(&local, &parts)) return "N/A";
  return FormatTemplate("%0.2d.%0.2d.%0.2d", {parts.wDay, parts.wMonth, parts.wYear});
}

void ReadDecimalSeparator() {
  char text[8] = {};
  if (GetLocaleInfoA(GetThreadLocale(), LOCALE_SDECIMAL, text, sizeof(text)) > 0 && text[0] != '\0') {
    DecimalSeparatorCharacter = text[0];
  } else {
    DecimalSeparatorCharacter = '.';
  }
}

char DecimalSeparator() { return DecimalSeparatorCharacter; }
