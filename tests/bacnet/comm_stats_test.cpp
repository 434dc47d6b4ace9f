/*
 * Checks how request outcomes become counters, health, state and events. Each request is a
 * BacnetCommGuard whose destruction books the result on both the device and its link, as a failure
 * unless mark_success was called. The table gets its clock from the test, so ages can be set
 * without waiting, while events land in a process-wide ring.
 */
#include "bacnet/comm_stats.h"
#include "tags/comm_events.h"

#include <gtest/gtest.h>

namespace ombrel::bacnet {
namespace {

// Newest first, so index 0 is the latest event for the target.
std::vector<tags::CommEvent> events_for(const std::string& target) {
  std::vector<tags::CommEvent> out;
  for (auto& e : tags::comm_event_ring().newest_first())
    if (e.target == target) out.push_back(e);
  return out;
}

struct StatsFixture : ::testing::Test {
  // Declared before table, whose clock reads it through this. Advancing it ages the entries.
  std::uint64_t now = 1'000'000;
  BacnetCommStatsTable table{[this] { return now; }};
  // Unique per test so the process-wide event ring can be filtered.
  std::string link = next_link();
  static std::string next_link() {
    static int n = 0;
    return "10.9.0." + std::to_string(++n) + ":47808";
  }
  // The outcome is booked when g leaves the scope, so the counters are ready on return.
  void request(std::optional<std::uint32_t> device, bool ok, bool write = false) {
    BacnetCommGuard g(link, device, write, table);
    if (ok) g.mark_success();
  }
  // The key must already have an entry, as the optional is dereferenced unchecked.
  nlohmann::json row(const std::string& key) { return bacnet_comm_stats_json(*table.entry(key), now); }
};

TEST_F(StatsFixture, DisconnectOnceThenConnect) {
  const std::string dev = link + "/1201";
  request(1201, false);
  auto r = row(dev);
  EXPECT_EQ(r["tx"], 1);
  EXPECT_EQ(r["rxErrors"], 1);
  EXPECT_EQ(r["consecutiveFails"], 1);
  EXPECT_EQ(r["state"], "timeout");
  EXPECT_EQ(r["health"], 0);
  EXPECT_EQ(r["role"], "device");
  EXPECT_EQ(r["parent"], link);
  EXPECT_EQ(row(link)["rxErrors"], 1);
  ASSERT_EQ(events_for(dev).size(), 1u);
  EXPECT_EQ(events_for(dev)[0].kind, "disconnect");
  EXPECT_EQ(events_for(dev)[0].message, "응답 없음");

  for (int i = 0; i < 3; ++i) request(1201, false);
  // Further failures only raise the counters; the event marks the change of state.
  EXPECT_EQ(events_for(dev).size(), 1u);
  EXPECT_EQ(row(dev)["consecutiveFails"], 4);
  EXPECT_EQ(row(link)["consecutiveFails"], 4);

  request(1201, true);
  r = row(dev);
  EXPECT_EQ(r["consecutiveFails"], 0);
  EXPECT_EQ(r["lastRxMs"], now);
  EXPECT_EQ(r["state"], "good");
  // One answer to five requests: 1 / 5 is 20 percent.
  EXPECT_EQ(r["health"], 20);
  EXPECT_EQ(events_for(dev)[0].kind, "connect");
  // The limit is inclusive: an answer exactly 15000 ms old is already stale.
  now += 15000;
  EXPECT_EQ(row(dev)["state"], "stale");
}

TEST_F(StatsFixture, FailedWriteAndLinkWideFailure) {
  request(5, true);
  request(6, true);
  request(5, false, true);
  auto r = row(link + "/5");
  EXPECT_EQ(r["writes"], 1);
  EXPECT_EQ(r["writeErrors"], 1);
  // One read and one write. The failed write does not enter rxErrors, which is why it is still 1
  // after the failure below.
  EXPECT_EQ(r["tx"], 2);
  EXPECT_EQ(events_for(link + "/5")[0].kind, "write_fail");

  // No device number: every device behind the link counts the failure.
  request(std::nullopt, false);
  EXPECT_EQ(row(link + "/5")["rxErrors"], 1);
  EXPECT_EQ(row(link + "/6")["rxErrors"], 1);
  EXPECT_EQ(row(link + "/6")["consecutiveFails"], 1);
  EXPECT_EQ(row(link)["rxErrors"], 1);
}

TEST(BacnetCommStats, KeysHealthAndReset) {
  auto k = split_stats_key("10.0.0.9:47808/abc");
  EXPECT_EQ(k.role, "link");
  // "abc" is not a device number, so the whole text counts as a link.
  EXPECT_FALSE(k.parent);
  k = split_stats_key("10.0.0.9:47808/+7");
  EXPECT_EQ(k.role, "device");
  EXPECT_EQ(k.device, 7u);
  EXPECT_EQ(k.parent, "10.0.0.9:47808");

  BacnetCommStats e{"a:1", std::nullopt, 3, 2};
  // 2 of 3 is 66.7, rounded to 67. Below, 1 of 8 is 12.5 and rounds up to 13.
  EXPECT_EQ(bacnet_comm_stats_json(e, 0)["health"], 67);
  e.tx = 8;
  e.rx = 1;
  EXPECT_EQ(bacnet_comm_stats_json(e, 0)["health"], 13);
  e.tx = 0;
  EXPECT_EQ(bacnet_comm_stats_json(e, 0)["state"], "idle");

  BacnetCommStatsTable table([] { return std::uint64_t{5}; });
  { BacnetCommGuard g("x:1", 3, false, table); }
  // A single request makes two rows, the link and its device.
  EXPECT_EQ(table.reply()["devices"].size(), 2u);
  table.reset();
  // The JSON library sorts object keys, which fixes this text.
  EXPECT_EQ(table.reply().dump(), R"({"devices":[],"status":"success"})");
}

}  // namespace
}  // namespace ombrel::bacnet
