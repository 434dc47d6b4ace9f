// The history-and-push task of a pass with changes against a local HTTPS
// relay whose certificate comes from a test CA: rows for raised alarms, one
// push per raised and cleared alarm with the bearer key, a relay error
// logged once, and a relay address that does not qualify never contacted.
#include "alarms/alarm_history.h"
#include "alarms/alarm_push.h"
#include "support/https_relay.h"
#include "process/db_path.h"
#include "database/init_db.h"
#include "support/service_harness.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <set>
#include <thread>

namespace ombrel::test {
namespace {

namespace fs = std::filesystem;
using records::AlarmConfig;
using Ms = std::chrono::milliseconds;

AlarmConfig rule(std::string id, std::optional<std::string> name, std::string tag) {
  AlarmConfig r;
  r.id = std::move(id);
  r.name = std::move(name);
  r.tagName = std::move(tag);
  r.severity = "위험";
  return r;
}

class AlarmPush : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    relay_ = new HttpsRelay();
    ::setenv("OMBREL_EDGE_CA_FILE", relay_->ca_file().c_str(), 1);
  }
  static void TearDownTestSuite() {
    ::unsetenv("OMBREL_EDGE_CA_FILE");
    delete relay_;
  }

  void SetUp() override {
    dir = make_temp_dir("ombrel-alarm-push");
    process::set_db_path(dir / "scada.db");
    auto p = database::init_db_blocking(process::current_db_path());
    process::clear_db_path();
    ASSERT_TRUE(p) << p.error();
    pool.emplace(*p);
    db = std::make_shared<database::SwappableDbPool>(*pool);
    relay_->answer(200, "ok");
    seen_before = relay_->seen().size();
  }
  void TearDown() override {
    db.reset();
    pool.reset();
    fs::remove_all(dir);
  }

  void configure(const std::string& url, const std::string& key, const std::string& topic = "site") {
    for (auto [k, v] : {std::pair<std::string, std::string>{"scada_mobile_server_running", "true"},
                        {"scada_push_relay_url", url}, {"scada_push_topic", topic}, {"scada_push_api_key", key}})
      ASSERT_TRUE(pool->execute("INSERT OR REPLACE INTO configs (key, value) VALUES (?, ?)", k, v));
  }

  // Runs one history-and-push task and waits for `pushes` requests at the
  // relay (and a little longer, to catch extra ones). Returns stdout.
  std::string run(std::vector<AlarmConfig> raised, std::vector<AlarmConfig> cleared, std::size_t pushes) {
    const std::int64_t rows_after = history_rows() + static_cast<std::int64_t>(raised.size());
    testing::internal::CaptureStdout();
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    std::thread runner([&] { io.run(); });
    boost::asio::co_spawn(io, alarms::record_new_alarms(db, std::move(raised), "2026-03-05 05:03:07.000000001", std::move(cleared)),
                          boost::asio::detached);
    ServiceHarness::wait_until(
        [&] { return relay_->seen().size() >= seen_before + pushes && history_rows() >= rows_after; }, Ms(15000));
    std::this_thread::sleep_for(Ms(300));
    work.reset();
    runner.join();
    return testing::internal::GetCapturedStdout();
  }
  std::vector<HttpsRelay::Seen> new_requests() {
    auto all = relay_->seen();
    return {all.begin() + static_cast<std::ptrdiff_t>(seen_before), all.end()};
  }
  std::int64_t history_rows() {
    auto v = pool->query_value("SELECT COUNT(*) FROM alarm_history");
    return v && *v ? database::value_int64(**v).value_or(-1) : -1;
  }

  static inline HttpsRelay* relay_ = nullptr;
  fs::path dir;
  std::optional<database::Pool> pool;
  std::shared_ptr<database::SwappableDbPool> db;
  std::size_t seen_before = 0;
};

