// Whole monitor cycles against a real project database on disk, with a
// stepped clock, a private freshness map for the meter and a recording load
// writer: a rising meter sheds a load, a restart takes the shed over, and a
// window closed while the database is locked is stored once it is free.
#include "peak/peak_monitor.h"

#include "database/init_db.h"
#include "energy/meter_windows.h"
#include "support/temp_home.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

namespace ombrel::peak {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

constexpr std::uint64_t kWindowStart = 1'800'000'000'000;  // a multiple of 15 minutes

class PeakMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::make_temp_dir("peak-monitor");
    auto pool = database::init_db_blocking(dir_ / "scada.db");
    ASSERT_TRUE(pool) << pool.error();
    db_ = std::make_shared<database::SwappableDbPool>(*pool);
    clock_ = std::make_shared<platform::FakeClock>(std::chrono::system_clock::time_point(
        std::chrono::milliseconds(kWindowStart)));
  }
  void TearDown() override {
    db_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::uint64_t now() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          clock_->system_now().time_since_epoch())
                                          .count());
  }

  PeakContext context() {
    PeakContext ctx{db_, cache_, clock_, [this](control::WriteRequest r) -> asio::awaitable<control::WriteResult> {
                      writes_.emplace_back(r.id, r.value);
                      origins_.push_back(r.origin);
                      co_return outcome_;
                    }};
    ctx.freshness = &freshness_;
    return ctx;
  }

  json tick(PeakState& state, bool changed = false) {
    asio::io_context io;
    const PeakContext ctx = context();  // the cycle keeps a reference to it
    auto done = asio::co_spawn(io, peak_tick(state, now(), changed, ctx), asio::use_future);
    io.run();
    return done.get();
  }

  void sql(const std::string& text) {
    auto pool = db_->read_blocking();
    auto r = pool->execute(text);
    ASSERT_TRUE(r) << r.error() << "\n" << text;
  }
  std::vector<database::Row> rows(const std::string& text) {
    auto pool = db_->read_blocking();
    auto r = pool->query_all(text);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : std::vector<database::Row>{};
  }

  void store_config(const json& config) {
    sql(fmt::format("INSERT INTO configs (key, value) VALUES ('peakConfig', '{}') ON CONFLICT(key) DO UPDATE SET "
                    "value = excluded.value",
                    config.dump()));
  }

  // One meter reading now, then one cycle; the clock then moves on 2 s.
  json reading_and_tick(PeakState& state, double kw) {
    freshness_.update("pm_T_1_kw", fmt::format("{}", kw));
    json status = tick(state);
    clock_->advance(std::chrono::seconds(2));
    return status;
  }

  std::filesystem::path dir_;
  std::shared_ptr<database::SwappableDbPool> db_;
  std::shared_ptr<tags::TagCache> cache_ = std::make_shared<tags::TagCache>();
  std::shared_ptr<platform::FakeClock> clock_;
  tags::TagFreshnessMap freshness_{[this] { return now(); }};
  std::vector<std::pair<std::string, double>> writes_;
  std::vector<control::WriteOrigin> origins_;
  control::WriteResult outcome_{control::WriteResult::Status::written, {}, {}, {}};
};

const json kFan = {{"id", "fan"},      {"name", "Fan"},      {"tagId", "LOAD_FAN"}, {"shedValue", 0},
                   {"kw", 50},         {"enabled", true},    {"minOffSec", 60},     {"maxOffSec", 600}};

