// Alarm history rows in a real project database (a busy database is waited
// out, not dropped), the relay settings, and the relay address, key and body
// rules of the alarm pushes.
#include "alarms/alarm_history.h"
#include "alarms/alarm_push.h"
#include "process/db_path.h"
#include "database/init_db.h"
#include "support/temp_home.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace ombrel::test {
namespace {

namespace fs = std::filesystem;
using records::AlarmConfig;

AlarmConfig make_rule(std::optional<std::string> name, std::optional<std::string> message, std::string tag,
                      std::optional<std::string> severity = std::nullopt) {
  AlarmConfig r;
  r.id = "A";
  r.name = std::move(name);
  r.message = std::move(message);
  r.tagName = std::move(tag);
  r.severity = std::move(severity);
  return r;
}

class HistoryDb : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir("ombrel-alarm-history");
    process::set_db_path(dir / "scada.db");
    auto created = database::init_db_blocking(process::current_db_path());
    process::clear_db_path();
    ASSERT_TRUE(created) << created.error();
    // One connection that gives up at once on a lock, so "busy" shows now.
    database::PoolOptions options;
    options.max_connections = 1;
    auto p = database::Pool::open(dir / "scada.db", options);
    ASSERT_TRUE(p) << p.error();
    pool.emplace(*p);
    ASSERT_TRUE(pool->execute("PRAGMA busy_timeout = 0"));
  }
  void TearDown() override {
    pool.reset();
    fs::remove_all(dir);
  }
  std::int64_t rows() {
    auto v = pool->query_value("SELECT COUNT(*) FROM alarm_history");
    return v && *v ? database::value_int64(**v).value_or(-1) : -1;
  }
  void set_config(const std::string& key, const std::string& value) {
    ASSERT_TRUE(pool->execute("INSERT OR REPLACE INTO configs (key, value) VALUES (?, ?)", key, value));
  }

  fs::path dir;
  std::optional<database::Pool> pool;
};

TEST_F(HistoryDb, RowsOfARaisePass) {
  std::vector<alarms::HistoryRow> batch;
  for (auto* sev : {"위험", "경고"}) batch.push_back(alarms::history_row_for(make_rule("n", "m", "T1", sev), "2026-03-05 05:03:07.123456700"));
  batch.push_back(alarms::history_row_for(make_rule("n", std::nullopt, "T2"), "2026-03-05 05:03:07.123456700"));
  auto r = alarms::insert_history_rows(*pool, batch);
  EXPECT_FALSE(r.retry);
  EXPECT_EQ(r.written, 3u);
  auto all = pool->query_all("SELECT start_time, tag_id, message, priority, status, ack FROM alarm_history ORDER BY id");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  const std::vector<std::vector<std::string>> expected = {
      {"T1", "m", "위험"}, {"T1", "m", "경고"}, {"T2", "", "경고"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& row = (*all)[i];
    EXPECT_EQ(database::value_text(row[0]), "2026-03-05 05:03:07.123456700");
    EXPECT_EQ(database::value_text(row[1]), expected[i][0]);
    EXPECT_EQ(database::value_text(row[2]), expected[i][1]);
    EXPECT_EQ(database::value_text(row[3]), expected[i][2]);
    EXPECT_EQ(database::value_text(row[4]), "Active");
    EXPECT_EQ(database::value_int64(row[5]), 0);
  }
}

TEST_F(HistoryDb, BusyDatabaseIsRetriedAndNothingIsLostOrDoubled) {
  auto blocker = database::Connection::open(dir / "scada.db");
  ASSERT_TRUE(blocker);
  ASSERT_TRUE(blocker->exec("BEGIN IMMEDIATE"));
  const std::vector<alarms::HistoryRow> batch = {{"t", "T1", "m", "경고"}, {"t", "T2", "m", "경고"}};

  auto once = alarms::insert_history_rows(*pool, batch);
  EXPECT_TRUE(once.retry);
  EXPECT_EQ(once.written, 0u);

  auto db = std::make_shared<database::SwappableDbPool>(*pool);
  boost::asio::io_context io;
  boost::asio::co_spawn(io, alarms::store_history_rows(db, batch, "[Alarm Engine]", {8, std::chrono::milliseconds(50)}),
                        boost::asio::detached);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    (void)blocker->exec("COMMIT");
  });
  io.run();
  release.join();
  EXPECT_EQ(rows(), 2);
}

