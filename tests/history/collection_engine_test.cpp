/*
 * Drives the collection engine one tick at a time against a real database in a temporary folder,
 * with a fake clock in place of waiting. Tests store tags and history models as rows, optionally
 * put live values in the shared cache, then tick and compare the history tables, the current-value
 * table and the CSV files. The database path and the redundancy role are process-wide state, so
 * each test sets up and resets them through the fixture.
 */
#include "history/collection_engine.h"

#include "process/db_path.h"
#include "database/init_db.h"
#include "redundancy/redundancy.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>

namespace ombrel::history {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The fields are local time, and tm_isdst = -1 lets mktime work out daylight saving, so expected
// texts such as "2025-03-07 14:05:00" hold in whichever time zone the test runs.
std::chrono::system_clock::time_point local_time(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// A file that can't be opened gives an empty list, so a size of 0 doesn't tell a missing file from
// an empty one.
std::vector<std::string> lines_of(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Named texts must match exactly, and a number must fill the whole text with at most a leading
// plus; the rest falls back to 300. "0" stays 0, and the largest 64-bit value is kept while one
// more falls back.
TEST(HistoryIntervalSecs, NamedTextsAndPlainNumbers) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"5분", 300},  {"10분", 600}, {"15분", 900}, {"30분", 1800},   {"1시간", 3600},
      {"1일", 86400}, {"60", 60},    {"+60", 60},   {"0", 0},         {"-60", 300},
      {" 60", 300},  {"60s", 300},  {"1.5", 300},  {"", 300},        {"+", 300},
      {"abc", 300},  {"15분 ", 300}, {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", 300}};
  for (const auto& [text, secs] : cases) EXPECT_EQ(history_interval_secs(text), secs) << '"' << text << '"';
}

class CollectionEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::make_temp_dir("ombrel-collect");
    // The path must be set first, because the next line opens whatever current_db_path() returns.
    process::set_db_path(dir / "a.db");
    auto p = database::init_db_blocking(process::current_db_path());
    ASSERT_TRUE(p) << p.error();
    pool = *p;
    shared = std::make_shared<database::SwappableDbPool>(*pool);
    clock = std::make_shared<platform::FakeClock>(local_time(2025, 3, 7, 14, 5, 0));
    // The inner double quotes are part of the stored value, which is JSON text.
    exec("INSERT OR REPLACE INTO configs (key, value) VALUES ('enabledCommType', '\"tcp\"')");
    engine = std::make_unique<CollectionEngine>(cache, shared, *pool, clock);
  }
  void TearDown() override {
    // The engine goes before the path is cleared and the folder deleted, so it never outlives the
    // database it works on. Resetting redundancy keeps a standby role from leaking into the next
    // test.
    engine.reset();
    process::clear_db_path();
    redundancy::reset_redundancy_state();
    fs::remove_all(dir);
  }

  // ASSERT_TRUE leaves only this helper; the calling test carries on after a failed statement.
  void exec(const std::string& sql, const database::Pool* on = nullptr) {
    auto r = (on ? *on : *pool).execute(sql);
    ASSERT_TRUE(r) << r.error() << " in " << sql;
  }
  // Binding the JSON as a parameter spares it SQL quoting. The row is replaced, so a later call
  // overrides the earlier models.
  void set_models(const std::string& json) {
    auto r = pool->execute("INSERT OR REPLACE INTO configs (key, value) VALUES ('historyModels', ?)", json);
    ASSERT_TRUE(r) << r.error();
  }
  void add_tag(const std::string& values) {
    exec("INSERT INTO tags (id, profile, name, type, alias, mobile_expose, value, scale, read_expr) VALUES " + values);
  }
  // ASSERT can't be used in a function that returns a value, so a failed query is recorded as a
  // test failure and yields no rows.
  std::vector<database::Row> rows(const std::string& sql, const database::Pool* on = nullptr) {
    auto r = (on ? *on : *pool).query_all(sql);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : std::vector<database::Row>{};
  }
  // The extra text is spliced in as raw JSON members. The fixed name "Boiler" is what csv()
  // expects at the start of the file name.
  std::string model_json(const std::string& extra) {
    return "[{\"name\":\"Boiler\",\"savePath\":\"" + (dir / "csv").string() + "\"," + extra + "}]";
  }
  fs::path csv(const std::string& date = "2025-03-07") { return dir / "csv" / ("Boiler_" + date + ".csv"); }
  // However far the clock jumps, the engine ticks once, so step(59s) is a single pass and not 59.
  void step(std::chrono::seconds s = 1s) {
    clock->advance(s);
    engine->tick();
  }

