// The aggregation task's database side against real project files: meters
// read from the tags table, increments added by successive flushes, a flush
// refused by a locked database written once later, and a project switch that
// writes what was counted into the old project and nothing into the new one.
#include "energy/energy_engine.h"

#include "database/init_db.h"
#include "support/temp_home.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

namespace ombrel::energy {
namespace {

// Runs the meter aggregation against real SQLite files with a hand-driven clock. refresh_meters
// loads the meters from a project's tags, each reading() puts values into the freshness map and
// samples them into pending windows, and flush() writes those windows to the database. A refresh
// has to come first, since it sets up the meters that sampling feeds. The tests then look at both
// the stored rows and the state left in memory, across repeated flushes, a locked file and a
// change of project.
constexpr std::uint64_t T0 = 2'000'000ULL * kWindowMs;

class EnergyEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::make_temp_dir("energy-engine");
    auto pool = open("a.db");
    engine_.db = std::make_shared<database::SwappableDbPool>(pool);
    engine_.clock = std::make_shared<platform::FakeClock>();
    engine_.freshness = &freshness_;
  }
  // The engine lets go of its database before the directory holding the files is removed.
  void TearDown() override {
    engine_.db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Both projects get the same tags, so after a switch a difference in the results comes from the
  // engine's state and not from the tag list.
  database::Pool open(const std::string& name) {
    auto pool = database::init_db_blocking(dir_ / name);
    EXPECT_TRUE(pool) << pool.error();
    (void)pool->execute("INSERT INTO tags (id, name, type, address, data_type) VALUES ('pm_A_1_kwh', 'c', 'AI', "
                        "'40001', 'Float32')");
    (void)pool->execute("INSERT INTO tags (id, name, type) VALUES ('pm_A_1_kw', 'p', 'AI')");
    (void)pool->execute("INSERT INTO tags (id, name, type) VALUES ('pm_B_2_kw', 'power only', 'AI')");
    return *pool;
  }
  // The time is set before the updates because the freshness map reads now_ through its clock
  // callback; both values thus carry the time t.
  void reading(std::uint64_t t, double kwh, double kw) {
    now_ = t;
    freshness_.update("pm_A_1_kwh", fmt::format("{}", kwh));
    freshness_.update("pm_A_1_kw", fmt::format("{}", kw));
    sample_meters(engine_);
  }
  void flush() {
    auto guard = engine_.db->read_blocking();
    flush_energy(engine_, *guard);
  }
  // A failed query is reported and gives an empty list, so the size check in the caller stops the
  // test before a row is accessed.
  static std::vector<database::Row> rows(const database::Pool& pool, const std::string& sql) {
    auto r = pool.query_all(sql);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : std::vector<database::Row>{};
  }

  std::filesystem::path dir_;
  std::uint64_t now_ = T0;
  // The callback reads now_ through this, and engine_ keeps a pointer to this map, so the map is
  // declared between the two and outlives the engine.
  tags::TagFreshnessMap freshness_{[this] { return now_; }};
  EnergyEngine engine_;
};

TEST_F(EnergyEngineTest, FlushesAddUpAndAnchorsFollow) {
  auto pool = engine_.db->read_blocking();
  // Refreshing 10 s before the first reading keeps that reading clear of the short span after a
  // refresh in which samples are ignored.
  ASSERT_TRUE(refresh_meters(engine_, *pool, T0 - 10000));
  EXPECT_EQ(engine_.counting.meters.size(), 1u);  // a power tag alone makes no meter
  reading(T0, 100, 10);
  reading(T0 + 5000, 101, 20);
  reading(T0 + 10000, 102, 20);
  // Writes 1 kWh, as 102 still waits for a later reading to confirm it. The second flush must add
  // its own 1 kWh to the same row, not replace it.
  flush();
  reading(T0 + 15000, 103, 20);
  flush();
  auto r = rows(*pool, "SELECT meter_key, kwh, kw_seconds, kw_max, covered_sec, flags FROM energy_15min");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(*database::value_text(r[0][0]), "pm_A_1");
  EXPECT_DOUBLE_EQ(*database::value_double(r[0][1]), 2.0);    // 100 -> 102, confirmed by 103
  EXPECT_DOUBLE_EQ(*database::value_double(r[0][2]), 275.0);  // 75 + 100 + 100 kW·s
  EXPECT_DOUBLE_EQ(*database::value_double(r[0][3]), 20.0);
  EXPECT_DOUBLE_EQ(*database::value_double(r[0][4]), 15.0);
  // The stored anchor is the last confirmed reading, 102 at T0 + 10 s; the 103 taken 5 s later is
  // not yet confirmed.
  EXPECT_EQ(rows(*pool, "SELECT last_kwh, last_ms FROM energy_meter_state"),
            (std::vector<database::Row>{{102.0, static_cast<std::int64_t>(T0 + 10000)}}));
  EXPECT_TRUE(engine_.counting.pending.empty());
}

TEST_F(EnergyEngineTest, ALockedDatabaseDelaysTheFlushWithoutLosingOrDoubling) {
  {
    auto pool = engine_.db->read_blocking();
    ASSERT_TRUE(refresh_meters(engine_, *pool, T0 - 10000));
  }
  reading(T0, 100, 10);
  reading(T0 + 5000, 101, 10);
  reading(T0 + 10000, 102, 10);
  sqlite3* locker = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "a.db").c_str(), &locker), SQLITE_OK);
  // A second connection holding an exclusive transaction makes the flush below fail to write.
  ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  flush();
  // The refused increments have to stay pending, or the 1 kWh counted so far would be lost.
  EXPECT_FALSE(engine_.counting.pending.empty());
  sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(locker);
  reading(T0 + 15000, 103, 10);
  flush();
  auto pool = engine_.db->read_blocking();
  auto r = rows(*pool, "SELECT kwh, covered_sec FROM energy_15min");
  ASSERT_EQ(r.size(), 1u);
  // 1 kWh kept from the refused flush plus 1 confirmed by 103. A partly written first attempt
  // would show up here as a larger sum, and likewise in the 15 s covered.
  EXPECT_DOUBLE_EQ(*database::value_double(r[0][0]), 2.0);
  EXPECT_DOUBLE_EQ(*database::value_double(r[0][1]), 15.0);
}