TEST_F(HistoryDb, PushSettings) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> configs;
    bool running;
    std::string url, topic, key;
  };
  const Case cases[] = {
      {{}, false, "", "", ""},
      {{{"scada_mobile_server_running", "True"}, {"scada_push_relay_url", "https://r/edge/alarms"}}, false, "", "", ""},
      {{{"scada_mobile_server_running", "true "}}, false, "", "", ""},
      {{{"scada_mobile_server_running", "true"}}, true, "", "", "기본값_연동용_키"},
      {{{"scada_mobile_server_running", "true"},
        {"scada_push_relay_url", "https://r/edge/alarms"},
        {"scada_push_topic", "vt_site"},
        {"scada_push_api_key", "k1"}},
       true, "https://r/edge/alarms", "vt_site", "k1"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(pool->execute("DELETE FROM configs WHERE key LIKE 'scada_%'"));
    for (const auto& [k, v] : c.configs) set_config(k, v);
    auto s = alarms::read_push_settings(*pool);
    EXPECT_EQ(s.running, c.running);
    if (!c.running) continue;
    EXPECT_EQ(s.relay_url, c.url);
    EXPECT_EQ(s.topic, c.topic);
    EXPECT_EQ(s.api_key, c.key);
  }
}

TEST(AlarmPushRules, RelayAddressIsUsedAsConfiguredOrRefused) {
  struct Case {
    std::string configured;
    bool used;
  };
  const Case cases[] = {
      {"https://relay.example.net/edge/alarms", true},
      {"https://other.example.org:8443/x/edge/alarms", true},
      {"HTTPS://relay.example.net/edge/alarms", true},
      {"http://relay.example.net/edge/alarms", false},    // the key would travel in the clear
      {"https://relay.example.net/alarms", false},        // no /edge/
      {"https://relay-push.example.net/edge/alarms", false},
      {"https://user:pw@relay.example.net/edge/alarms", false},
      {"ftp://relay.example.net/edge/alarms", false},
      {"not a url /edge/", false},
  };
  for (const auto& c : cases) {
    auto url = alarms::edge_alarms_url(c.configured);
    EXPECT_EQ(url.has_value(), c.used) << c.configured;
    if (url) EXPECT_EQ(*url, c.configured);
  }
  EXPECT_EQ(alarms::loggable_url("https://u:secret@relay.example.net/edge/alarms?key=secret"),
            "https://relay.example.net:443/edge/alarms");
}

TEST(AlarmPushRules, KeysAndBodies) {
  struct KeyCase {
    std::string key, topic, chosen;
  };
  for (const auto& c : {KeyCase{"기본값_연동용_키", "site", "기본값_연동용_키"}, KeyCase{"기본값_연동용_키", "vt_a", "vt_a"},
                        KeyCase{"k1", "vt_a", "vt_a"}, KeyCase{"vt_k", "vt_a", "vt_k"}, KeyCase{"k1", "site", "k1"}})
    EXPECT_EQ(alarms::edge_api_key(c.key, c.topic), c.chosen) << c.key << " " << c.topic;

  struct AlarmKeyCase {
    AlarmConfig rule;
    std::string key;
  };
  const AlarmKeyCase alarm_keys[] = {
      {make_rule(" Hot ", "msg", "T1"), "Hot"},
      {make_rule("   ", " msg ", "T1"), "msg"},
      {make_rule(std::nullopt, std::nullopt, " T1 "), "T1"},
      {make_rule(std::nullopt, "", ""), ""},
  };
  for (const auto& c : alarm_keys) EXPECT_EQ(alarms::edge_alarm_key(c.rule), c.key);

  auto body = nlohmann::json::parse(alarms::edge_alarm_push_body(make_rule("Hot", std::nullopt, "T1"), "k", "t", "ON"));
  EXPECT_EQ(body, (nlohmann::json{{"alarmKey", "Hot"}, {"apiKey", "k"}, {"message", "Hot"}, {"severity", "경고"},
                                  {"state", "ON"}, {"tag", "T1"}, {"topic", "t"}}));
  auto text = alarms::edge_alarm_push_body(make_rule("Hot", "", "T1", "위험"), "k", "t", "OFF");
  EXPECT_EQ(text, R"({"alarmKey":"Hot","apiKey":"k","message":"","severity":"위험","state":"OFF","tag":"T1","topic":"t"})");
}

}  // namespace
}  // namespace ombrel::test
