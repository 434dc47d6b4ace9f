#include "bacnet/scan_progress.h"

#include <gtest/gtest.h>

#include <optional>

namespace ombrel::bacnet {
namespace {

// The record is process-wide and is never reset; this one test walks it
// from idle through a scan to its finish.
TEST(BacnetScanProgress, IdleReportsClampAndFinishKeepsCounters) {
  EXPECT_EQ(bacnet_scan_status().dump(),
            R"({"active":false,"current":0,"message":"","percent":0,"phase":"","points":0,"total":0})");
  report_scan_progress("reading", "읽는 중", 250, 3, 7, 12);
  auto s = bacnet_scan_status();
  EXPECT_EQ(s["percent"], 99);
  EXPECT_EQ(s["active"], true);
  EXPECT_EQ(s["phase"], "reading");
  finish_scan_progress("스캔 완료 · 포인트 12", 12);
  EXPECT_EQ(bacnet_scan_status().dump(),
            R"({"active":false,"current":3,"message":"스캔 완료 · 포인트 12","percent":100,"phase":"done","points":12,"total":7})");
}

TEST(BacnetScanProgress, AnEndingScanLeavesALaterScanActive) {
  EXPECT_FALSE(bacnet_scan_active());
  std::optional<ScanActiveToken> first(std::in_place);
  EXPECT_TRUE(bacnet_scan_active());
  {
    ScanActiveToken second;
    first.reset();  // the older scan ends while the newer one runs
    EXPECT_TRUE(bacnet_scan_active());
    ScanActiveToken moved(std::move(second));
    second.release();  // a moved-from token holds nothing
    EXPECT_TRUE(bacnet_scan_active());
  }
  EXPECT_FALSE(bacnet_scan_active());
}

}  // namespace
}  // namespace ombrel::bacnet
