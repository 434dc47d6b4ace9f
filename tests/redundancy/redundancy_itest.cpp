/*
 * Runs two service processes as a redundant pair and follows a failover from start to end. Each
 * node gets its own project, and the standby's stored settings point at the active node's port.
 * The active node starts first, so heartbeats have something to reach, and is later stopped to
 * make them fail. The proof comes from the status route, the standby's printed lines, the CSV
 * files and finally its database.
 */
#include "history/project_fixture.h"
#include "support/http_client.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <thread>

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using Ms = std::chrono::milliseconds;
using nlohmann::json;

// Both nodes get the same tag and history model, so either could collect T1. What keeps the
// standby from writing is its role, not a lack of settings.
const std::vector<std::string> kCollectT1 = {
    "INSERT INTO tags (id, profile, name, type, mobile_expose, value, scale) VALUES ('T1', 'default', 'A', 'AV', 1, "
    "'5', 1.0)",
    R"(INSERT OR REPLACE INTO configs (key, value) VALUES ('historyModels', '[{"name":"Pair","interval":"0","tags":["T1"]}]'))",
};

// A body that is no JSON gives a discarded value here instead of an exception, so a comparison
// with the expected object fails with a readable message.
json get_json(uint16_t port, const std::string& path) {
  auto r = http_get(port, path);
  EXPECT_EQ(r.status, 200) << path << " " << r.body;
  return json::parse(r.body, nullptr, false);
}

TEST(RedundancyPair, StandbyWatchesTheActiveNodeAndTakesOverWhenItStops) {
  ServiceHarness active;
  ServiceHarness standby;
  prepare_project(active, kCollectT1);
  auto standby_setup = kCollectT1;
  // Doubled braces are literal braces to fmt; the single pair takes the port. An interval of 1
  // second and a threshold of 3 keep the failover short.
  standby_setup.push_back(fmt::format(
      R"(INSERT OR REPLACE INTO configs (key, value) VALUES ('redundancyConfig', '{{"enabled":true,"role":"STANDBY","peer_url":"http://127.0.0.1:{}/","interval_sec":1,"fail_threshold":3}}'))",
      active.core_port()));
  prepare_project(standby, standby_setup);

  active.start({"--child"});
  ASSERT_TRUE(active.wait_for_runtime_json(Ms(30000))) << active.stdout_text();
  // A node without stored settings reports the defaults.
  EXPECT_EQ(get_json(active.core_port(), "/api/redundancy/status"),
            json::parse(R"({"enabled":false,"config_role":"SINGLE","active_role":"SINGLE","peer_url":"",
                            "last_heartbeat_success":true,"consecutive_failures":0})"));
  // Saving: a body without fail_threshold is refused, a whole one is stored.
  auto refused = http_post(active.core_port(), "/api/redundancy/config",
                           R"({"enabled":true,"role":"ACTIVE","peer_url":"","interval_sec":1})");
  EXPECT_GE(refused.status, 400);
  auto saved = http_post(active.core_port(), "/api/redundancy/config",
                         R"({"enabled":true,"role":"ACTIVE","peer_url":"","interval_sec":1,"fail_threshold":3})");
  EXPECT_EQ(json::parse(saved.body, nullptr, false),
            json::parse(R"({"status":"success","message":"이중화 설정이 업데이트되었습니다."})"));
  EXPECT_EQ(get_json(active.core_port(), "/api/redundancy/heartbeat"),
            json::parse(R"({"status":"success","role":"ACTIVE"})"));

  standby.start({"--child"});
  ASSERT_TRUE(standby.wait_for_runtime_json(Ms(30000))) << standby.stdout_text();
  // Three seconds span several one-second intervals, so a failure count of 0 rests on real
  // heartbeats.
  std::this_thread::sleep_for(Ms(3000));
  auto status = get_json(standby.core_port(), "/api/redundancy/status");
  EXPECT_EQ(status["active_role"], "STANDBY");
  EXPECT_EQ(status["last_heartbeat_success"], true);
  EXPECT_EQ(status["consecutive_failures"], 0);
  const auto standby_csv = logs_dir(standby) / ("Pair_" + today() + ".csv");
  // The standby must not have written its file, while the active node must have. The second check
  // shows that there was time to write one.
  EXPECT_FALSE(std::filesystem::exists(standby_csv));
  EXPECT_TRUE(std::filesystem::exists(logs_dir(active) / ("Pair_" + today() + ".csv")));

  active.stop();
  // A generous limit, since three heartbeats in a row have to fail before promotion.
  ASSERT_TRUE(ServiceHarness::wait_until(
      [&] { return standby.stdout_text().find("Promoting self to ACTIVE.") != std::string::npos; }, Ms(20000)))
      << standby.stdout_text();
  const std::string out = standby.stdout_text();
  const auto first = out.find("[Redundancy Monitor] Peer heartbeat failed (count: 1/3)");
  const auto second = out.find("[Redundancy Monitor] Peer heartbeat failed (count: 2/3)");
  const auto third = out.find("[Redundancy Monitor] Peer heartbeat failed (count: 3/3)");
  const auto promoted = out.find("[Redundancy Monitor] Failover threshold reached! Promoting self to ACTIVE.");
  // Only the first position needs this check. If the second or third line were missing, its npos
  // would break the ordering below, and the promotion line was already found by the wait.
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_LT(third, promoted);
  EXPECT_EQ(get_json(standby.core_port(), "/api/redundancy/status")["active_role"], "ACTIVE");

  // Collection resumes on the promoted node.
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return file_lines(standby_csv).size() >= 3; }, Ms(10000)));
  // The standby is stopped before its rows are counted, so the database is no longer being
  // written.
  standby.stop();
  EXPECT_GE(count_rows(standby, "SELECT COUNT(*) FROM " + month_table() + " WHERE tag_id = 'T1'"), 2);
}

}  // namespace
}  // namespace ombrel::test
