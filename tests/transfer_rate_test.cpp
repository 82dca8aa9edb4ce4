// The display texts of transfer rates and the rounded numbers behind them.
#include <gtest/gtest.h>

#include "report/transfer_rate.h"

// The value is rounded before its unit is settled: 1023.6 rounds to 1024 and shows as 1 KB/s, and
// 1023.96 MB becomes 1.0 GB/s. GB is the last unit, so 2048.25 GB stays in it.
TEST(TransferRate, ShowsWholeBytesAndKilobytesThenOneDecimal) {
  constexpr double KB = 1024.0, MB = 1024.0 * KB, GB = 1024.0 * MB;
  struct Case {
    double rate;
    const char* text;
    double shown;
  } cases[] = {
      {0.0, "0 B/s", 0.0},
      {-5.0, "0 B/s", 0.0},
      {0.4, "0 B/s", 0.0},
      {1023.4, "1023 B/s", 1023.0},
      {1023.6, "1 KB/s", KB},
      {512 * KB, "512 KB/s", 512 * KB},
      {512 * KB + 600, "513 KB/s", 513 * KB},
      {1023.6 * KB, "1.0 MB/s", MB},
      {12.34 * MB, "12.3 MB/s", 12.3 * MB},
      {12.36 * MB, "12.4 MB/s", 12.4 * MB},
      {1023.96 * MB, "1.0 GB/s", GB},
      {1.2 * GB, "1.2 GB/s", 1.2 * GB},
      {2048.25 * GB, "2048.3 GB/s", 2048.3 * GB},
  };
  for (const Case& c : cases) {
    TransferRateText text = FormatTransferRate(c.rate);
    EXPECT_EQ(text.text, c.text) << c.rate;
    // The added 1e-9 leaves some room where the expected value is 0.
    EXPECT_NEAR(text.bytesPerSecond, c.shown, c.shown * 1e-12 + 1e-9) << c.rate;
  }
}