TEST_F(EnergyEngineTest, AProjectSwitchWritesIntoTheOldProjectOnly) {
  {
    auto pool = engine_.db->read_blocking();
    ASSERT_TRUE(refresh_meters(engine_, *pool, T0 - 10000));
  }
  reading(T0, 100, 10);
  reading(T0 + 5000, 101, 10);
  reading(T0 + 10000, 102, 10);
  // This copy of the old pool keeps a.db readable for the checks after the swap.
  auto old_pool = engine_.db->read_blocking().pool();
  engine_.db->swap_blocking(open("b.db"));
  flush();  // finds the new file before any refresh
  // Dropping the meters keeps the anchors of the old project from being applied to readings in the
  // new one.
  EXPECT_TRUE(engine_.counting.meters.empty());
  auto fresh = engine_.db->read_blocking();
  EXPECT_FALSE(fresh->query_all("SELECT * FROM energy_15min"));  // never created there
  auto old_rows = rows(old_pool, "SELECT kwh FROM energy_15min");
  ASSERT_EQ(old_rows.size(), 1u);
  // 100 to 101 only: the reading of 102 was never confirmed before the switch, so its step is not
  // written.
  EXPECT_DOUBLE_EQ(*database::value_double(old_rows[0][0]), 1.0);

  // The next refresh starts over in the new project.
  ASSERT_TRUE(refresh_meters(engine_, *fresh, T0 + 20000));
  EXPECT_EQ(engine_.counting.meters.size(), 1u);
  // The refresh creates the table that the flush left absent.
  EXPECT_TRUE(fresh->query_all("SELECT * FROM energy_15min").has_value());
}

}  // namespace
}  // namespace ombrel::energy
