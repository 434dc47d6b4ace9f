// The schedule engine with a stepped clock: which half-hour cell a local
// moment reads (midnight, day and DST boundaries), which schedules need a
// write, and whole passes against a real database, a Modbus TCP slave on
// loopback and the core API's ingest route.
#include "schedules/schedule_engine.h"

#include "database/init_db.h"
#include "support/temp_home.h"
#include "tools/modbus_test_slave.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <thread>

namespace ombrel::schedules {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
using std::chrono::system_clock;

// Sets TZ for the life of the object.
class ZoneScope {
 public:
  // The old value is copied because getenv returns a pointer into the environment, which setenv
  // may invalidate. tzset makes the C library take up the new zone.
  explicit ZoneScope(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // A variable that was absent is removed again, so later tests get the system's own zone back.
  ~ZoneScope() {
    if (saved_) ::setenv("TZ", saved_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Empty when TZ was not set at all.
  std::optional<std::string> saved_;
};

// A UTC calendar moment as a time point.
system_clock::time_point utc(int y, int mo, int d, int h, int mi, int s = 0) {
  // struct tm counts years from 1900 and months from 0. timegm reads the fields as UTC whatever TZ
  // says, so the moments in the tables don't shift with the zone under test.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return system_clock::from_time_t(timegm(&tm));
}

// Two cells an hour: 07:30 gives 7 * 2 + 1 = 15, and 23:59 gives 47, the last of the day.
int cell_of(const LocalMoment& m) { return m.hour * 2 + (m.minute >= 30 ? 1 : 0); }

// Each row gives a UTC moment and the local weekday, cell and date it must read as. For example,
// 15:00 UTC on 7 March is 00:00 on 8 March in KST, so weekday, cell and date all change at that
// second.
TEST(ScheduleLocalMoment, CellsAndDaysFollowTheLocalClock) {
  struct Case {
    const char* tz;
    system_clock::time_point at;
    int weekday, cell;
    const char* today;
  };
  // KST is UTC+9 all year, so the local day differs from the UTC day; the CET
  // rows cross the spring and autumn clock changes.
  const char* kst = "KST-9";
  // POSIX zone strings count hours west of UTC, so CET-1 lies one hour east. The rules put the
  // changes on the last Sundays of March and October, the latter at 03:00 local summer time.
  // Spelling them out keeps the test independent of installed zone data.
  const char* cet = "CET-1CEST,M3.5.0,M10.5.0/3";
  const Case cases[] = {
      {kst, utc(2026, 3, 7, 15, 0), 0, 0, "2026-03-08"},    // Sunday 00:00: row 0 cell 0
      {kst, utc(2026, 3, 7, 15, 15), 0, 0, "2026-03-08"},   // Sunday 00:15
      {kst, utc(2026, 3, 7, 14, 59, 59), 6, 47, "2026-03-07"},  // Saturday 23:59:59
      {kst, utc(2026, 3, 7, 14, 45), 6, 47, "2026-03-07"},  // Saturday 23:45
      {kst, utc(2026, 3, 7, 15, 29, 59), 0, 0, "2026-03-08"},
      {kst, utc(2026, 3, 7, 15, 30), 0, 1, "2026-03-08"},   // 00:30 opens cell 1
      {kst, utc(2026, 3, 9, 3, 30), 1, 25, "2026-03-09"},   // Monday 12:30
      {kst, utc(2026, 3, 9, 3, 29, 59), 1, 24, "2026-03-09"},
      {kst, utc(2026, 12, 31, 15, 0), 5, 0, "2027-01-01"},  // new year, local
      {cet, utc(2026, 3, 29, 0, 59, 59), 0, 3, "2026-03-29"},  // 01:59:59 CET
      {cet, utc(2026, 3, 29, 1, 0), 0, 6, "2026-03-29"},       // 03:00 CEST: cells 4 and 5 never come
      {cet, utc(2026, 10, 25, 0, 30), 0, 5, "2026-10-25"},     // 02:30 CEST
      {cet, utc(2026, 10, 25, 1, 30), 0, 5, "2026-10-25"},     // 02:30 CET: the same cell again
  };
  for (const auto& c : cases) {
    // Must stand before the conversion, which follows the process-wide zone; it is undone at the
    // end of each round.
    ZoneScope zone(c.tz);
    auto m = local_moment(c.at);
    SCOPED_TRACE(fmt::format("{} {}", c.tz, c.today));
    EXPECT_EQ(m.weekday, c.weekday);
    EXPECT_EQ(cell_of(m), c.cell);
    EXPECT_EQ(m.today, c.today);
  }
}

// A week grid with the given (day, cell) pairs on.
json grid(std::initializer_list<std::pair<int, int>> on, int rows = 7) {
  // Row 0 is Sunday, and each row holds 48 cells that start off. A pair's day has to be below
  // rows, because indexing a JSON array past its end makes it grow.
  json g = json::array();
  for (int d = 0; d < rows; ++d) g.push_back(json(std::vector<bool>(48, false)));
  for (auto [d, c] : on) g[d][c] = true;
  return g;
}

// Weekday and date are set separately and need not agree: the default date is a Thursday, yet most
// cases use other weekdays. The weekday picks the grid row; the date matters for the effective
// range.
LocalMoment at(int weekday, int hour, int minute, std::string today = "2026-03-05") {
  return LocalMoment{weekday, hour, minute, std::move(today)};
}

// The value one schedule asks for at a moment, or none when it writes
// nothing (disabled, unreadable, already equal).
std::optional<double> wanted(const std::string& data, const LocalMoment& now, bool enabled = true,
                             std::optional<double> live = std::nullopt) {
  // A new cache for each call, so no earlier value can suppress a write. Without a live value the
  // tag is absent from the cache, which is not the same as holding 0.
  tags::TagCache cache;
  if (live) cache.set("T", *live);
  auto writes = plan_schedule_writes({ScheduleRow{"T", data, enabled}}, now, cache);
  if (writes.empty()) return std::nullopt;
  EXPECT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].id, "T");
  return writes[0].value;
}

TEST(SchedulePlan, TheCellOfTheMomentDecides) {
  // Cell 15 covers 07:30 up to, but not including, 08:00.
  const std::string monday_0730 = json{{"grid", grid({{1, 15}})}}.dump();
  struct Case {
    LocalMoment now;
    double value;
  };
  const Case cases[] = {
      {at(1, 7, 29), 0}, {at(1, 7, 30), 1}, {at(1, 7, 59), 1}, {at(1, 8, 0), 0},
      {at(2, 7, 30), 0},  // the same cell on another day
      {at(0, 7, 30), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("day {} {:02}:{:02}", c.now.weekday, c.now.hour, c.now.minute));
    EXPECT_EQ(wanted(monday_0730, c.now), c.value);
  }
  // Sunday 00:15 is row 0 cell 0, Saturday 23:45 row 6 cell 47.
  EXPECT_EQ(wanted(json{{"grid", grid({{0, 0}})}}.dump(), at(0, 0, 15)), 1);
  EXPECT_EQ(wanted(json{{"grid", grid({{6, 47}})}}.dump(), at(6, 23, 45)), 1);
  EXPECT_EQ(wanted(json{{"grid", grid({{6, 47}})}}.dump(), at(0, 0, 0)), 0);
}

TEST(SchedulePlan, OptionsAndValues) {
  // Despite the name, only cell 20 of Saturday is on, 10:00 to 10:29.
  const json all_saturday = grid({{6, 20}});
  struct Case {
    const char* what;
    json data;
    LocalMoment now;
    double value;
  };
  // Inversion comes last: an excluded Saturday or a date past the end is first inactive, then
  // turned active. Both effective dates are inclusive. A row or cell the grid lacks reads as
  // inactive, so with five rows Friday, index 5, gives 0. Without given values, active writes 1
  // and inactive 0.
  const Case cases[] = {
      {"values given", {{"grid", grid({{3, 20}})}, {"activeValue", 22.5}, {"inactiveValue", -4}}, at(3, 10, 0), 22.5},
      {"inactive value given", {{"grid", grid({})}, {"inactiveValue", 7}}, at(3, 10, 0), 7},
      {"null values read as absent", {{"grid", grid({{3, 20}})}, {"activeValue", nullptr}}, at(3, 10, 0), 1},
      {"weekend excluded", {{"grid", all_saturday}, {"excludeWeekend", true}}, at(6, 10, 0), 0},
      {"weekend excluded, inverted", {{"grid", all_saturday}, {"excludeWeekend", true}, {"inverted", true}},
       at(6, 10, 0), 1},
      {"five rows: Friday inactive", {{"grid", grid({{4, 20}}, 5)}}, at(5, 10, 0), 0},
      {"empty grid", {{"grid", json::array()}}, at(5, 10, 0), 0},
      {"short row", {{"grid", json::array({json::array({true, true})})}}, at(0, 1, 0), 0},
      {"before start", {{"grid", grid({{3, 20}})}, {"effectiveStart", "2026-03-05"}}, at(3, 10, 0, "2026-03-04"), 0},
      {"on start", {{"grid", grid({{3, 20}})}, {"effectiveStart", "2026-03-05"}}, at(3, 10, 0, "2026-03-05"), 1},
      {"on end", {{"grid", grid({{3, 20}})}, {"effectiveEnd", "2026-03-05"}}, at(3, 10, 0, "2026-03-05"), 1},
      {"after end", {{"grid", grid({{3, 20}})}, {"effectiveEnd", "2026-03-05"}}, at(3, 10, 0, "2026-03-06"), 0},
      {"after end, inverted", {{"grid", grid({{3, 20}})}, {"effectiveEnd", "2026-03-05"}, {"inverted", true}},
       at(3, 10, 0, "2026-03-06"), 1},
      {"empty start counts as none", {{"grid", grid({{3, 20}})}, {"effectiveStart", ""}}, at(3, 10, 0), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wanted(c.data.dump(), c.now), c.value);
  }
}

TEST(SchedulePlan, WritesOnlyWhereTheLiveValueDiffers) {
  const std::string on = json{{"grid", grid({{3, 20}})}, {"activeValue", 5}}.dump();
  EXPECT_EQ(wanted(on, at(3, 10, 0), true, std::nullopt), 5);  // no live value
  EXPECT_EQ(wanted(on, at(3, 10, 0), true, 4.0), 5);
  EXPECT_EQ(wanted(on, at(3, 10, 0), true, 5.0), std::nullopt);
  EXPECT_EQ(wanted(on, at(3, 10, 0), true, 5.0000001), 5);  // no tolerance
  // NaN compares unequal to everything, itself included, so a write is due.
  EXPECT_EQ(wanted(on, at(3, 10, 0), true, std::numeric_limits<double>::quiet_NaN()), 5);
  EXPECT_EQ(wanted(on, at(3, 10, 0), false, 0.0), std::nullopt);  // disabled
}

TEST(SchedulePlan, UnreadableSchedulesArePassedOver) {
  // Each of these yields no write at all, not the inactive value. An empty grid on its own is
  // readable and asks for 0, but a repeated grid key, a numeric date or text after the object
  // spoils the whole schedule.
  for (std::string bad : {R"({"grid": [[0, 1]]})", R"({"grid": [], "grid": []})", R"({"inverted": true})",
                          R"({"grid": [], "effectiveStart": 20260305})", R"({"grid": []} x)", "not json"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(wanted(bad, at(0, 0, 0)), std::nullopt);
  }
  // Rows keep their order; a bad row does not stop the others.
  tags::TagCache cache;
  auto writes = plan_schedule_writes({{"A", json{{"grid", grid({})}, {"inactiveValue", 2}}.dump(), true},
                                      {"B", "{", true},
                                      {"C", json{{"grid", grid({})}}.dump(), true}},
                                     at(1, 1, 1), cache);
  // A asks for 2 and C for the default 0; both are due because the cache is empty.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].id, "A");
  EXPECT_EQ(writes[1].id, "C");
}

// ------------------------------------------------------------ whole passes

// A project database and the engine's handles around it: the process's
// control write and value ingest.
class SchedulePass : public ::testing::Test {
 protected:
  // The control writer and the ingest get the same pool and cache as the engine, so the tests can
  // see what a pass wrote through either. If the database fails to open, the test body is skipped
  // but TearDown still runs and joins the threads.
  void SetUp() override {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
    auto pool = database::init_db_blocking(home_.home() / "sched.db");
    ASSERT_TRUE(pool) << pool.error();
    db_ = std::make_shared<database::SwappableDbPool>(std::move(*pool));
    engine_ = ScheduleEngine{cache_, db_, clock_, control::make_control_writer(db_, cache_),
                             tags::make_ingest_function(db_, cache_)};
  }
  // The threads have to be joined before the members go, since destroying a joinable std::thread
  // ends the process. Dropping the work guard and stopping the context lets run return.
  void TearDown() override {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }

  // A failed assertion here leaves only this helper; the calling test goes on with the failure
  // recorded.
  void exec(const std::string& sql) {
    auto r = db_->read_blocking().pool().execute(sql);
    ASSERT_TRUE(r) << r.error();
  }
  std::string stored(const std::string& id) {
    auto v = db_->read_blocking().pool().query_value("SELECT value FROM tags WHERE id = ?", id);
    if (!v || !*v) return "<none>";
    return database::value_text(**v).value_or("<not text>");
  }
  // Blocks the test thread until the pass is over and rethrows what it threw. The pass itself runs
  // on the threads from SetUp; without them get would wait forever.
  void pass() { asio::co_spawn(io_, run_schedule_pass(engine_), asio::use_future).get(); }
  // Saving the same id again replaces its schedule. The id and the JSON go into the SQL between
  // single quotes, so neither may contain one.
  void schedule(const std::string& id, const json& data, bool enabled = true) {
    exec(fmt::format("INSERT OR REPLACE INTO schedules(id, data, enabled) VALUES ('{}', '{}', {})", id, data.dump(),
                     enabled ? 1 : 0));
  }

  test::TempHome home_;
  // Declared ahead of the threads and set before SetUp starts them; it is restored only after
  // TearDown has joined them, so TZ does not change while they run.
  ZoneScope zone_{"KST-9"};
  asio::io_context io_;
  // Keeps run from returning while no pass is queued.
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::vector<std::thread> threads_;
  std::shared_ptr<tags::TagCache> cache_ = std::make_shared<tags::TagCache>();
  std::shared_ptr<database::SwappableDbPool> db_;
  // Monday 2026-03-09 07:29:50 in Seoul.
  std::shared_ptr<platform::FakeClock> clock_ = std::make_shared<platform::FakeClock>(utc(2026, 3, 8, 22, 29, 50));
  ScheduleEngine engine_;
};

TEST_F(SchedulePass, DeviceTagIsWrittenWhereItIsPolledAtTheCellBoundary) {
  test::ModbusTestSlave slave;
  const uint16_t port = slave.start_tcp("127.0.0.1");
  // 9 is neither the active 21 nor the inactive 16, so a write in the first pass would show.
  slave.set_register(4, 9);
  exec(fmt::format(R"(INSERT OR REPLACE INTO configs(key, value) VALUES ('tcpConfig',
       '[{{"ip":"127.0.0.1","port":"{}","port_label":"PLANT","slaveId":1}}]'))", port));
  // Address 40005 is register 4 counted from zero, and coil address 3 is coil 2. The port label is
  // matched without regard to case: 'plant' finds PLANT.
  exec("INSERT INTO tags(id, name, type, address, data_type, comm_port) VALUES "
       "('AHU_SP', 'AHU_SP', 'AO', '40005', 'Int16', 'plant'), "
       "('FAN', 'FAN', 'DO', '3', 'Int16', 'PLANT')");
  // Monday 07:30 .. 08:00: 21 on the register, the fan on.
  schedule("AHU_SP", {{"grid", grid({{1, 15}})}, {"activeValue", 21}, {"inactiveValue", 16}});
  schedule("FAN", {{"grid", grid({{1, 15}})}});
  // Both start at their inactive values, 16 and 0, which leaves the first pass nothing to write.
  cache_->set("AHU_SP", 16);
  cache_->set("FAN", 0);

  pass();  // 07:29:50: the live values already match
  EXPECT_EQ(slave.get_register(4), 9);
  EXPECT_FALSE(slave.get_coil(2));

  clock_->advance(std::chrono::seconds(10));  // 07:30:00
  pass();
  EXPECT_EQ(slave.get_register(4), 21);
  EXPECT_TRUE(slave.get_coil(2));
  // The poll, not the schedule, brings device values into the cache.
  EXPECT_EQ(cache_->get("AHU_SP"), 16);
}

TEST_F(SchedulePass, VirtualTagsGoToTheCacheAndThroughTheIngest) {
  // MODE goes the virtual way although it names a port, and LAMP, of type AV, because its port is
  // blank. The text 'old' makes any stored write visible.
  exec("INSERT INTO tags(id, name, type, comm_port, value) VALUES "
       "('MODE', 'MODE', 'VA', 'PLANT', 'old'), ('LAMP', 'LAMP', 'AV', '  ', 'old'), "
       "('OFF', 'OFF', 'VD', NULL, 'old')");
  schedule("MODE", {{"grid", grid({{1, 15}})}, {"activeValue", 2.5}});
  schedule("LAMP", {{"grid", grid({{1, 15}})}});
  schedule("OFF", {{"grid", grid({{1, 15}})}}, false);

  clock_->advance(std::chrono::seconds(10));
  // The table is read right after this with no wait, so the pass must not end before the ingest
  // has stored its values.
  pass();
  EXPECT_EQ(cache_->get("MODE"), 2.5);
  EXPECT_EQ(stored("MODE"), "2.5");
  EXPECT_EQ(cache_->get("LAMP"), 1);
  EXPECT_EQ(stored("LAMP"), "1");
  EXPECT_EQ(cache_->get("OFF"), std::nullopt);  // disabled
  EXPECT_EQ(stored("OFF"), "old");

  // Changed by hand: set back on the next pass.
  cache_->set("MODE", 0);
  // The clock still stands in cell 15, so the wanted value is 2.5 again and differs from the 0
  // just set.
  pass();
  EXPECT_EQ(cache_->get("MODE"), 2.5);
}

// The empty grid makes the schedule inactive, so 3 is due. The ingest must not create a tag row
// for an id the table lacks.
TEST_F(SchedulePass, ScheduleWithoutATagSetsOnlyTheCache) {
  schedule("GHOST", {{"grid", grid({})}, {"inactiveValue", 3}});
  pass();
  EXPECT_EQ(cache_->get("GHOST"), 3);
  EXPECT_EQ(stored("GHOST"), "<none>");
}

}  // namespace
}  // namespace ombrel::schedules