  test::TempHome home;
  fs::path dir;
  std::optional<database::Pool> pool;
  std::shared_ptr<database::SwappableDbPool> shared;
  std::shared_ptr<tags::TagCache> cache = std::make_shared<tags::TagCache>();
  std::shared_ptr<platform::FakeClock> clock;
  std::unique_ptr<CollectionEngine> engine;
};

TEST_F(CollectionEngineTest, IntervalZeroRecordsEveryTickWithNamesScalesAndFallbacks) {
  add_tag("('T1', 'tcp', 'Boiler temp', 'AV', 'Supply', 1, '7', 10.0, NULL)");
  add_tag("('T2', 'tcp', 'Pump', 'BV', '', 1, '3', 10.0, 'x*2')");      // has an expression: not scaled
  add_tag("('T3', 'tcp', 'Flow', 'AV', NULL, 1, 'junk', 2.0, NULL)");  // unreadable text: 0
  add_tag("('T4', 'tcp', 'Hidden', 'AV', NULL, 0, '5', 10.0, NULL)");  // not listed
  add_tag("('T5', 'tcp', 'Cached', 'AV', NULL, 1, '1', 2.0, NULL)");
  cache->set("T4", 4.5);
  cache->set("T5", 0.25);  // the live value wins over the stored one, then is scaled
  // "dev:T2" is recorded as T2. T4 isn't listed, so its id stands in for the name and its scale of
  // 10 is not applied: 4.5 stays 4.5. T5 gives 0.25 * 2 = 0.5.
  set_models(model_json(R"("interval":"0","tags":["T1","dev:T2","T3","T4","T5","NOPE"])"));

  engine->tick();
  step();
  auto history = rows("SELECT time, tag_id, value FROM tag_history_2025_03 ORDER BY time, tag_id");
  // Six tags over two ticks make 12 rows; sorted by time first, row 6 opens the second tick.
  ASSERT_EQ(history.size(), 12u);
  EXPECT_EQ(std::get<std::string>(history[0][0]), "2025-03-07 14:05:00");
  EXPECT_EQ(std::get<std::string>(history[6][0]), "2025-03-07 14:05:01");

  auto file = lines_of(csv());
  ASSERT_EQ(file.size(), 13u);
  EXPECT_EQ(file[0], "Time,TagID,TagName,Value");
  const std::vector<std::string> first{
      "2025-03-07 14:05:00,T1,Supply,70",  "2025-03-07 14:05:00,T2,Pump,3", "2025-03-07 14:05:00,T3,Flow,0",
      "2025-03-07 14:05:00,T4,T4,4.5",     "2025-03-07 14:05:00,T5,Cached,0.5", "2025-03-07 14:05:00,NOPE,NOPE,0"};
  EXPECT_EQ(std::vector<std::string>(file.begin() + 1, file.begin() + 7), first);
  EXPECT_EQ(file[7], "2025-03-07 14:05:01,T1,Supply,70");

  auto current = rows("SELECT tag_id, value, timestamp FROM tag_current WHERE tag_id = 'T1'");
  // Two ticks leave one row per tag here, carrying the later timestamp.
  ASSERT_EQ(current.size(), 1u);
  EXPECT_EQ(std::get<std::string>(current[0][2]), "2025-03-07 14:05:01");
}

TEST_F(CollectionEngineTest, IntervalModelsWaitTheirPeriodAndEventModelsRecordOnlyRealChanges) {
  add_tag("('T1', 'tcp', 'A', 'AV', NULL, 1, '1', 1.0, NULL)");
  set_models(R"([{"name":"Slow","savePath":")" + (dir / "csv").string() +
             R"(","interval":"60","tags":["T1"]},{"name":"Ev","id":"ev1","method":"EVENT","savePath":")" +
             (dir / "csv").string() + R"(","tags":["T1"]},{"name":"Lower","method":"interval","savePath":")" +
             (dir / "csv").string() + R"(","interval":"0","tags":["T1"]}])");
  // Counts include the header line, so 2 means one recorded row and 0 means no file.
  auto count = [&](const char* model) { return lines_of(dir / "csv" / (std::string(model) + "_2025-03-07.csv")).size(); };

  engine->tick();             // both write at once
  cache->set("T1", 1.000001);  // not more than the deadband
  step(59s);
  EXPECT_EQ(count("Slow"), 2u);
  EXPECT_EQ(count("Ev"), 2u);
  // This is 0.0000021 away from the recorded 1 and 0.0000011 away from the previous value, enough
  // for the event model to write.
  cache->set("T1", 1.0000021);
  step(1s);  // 60 s after the first write
  EXPECT_EQ(count("Slow"), 3u);
  EXPECT_EQ(count("Ev"), 3u);
  // The value is unchanged since the last tick, so the event model adds nothing.
  step(1s);
  EXPECT_EQ(count("Ev"), 3u);
  EXPECT_EQ(count("Lower"), 0u);  // the method is compared exactly
  EXPECT_FALSE(fs::exists(dir / "csv" / "Lower_2025-03-07.csv"));
}

