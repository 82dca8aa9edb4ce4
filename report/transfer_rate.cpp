// The transfer rate's text and the number rounded to what the text shows.
#include "report/transfer_rate.h"

#include <cmath>

namespace {

constexpr double KiloByte = 1024.0;
constexpr double MegaByte = KiloByte * 1024.0;
constexpr double GigaByte = MegaByte * 1024.0;

std::string WholeNumber(double value) { return std::to_string(static_cast<unsigned long long>(value)); }

// Tenths as "12.3".
std::string OneDecimal(double tenths) {
  auto whole = static_cast<unsigned long long>(tenths);
  return std::to_string(whole / 10) + "." + std::to_string(whole % 10);
}

}  // namespace

TransferRateText FormatTransferRate(double bytesPerSecond) {
  double rate = bytesPerSecond > 0 ? bytesPerSecond : 0.0;
  double bytes = std::floor(rate + 0.5);
  if (bytes < KiloByte) return {bytes, WholeNumber(bytes) + " B/s"};
  double kilobytes = std::floor(rate / KiloByte + 0.5);
  if (kilobytes < 1024.0) return {kilobytes * KiloByte, WholeNumber(kilobytes) + " KB/s"};
  double megabyteTenths = std::floor(rate / MegaByte * 10.0 + 0.5);
  if (megabyteTenths < 10240.0) return {megabyteTenths / 10.0 * MegaByte, OneDecimal(megabyteTenths) + " MB/s"};
  double gigabyteTenths = std::floor(rate / GigaByte * 10.0 + 0.5);
  return {gigabyteTenths / 10.0 * GigaByte, OneDecimal(gigabyteTenths) + " GB/s"};
}