TEST_F(PeakMonitorTest, RisingMeterShedsALoadAndARestartTakesItOver) {
  store_config({{"enabled", true}, {"mainMeter", "pm_T_1"}, {"targetKw", 500}, {"useSliding", false},
                {"controlEnabled", true}, {"loads", json::array({kFan})}});
  sql("INSERT INTO tags (id, name, type, value) VALUES ('LOAD_FAN', 'fan', 'AO', '30')");
  sql("INSERT INTO tags (id, name, type, value) VALUES ('peak_stage', 'stage', 'VA', '0')");
  cache_->set("LOAD_FAN", 30);

  PeakState state;
  json status;
  for (int i = 0; i < 40; ++i) status = reading_and_tick(state, 300 + i * 10);
  EXPECT_EQ(status["active"], true);
  EXPECT_EQ(status["live"]["stage"], 2);
  ASSERT_EQ(writes_.size(), 1u);
  EXPECT_EQ(writes_[0], (std::pair<std::string, double>{"LOAD_FAN", 0}));

  // The fast prediction of a rising meter sheds before the stage reaches 2;
  // with the only load shed, the next cycles have nothing left to shed.
  auto events = rows("SELECT kind, message, basis_kw, limit_kw FROM peak_events ORDER BY rowid");
  std::vector<std::string> seen;
  for (const auto& r : events) seen.push_back(*database::value_text(r[0]) + ": " + *database::value_text(r[1]));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_TRUE(seen[0].starts_with("stage: 정상 → 주의 (판단값 ")) << seen[0];
  EXPECT_TRUE(seen[1].starts_with("shed: 차단: Fan (예측 ")) << seen[1];
  EXPECT_TRUE(seen[2].starts_with("stage: 주의 → 초과 예상 (판단값 ")) << seen[2];
  EXPECT_EQ(seen[3], "control: 한계를 넘을 것 같지만 더 차단할 수 있는 설비가 없습니다.");
  EXPECT_DOUBLE_EQ(*database::value_double(events[1][3]), 475.0);
  EXPECT_TRUE(database::value_double(events[1][2]).has_value());  // the cycle's basis
  EXPECT_EQ(rows("SELECT load_id, tag_id, previous_value, shed_value FROM peak_load_state"),
            (std::vector<database::Row>{{std::string("fan"), std::string("LOAD_FAN"), 30.0, 0.0}}));
  // The shed's control-log row is the control write's: load control names
  // itself and the shed there and writes none of its own.
  ASSERT_EQ(origins_.size(), 1u);
  EXPECT_EQ(origins_[0].source, "peak");
  EXPECT_EQ(origins_[0].account, "피크 관리");
  EXPECT_EQ(origins_[0].action, "피크 차단");
  EXPECT_TRUE(origins_[0].note.starts_with("차단: Fan (예측 ")) << origins_[0].note;
  EXPECT_TRUE(rows("SELECT user_id, action, target FROM audit_log").empty());
  EXPECT_EQ(status["control"]["loads"][0]["status"], "shed");
  EXPECT_EQ(rows("SELECT value FROM tags WHERE id = 'peak_stage'"), (std::vector<database::Row>{{std::string("2.00")}}));
  EXPECT_EQ(cache_->get("peak_stage"), 2.0);

  // The device took the shed value; the service restarts two minutes later.
  cache_->set("LOAD_FAN", 0);
  clock_->advance(std::chrono::minutes(2));
  PeakState restarted;
  status = reading_and_tick(restarted, 700);
  EXPECT_EQ(status["control"]["shedCount"], 1);
  EXPECT_EQ(status["control"]["loads"][0]["status"], "shed");
  auto control = rows("SELECT message FROM peak_events WHERE kind = 'control' AND message LIKE '서비스가%'");
  ASSERT_EQ(control.size(), 1u);
  EXPECT_EQ(*database::value_text(control[0][0]), "서비스가 다시 시작됐습니다. 차단해 둔 설비 1개를 이어서 관리합니다.");
  EXPECT_EQ(writes_.size(), 1u);  // taken over, not written again
}

TEST_F(PeakMonitorTest, ALongOutageSetsTheShedAside) {
  store_config({{"enabled", true}, {"mainMeter", "pm_T_1"}, {"targetKw", 500}, {"controlEnabled", true},
                {"loads", json::array({kFan})}});
  PeakState state;
  tick(state);  // creates the tables
  const std::uint64_t seen = now() - 20 * 60000;
  sql(fmt::format("INSERT INTO peak_load_state VALUES ('fan', 'Fan', 'LOAD_FAN', {}, 30, 0, 60, {})", seen, seen));
  cache_->set("LOAD_FAN", 0);
  PeakState restarted;
  json status = reading_and_tick(restarted, 100);
  EXPECT_EQ(status["control"]["loads"][0]["status"], "check");
  EXPECT_TRUE(rows("SELECT * FROM peak_load_state").empty());
  auto release = rows("SELECT message FROM peak_events WHERE kind = 'release'");
  ASSERT_EQ(release.size(), 1u);
  EXPECT_TRUE(database::value_text(release[0][0])->starts_with("Fan: 피크 관리가 20분 동안 멈춰 있었습니다"));
}

TEST_F(PeakMonitorTest, AWindowClosedWhileTheDatabaseIsLockedIsStoredLater) {
  store_config({{"enabled", true}, {"mainMeter", "pm_T_1"}, {"targetKw", 500}});
  clock_->advance(std::chrono::seconds(880));
  PeakState state;
  for (int i = 0; i < 10; ++i) reading_and_tick(state, 200);  // up to 2 s before the window ends

  sqlite3* locker = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "scada.db").c_str(), &locker), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  reading_and_tick(state, 200);  // the reading of the next window closes this one
  reading_and_tick(state, 200);
  EXPECT_EQ(state.unsaved.size(), 1u);
  ASSERT_EQ(sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(locker);
  EXPECT_TRUE(rows("SELECT * FROM peak_blocks").empty());

  reading_and_tick(state, 200);
  EXPECT_TRUE(state.unsaved.empty());
  auto blocks = rows("SELECT window_start, demand_kw, covered_sec FROM peak_blocks");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(*database::value_text(blocks[0][0]), energy::window_start_text(kWindowStart / 900000));
  EXPECT_NEAR(*database::value_double(blocks[0][1]), 200.0, 1e-9);
  EXPECT_NEAR(*database::value_double(blocks[0][2]), 20.0, 1e-9);
}

TEST_F(PeakMonitorTest, InactiveUntilTheSettingsAreValid) {
  PeakState state;
  json status = tick(state);
  EXPECT_EQ(status["active"], false);
  EXPECT_EQ(status["config"]["marginPct"], 5.0);
  EXPECT_EQ(status["control"], json({{"enabled", false}, {"shedCount", 0}, {"loads", json::array()}}));
  // A valid meter that was never read: active, stage 9, nothing published.
  store_config({{"enabled", true}, {"mainMeter", "pm_T_2"}, {"targetKw", 500}});
  status = tick(state, true);
  EXPECT_EQ(status["active"], true);
  EXPECT_EQ(status["live"]["stage"], 9);
  EXPECT_EQ(status["live"]["dataOk"], false);
  EXPECT_EQ(status["limitKw"], 475.0);
  EXPECT_TRUE(rows("SELECT * FROM peak_events").empty());
}

}  // namespace
}  // namespace ombrel::peak
