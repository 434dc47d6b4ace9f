/*
 * Checks how Modbus link and device traffic is counted, turned into events and rendered as JSON
 * rows. A report carries a port text, an optional slave id and an outcome; the store updates
 * counters under "port" and "port/slave" keys and posts state changes to an event ring. The
 * fixture shares one hand-stepped clock between store and ring, so ages and timestamps are exact.
 * Plain tests cover key splitting and row building without a store. The last two tests compare
 * cursor reports with port text reports, then run several reporting threads against resets and
 * snapshots.
 */
#include "modbus/modbus_stats.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using ombrel::modbus::ModbusCommStats;
using ombrel::modbus::ModbusStatsStore;
using ombrel::modbus::modbus_comm_stats_json;
using ombrel::modbus::split_modbus_stats_key;
using ombrel::tags::CommEventRing;

namespace {

// A store and its own event ring on a clock the test steps by hand.
class ModbusStatsStoreTest : public ::testing::Test {
 protected:
  // Both lambdas below read this member at call time, so adding to it moves the store and the ring
  // together. It starts well above zero so that tests can subtract from it without wrapping.
  std::uint64_t now = 1'000'000;
  // Must stay declared before stats: members are built in declaration order and destroyed in
  // reverse, and the store posts its events here.
  CommEventRing ring{[this] { return now; }};
  ModbusStatsStore stats{[this] { return now; }, ring};