TEST_F(AlarmPush, RaisedAndClearedAlarmsArePushedWithTheBearerKey) {
  configure(relay_->url("/edge/alarms"), "k-123");
  run({rule("A", "Hot", "T1"), rule("B", "Cold", "T2"), rule("C", "Wet", "T3")}, {rule("D", "Dry", "T4")}, 4);
  auto seen = new_requests();
  ASSERT_EQ(seen.size(), 4u);
  std::multiset<std::string> states;
  for (const auto& s : seen) {
    EXPECT_EQ(s.target, "/edge/alarms");
    EXPECT_EQ(s.authorization, "Bearer k-123");
    EXPECT_EQ(s.content_type, "application/json");
    auto body = nlohmann::json::parse(s.body);
    EXPECT_EQ(body["apiKey"], "k-123");
    EXPECT_EQ(body["topic"], "site");
    states.insert(body["alarmKey"].get<std::string>() + ":" + body["state"].get<std::string>());
  }
  EXPECT_EQ(states, (std::multiset<std::string>{"Hot:ON", "Cold:ON", "Wet:ON", "Dry:OFF"}));
  EXPECT_EQ(history_rows(), 3);  // a clear writes nothing
}

TEST_F(AlarmPush, PlaceholderKeySendsNoAuthorizationAndAVtTopicBecomesTheKey) {
  configure(relay_->url("/edge/alarms"), "");
  run({rule("A", "Hot", "T1")}, {}, 1);
  auto seen = new_requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].authorization.has_value());
  EXPECT_EQ(nlohmann::json::parse(seen[0].body)["apiKey"], "기본값_연동용_키");

  seen_before = relay_->seen().size();
  configure(relay_->url("/edge/alarms"), "", "vt_site");
  run({rule("A", "Hot", "T1")}, {}, 1);
  seen = new_requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].authorization, "Bearer vt_site");
}

TEST_F(AlarmPush, RelayErrorIsLoggedOnceWithoutRetry) {
  configure(relay_->url("/edge/alarms"), "k");
  relay_->answer(404, "no such alarm route");
  auto out = run({rule("A", "Hot", "T1")}, {}, 1);
  EXPECT_EQ(new_requests().size(), 1u);
  EXPECT_NE(out.find("[Alarm Engine] edge/alarms 404 Not Found no such alarm route"), std::string::npos) << out;
  EXPECT_EQ(history_rows(), 1);
}

TEST_F(AlarmPush, AddressesThatDoNotQualifyAreNeverContacted) {
  struct Case {
    std::string url;
    std::string line;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(relay_->port()) + "/edge/alarms", "edge/alarms refused"},
      {relay_->url("/relay-push/edge/alarms"), "edge/alarms refused"},
      {relay_->url("/alarms"), "edge/alarms refused"},
  };
  for (const auto& c : cases) {
    configure(c.url, "secret-key-9");
    auto out = run({rule("A", "Hot", "T1")}, {}, 0);
    EXPECT_TRUE(new_requests().empty()) << c.url;
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(out.find("secret-key-9"), std::string::npos);
  }
  EXPECT_EQ(history_rows(), 3);  // rows are written all the same
}

TEST_F(AlarmPush, EmptyAlarmKeyIsSkippedAndAStoppedMobileServerPushesNothing) {
  configure(relay_->url("/edge/alarms"), "k");
  auto out = run({rule("A", std::nullopt, " ")}, {}, 0);
  EXPECT_TRUE(new_requests().empty());
  EXPECT_NE(out.find("[Alarm Engine] edge/alarms skipped: empty alarmKey"), std::string::npos) << out;

  ASSERT_TRUE(pool->execute("UPDATE configs SET value = 'false' WHERE key = 'scada_mobile_server_running'"));
  run({rule("A", "Hot", "T1")}, {}, 0);
  EXPECT_TRUE(new_requests().empty());
  EXPECT_EQ(history_rows(), 2);
}

}  // namespace
}  // namespace ombrel::test