TEST_F(CollectionEngineTest, StandbyNodeWritesNothing) {
  add_tag("('T1', 'tcp', 'A', 'AV', NULL, 1, '1', 1.0, NULL)");
  set_models(model_json(R"("interval":"0","tags":["T1"])"));
  redundancy::apply_redundancy_config({true, "STANDBY", "http://127.0.0.1:9", 2, 3}, true);
  EXPECT_FALSE(engine->tick());
  EXPECT_FALSE(fs::exists(csv()));
  EXPECT_TRUE(rows("SELECT * FROM tag_current").empty());
  // Disabled redundancy ignores the role text.
  redundancy::apply_redundancy_config({false, "STANDBY", "", 2, 3}, true);
  EXPECT_TRUE(engine->tick());
  // One header and one row: the refused standby tick left nothing behind to be written later.
  EXPECT_EQ(lines_of(csv()).size(), 2u);
}

TEST_F(CollectionEngineTest, RowsReachTheDatabaseWhenTheFileCannotBeOpenedAndUnsafeNamesAreRefused) {
  add_tag("('T1', 'tcp', 'A', 'AV', NULL, 1, '1', 1.0, NULL)");
  // A regular file sits where the save folder should be, so no CSV can be created below it.
  std::ofstream(dir / "blocker") << "a file where the folder should be";
  set_models(R"([{"name":"Blocked","savePath":")" + (dir / "blocker").string() +
             R"(","interval":"0","tags":["T1"]},{"name":"../escape","savePath":")" + (dir / "csv").string() +
             R"(","interval":"0","tags":["T2"]}])");
  engine->tick();
  step();
  EXPECT_EQ(rows("SELECT * FROM tag_history_2025_03 WHERE tag_id = 'T1'").size(), 2u);
  // Only the "../escape" model lists T2, so no T2 row shows that the refusal covers the database
  // as well as the file.
  EXPECT_TRUE(rows("SELECT * FROM tag_history_2025_03 WHERE tag_id = 'T2'").empty());
  EXPECT_FALSE(fs::exists(dir / "escape_2025-03-07.csv"));
}

TEST_F(CollectionEngineTest, HistoryFollowsAProjectSwitch) {
  add_tag("('T1', 'tcp', 'A', 'AV', NULL, 1, '1', 1.0, NULL)");
  set_models(model_json(R"("interval":"0","tags":["T1"])"));
  engine->tick();

  // Only the process-wide path changes; the engine is not told directly and has to notice on its
  // next tick.
  process::set_db_path(dir / "b.db");
  auto other = database::init_db_blocking(process::current_db_path());
  ASSERT_TRUE(other) << other.error();
  exec("INSERT INTO configs (key, value) VALUES ('historyModels', '" +
           model_json(R"("interval":"0","tags":["T9"])") + "')",
       &*other);
  step();
  EXPECT_EQ(engine->database_path(), dir / "b.db");
  EXPECT_EQ(rows("SELECT * FROM tag_history_2025_03").size(), 1u);  // the old project got nothing more
  auto moved = rows("SELECT tag_id FROM tag_history_2025_03", &*other);
  // The new project's model lists T9 instead of T1, so this row proves that the models are
  // reloaded too, not just the target database.
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(std::get<std::string>(moved[0][0]), "T9");
}

TEST_F(CollectionEngineTest, RetentionRunsAfter3601Seconds) {
  set_models(model_json(R"("interval":"0","tags":[],"retentionDays":0)"));
  fs::create_directories(dir / "csv");
  std::ofstream(csv("2025-01-01")) << "old";
  std::ofstream(dir / "csv" / "system_log.json") << "{}";
  fs::last_write_time(csv("2025-01-01"), fs::file_time_type::clock::now() - 48h);
  fs::last_write_time(dir / "csv" / "system_log.json", fs::file_time_type::clock::now() - 48h);
  // The file times above come from the real clock, so the fake one is moved to the present; at its
  // March 2025 start the files would seem to come from the future.
  clock->set_system(std::chrono::system_clock::now());
  // At 3600 seconds the old file must still be there; the one-second step after it reaches 3601
  // and removes it. The JSON file is just as old but stays.
  step(3600s);
  EXPECT_TRUE(fs::exists(csv("2025-01-01")));
  step(1s);
  EXPECT_FALSE(fs::exists(csv("2025-01-01")));
  EXPECT_TRUE(fs::exists(dir / "csv" / "system_log.json"));
}

}  // namespace
}  // namespace ombrel::history