  // Events as "kind target", oldest first.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    auto e = ring.newest_first();
    for (auto it = e.rbegin(); it != e.rend(); ++it) out.push_back(it->kind + " " + it->target);
    return out;
  }
  // A missing key fails the test here but still returns zeroed counters, so the caller's later
  // checks run instead of dereferencing an empty optional.
  ModbusCommStats get(const std::string& key) const {
    auto s = stats.entry(key);
    EXPECT_TRUE(s.has_value()) << key;
    return s.value_or(ModbusCommStats{});
  }
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(ModbusStatsStoreTest, DeviceFailureRaisesOneEventUntilItAnswersAgain) {
  stats.on_link_event("COM3", 1, false);
  EXPECT_EQ(events(), Strings{"disconnect COM3/1"});
  // Six failures in a row now, yet one event: only the step from zero consecutive failures to one
  // raises "disconnect".
  for (int i = 0; i < 5; ++i) stats.on_link_event("COM3", 1, false);
  EXPECT_EQ(events().size(), 1u);
  stats.on_link_event("COM3", 1, true);
  // The extra parentheses keep the macro from splitting the braced list at its comma.
  EXPECT_EQ(events(), (Strings{"disconnect COM3/1", "connect COM3/1"}));

  const auto dev = get("COM3/1");
  // 1 + 5 failures and 1 success: tx 7, rx_errors 6, rx 1. The success clears consecutive_fails
  // but leaves the error total.
  EXPECT_EQ(dev.tx, 7u);
  EXPECT_EQ(dev.rx, 1u);
  EXPECT_EQ(dev.rx_errors, 6u);
  EXPECT_EQ(dev.consecutive_fails, 0u);
  EXPECT_EQ(dev.last_success_ms, now);
  EXPECT_EQ(get("COM3").tx, 7u);  // the link counts every request of its devices

  const auto e = ring.newest_first();
  // The ring lists newest first, so back() is the disconnect and front() the connect.
  EXPECT_EQ(e.back().message, "응답 없음");
  EXPECT_EQ(e.back().ok, false);
  EXPECT_EQ(e.front().message, "연결됨");
  EXPECT_EQ(e.front().ok, true);
}

TEST_F(ModbusStatsStoreTest, FirstSuccessIsSilentAndPortTextIsTrimmed) {
  stats.on_link_event("  COM5 ", 2, true);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(get("COM5/2").rx, 1u);
  EXPECT_EQ(get("COM5").rx, 1u);
  // Reports trim the port text but entry() looks up the key as given, so the padded text finds
  // nothing.
  EXPECT_FALSE(stats.entry("  COM5 ").has_value());
}

TEST_F(ModbusStatsStoreTest, PortFailureCountsOnEveryDeviceOfThatPortOnly) {
  stats.on_link_event("COM3", 1, true);
  stats.on_link_event("COM3", 2, true);
  // COM30 begins with the same characters as COM3. Matching devices by bare prefix, without the
  // slash, would charge it for COM3's failures.
  stats.on_link_event("COM30", 1, true);

  // No slave id means the port itself failed. The link and its known devices each count the
  // failure, but a single event names the link.
  stats.on_link_event("COM3", std::nullopt, false);
  stats.on_link_event("COM3", std::nullopt, false);
  EXPECT_EQ(events(), Strings{"disconnect COM3"});
  for (const char* key : {"COM3/1", "COM3/2"}) {
    const auto s = get(key);
    // One success plus two port failures gives tx 3 for a device that was itself asked once.
    EXPECT_EQ(s.tx, 3u) << key;
    EXPECT_EQ(s.rx_errors, 2u) << key;
    EXPECT_EQ(s.consecutive_fails, 2u) << key;
  }
  EXPECT_EQ(get("COM30/1").tx, 1u);
  EXPECT_EQ(get("COM3").consecutive_fails, 2u);

  // Port back: a known device reports "connect" (though it never raised a
  // disconnect itself); the link clears silently; a new device is silent.
  stats.on_link_event("COM3", 1, true);
  stats.on_link_event("COM3", 9, true);
  EXPECT_EQ(events(), (Strings{"disconnect COM3", "connect COM3/1"}));
  EXPECT_EQ(get("COM3").consecutive_fails, 0u);
}

TEST_F(ModbusStatsStoreTest, WritesCountSeparatelyAndRaiseWriteFail) {
  stats.on_write_event("COM3", 1, false);
  // A successful write counts in rx and ends the failure run, hence "connect". The failed one went
  // to write_errors alone, leaving rx_errors at 0.
  stats.on_write_event("COM3", 1, true);
  const auto s = get("COM3/1");
  EXPECT_EQ(s.tx, 2u);
  EXPECT_EQ(s.writes, 2u);
  EXPECT_EQ(s.write_errors, 1u);
  EXPECT_EQ(s.rx_errors, 0u);
  EXPECT_EQ(s.rx, 1u);
  EXPECT_EQ(events(), (Strings{"write_fail COM3/1", "connect COM3/1"}));
  EXPECT_EQ(ring.newest_first().back().message, "쓰기 실패");

  // A TCP write that cannot connect reports no slave id.
  stats.on_write_event("10.0.0.5:502", std::nullopt, false);
  EXPECT_EQ(get("10.0.0.5:502").write_errors, 1u);
}

TEST_F(ModbusStatsStoreTest, ResetEmptiesCountersButKeepsEvents) {
  stats.on_link_event("COM3", 1, false);
  stats.on_link_event("COM3", 1, false);
  const auto reply = ombrel::modbus::modbus_comm_stats_reset(stats);
  // Compares the serialized text, so key order and spacing matter as well as values.
  EXPECT_EQ(reply.dump(), R"({"status":"success"})");
  EXPECT_EQ(ombrel::modbus::modbus_comm_stats_reply(stats).dump(),
            R"({"devices":[],"status":"success"})");
  EXPECT_EQ(events().size(), 1u);
  stats.on_link_event("COM3", 1, false);  // a new key again: raises anew
  EXPECT_EQ(events().size(), 2u);
}

// A key is a device only if the text after its last slash parses as an unsigned 32-bit number;
// otherwise the whole key is a link with no parent. "a/b/7" splits into "a/b" and 7, a leading
// plus is accepted, and 4294967296 is one past the range.
TEST(ModbusStatsKey, SplitsDevicesFromLinks) {
  struct Case {
    std::string key;
    std::optional<std::string> parent;
    std::optional<std::uint32_t> slave;
  };
  const std::vector<Case> cases = {
      {"COM3/1", "COM3", 1},
      {"COM3", std::nullopt, std::nullopt},
      {"COM3/", std::nullopt, std::nullopt},
      {"COM3/-5", std::nullopt, std::nullopt},
      {"COM3/abc", std::nullopt, std::nullopt},
      {"COM3/+", std::nullopt, std::nullopt},
      {"a/b/7", "a/b", 7},
      {"COM3/+5", "COM3", 5},
      {"COM3/4294967295", "COM3", 4294967295u},
      {"COM3/4294967296", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto p = split_modbus_stats_key(c.key);
    EXPECT_EQ(p.parent, c.parent) << c.key;
    EXPECT_EQ(p.slave_id, c.slave) << c.key;
    EXPECT_EQ(p.role, c.slave ? "device" : "link") << c.key;
  }
}

// Health is rx as a rounded percentage of tx, 0 when nothing was sent: 1 of 8 is 12.5 and gives
// 13. Status is "idle" without traffic and "good" while the last success is under 15,000 ms old.
// Past that, it is "timeout" with failures pending and "stale" without.
TEST(ModbusStatsRow, HealthAndStatus) {
  const std::uint64_t now = 100'000;
  struct Case {
    std::uint64_t tx, rx;
    std::uint32_t fails;
    std::optional<std::uint64_t> last_ok;
    int health;
    std::string status;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, std::nullopt, 0, "idle"},
      {4, 3, 0, now, 75, "good"},
      {8, 1, 0, now, 13, "good"},
      {3, 2, 0, now, 67, "good"},
      {3, 1, 0, now, 33, "good"},
      {5, 1, 4, now - 14'999, 20, "good"},      // recent success outweighs later failures
      {5, 1, 4, now - 15'000, 20, "timeout"},
      {5, 5, 0, now - 15'000, 100, "stale"},
      {2, 0, 2, std::nullopt, 0, "timeout"},
      {1, 1, 0, now + 5'000, 100, "good"},      // clock set back
  };
  for (const auto& c : cases) {
    ModbusCommStats s;
    s.key = "COM3/1";
    s.tx = c.tx;
    s.rx = c.rx;
    s.consecutive_fails = c.fails;
    s.last_success_ms = c.last_ok;
    const auto row = modbus_comm_stats_json(s, now);
    EXPECT_EQ(row["health"], c.health) << c.rx << "/" << c.tx;
    EXPECT_EQ(row["status"], c.status) << c.rx << "/" << c.tx;
  }

  // An untouched link shows which fields become null rather than zero: parent, slaveId, deviceId
  // and lastRxMs.
  ModbusCommStats link;
  link.key = "COM3";
  const auto row = modbus_comm_stats_json(link, now);
  EXPECT_EQ(row.dump(),
            R"({"consecutiveFails":0,"deviceId":null,"health":0,"key":"COM3","lastRxMs":null,)"
            R"("parent":null,"role":"link","rx":0,"rxErrors":0,"slaveId":null,"status":"idle",)"
            R"("tx":0,"writeErrors":0,"writes":0})");
}

TEST_F(ModbusStatsStoreTest, SnapshotJudgesStatusAtTheClock) {
  stats.on_link_event("COM3", 1, true);
  now += 14'999;
  // The failure comes 14,999 ms after the success, one short of the limit, so both rows stay
  // "good" until the clock takes one more step.
  stats.on_link_event("COM3", 1, false);
  auto rows = stats.snapshot();
  // Stops the test on a wrong count, because rows[0] and rows[1] are indexed below.
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& r : rows) EXPECT_EQ(r["status"], "good") << r["key"];
  now += 1;
  rows = stats.snapshot();
  for (const auto& r : rows) EXPECT_EQ(r["status"], "timeout") << r["key"];
  // Picks the device row by key, so the test doesn't depend on snapshot order.
  const auto dev = rows[0]["key"] == "COM3/1" ? rows[0] : rows[1];
  EXPECT_EQ(dev["parent"], "COM3");
  EXPECT_EQ(dev["slaveId"], 1);
  EXPECT_EQ(dev["deviceId"], 1);
  EXPECT_EQ(dev["lastRxMs"], 1'000'000);
  EXPECT_EQ(dev["health"], 50);
}

// The port loops report through a cursor that keeps its entries between
// reports; it must count and raise exactly as the port text does, and a reset
// must not leave it writing into removed entries.
TEST_F(ModbusStatsStoreTest, CursorReportsMatchPortTextReportsAcrossAReset) {
  CommEventRing other_ring{[this] { return now; }};
  ModbusStatsStore by_text{[this] { return now; }, other_ring};
  ombrel::modbus::StatsCursor cursor(" COM3 ");
  EXPECT_EQ(cursor.link_key(), "COM3");

  struct Report {
    std::optional<std::uint8_t> slave;
    bool ok;
    bool write;
  };
  // Mixes successes, failures, a port failure, writes and the highest 8-bit id, so the cursor
  // switches between entries and returns to earlier ones.
  const std::vector<Report> reports = {{1, true, false},  {1, false, false}, {2, false, false},
                                       {std::nullopt, false, false}, {1, true, false},
                                       {2, false, true},  {2, true, true},  {255, true, false}};
  auto run = [&] {
    for (const auto& r : reports) {
      if (r.write) {
        stats.on_write_event(cursor, r.slave, r.ok);
        by_text.on_write_event(" COM3 ", r.slave, r.ok);
      } else {
        stats.on_link_event(cursor, r.slave, r.ok);
        by_text.on_link_event(" COM3 ", r.slave, r.ok);
      }
      // Steps only after both stores took the report, so their timestamps match.
      now += 10;
    }
  };
  run();
  stats.reset();
  by_text.reset();
  // Reuses the same cursor after the reset, when the entries it used in the first run no longer
  // exist.
  run();

  EXPECT_EQ(stats.snapshot(), by_text.snapshot());
  auto kinds = [](const CommEventRing& r) {
    std::vector<std::string> out;
    for (const auto& e : r.newest_first()) out.push_back(e.kind + " " + e.target);
    return out;
  };
  EXPECT_EQ(kinds(ring), kinds(other_ring));
  EXPECT_EQ(get("COM3/255").rx, 1u);  // counted once: the entries before the reset are gone
  EXPECT_EQ(get("COM3").tx, static_cast<std::uint64_t>(reports.size()));
}

// Port loops report on their own threads while the page resets and reads the
// store: no count is lost, and a reset never leaves a loop writing into an
// entry that is gone (the sanitizer build catches that).
TEST_F(ModbusStatsStoreTest, PortLoopsReportConcurrentlyWithResetsAndReads) {
  constexpr int kPorts = 4, kReports = 2000;
  // Runs one thread per port, each with its own cursor, beside a reader. The clock is never
  // stepped here, so threads can read it without a lock.
  auto hammer = [&](bool with_resets) {
    std::atomic<bool> done{false};
    std::thread reader([&] {
      while (!done) {
        (void)stats.snapshot();
        if (with_resets) stats.reset();
      }
    });
    std::vector<std::thread> loops;
    for (int p = 0; p < kPorts; ++p)
      loops.emplace_back([&, p] {
        ombrel::modbus::StatsCursor cursor("port" + std::to_string(p));
        for (int i = 0; i < kReports; ++i) {
          stats.on_link_event(cursor, static_cast<std::uint8_t>(1 + i % 3), i % 5 != 0);
          if (i % 100 == 0) stats.on_link_event(cursor, std::nullopt, false);
        }
      });
    for (auto& t : loops) t.join();
    // Set after the port loops are joined, so the reader overlaps them to the end; it is joined
    // before the captured locals go away.
    done = true;
    reader.join();
  };
  // Resets land at arbitrary moments in this round, so no totals can be checked. The second round
  // starts from empty and has exact counts.
  hammer(true);
  stats.reset();
  hammer(false);
  for (int p = 0; p < kPorts; ++p) {
    const std::string link = "port" + std::to_string(p);
    const auto l = get(link);
    // 2000 device reports plus a port failure at each i divisible by 100 (20 of them) give tx
    // 2020. Each fifth report fails, leaving rx at 1600.
    EXPECT_EQ(l.tx, static_cast<std::uint64_t>(kReports + kReports / 100)) << link;
    EXPECT_EQ(l.rx, static_cast<std::uint64_t>(kReports - kReports / 5)) << link;
    // Port failures add nothing to rx, so the three devices' successes must sum to the link's.
    std::uint64_t device_rx = 0;
    for (int d = 1; d <= 3; ++d) device_rx += get(link + "/" + std::to_string(d)).rx;
    EXPECT_EQ(device_rx, l.rx) << link;
  }
}
