// The display text of a transfer rate, and the rate rounded to what it shows.
#pragma once

#include <string>

struct TransferRateText {
  double bytesPerSecond;  // rounded to the precision of the text
  std::string text;       // "0 B/s", "512 KB/s", "12.3 MB/s", "1.2 GB/s"
};

// 1024-based units: whole bytes and kilobytes, one decimal from megabytes
// on; a rate that would round up to 1024 of a unit is shown in the next one.
// A negative rate counts as 0.
TransferRateText FormatTransferRate(double bytesPerSecond);
