// The alarm engine and the anomaly detector inside the running server: values
// posted to the ingest route raise and clear a rule of the project's rule
// file (seen on the SSE and WebSocket alarm streams, in alarm_history and at
// a local HTTPS relay with a test CA), a half-written rule file keeps the
// raised alarm, and a spike on a watched tag writes a critical row.
#include "support/https_relay.h"
#include "history/project_fixture.h"
#include "support/http_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

namespace ombrel::test {
namespace {

namespace fs = std::filesystem;
using Ms = std::chrono::milliseconds;

fs::path rule_file(const ServiceHarness& h) {
  return h.home() / "Documents" / "Ombrel" / "projects" / "default_project" / "alarms.alrm";
}

void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

void ingest(const ServiceHarness& h, const std::string& id, const std::string& value) {
  auto r = http_post(h.core_port(), "/api/rtu-ingest",
                     R"({"tags":[{"key":")" + id + R"(","type":"AV","value":")" + value + "\"}]}");
  ASSERT_EQ(r.status, 200) << r.body;
}

// Index of the first message holding `part` at or after `from`; -1 if none.
int find_from(const std::vector<std::string>& messages, const std::string& part, int from = 0) {
  for (int i = std::max(from, 0); i < static_cast<int>(messages.size()); ++i)
    if (messages[i].find(part) != std::string::npos) return i;
  return -1;
}

const std::string kRules =
    R"([{"id":"hot","enabled":true,"tagName":"Boiler temp","condition":">","threshold":80,"holdSeconds":2,)"
    R"("name":"Boiler hot","severity":"위험"}])";

TEST(AlarmService, RuleRaisesPublishesRecordsPushesAndClears) {
  HttpsRelay relay;
  ServiceHarness service;
  prepare_project(service, {
      "INSERT INTO tags (id, profile, name, type, scale) VALUES ('T1', 'tcp', 'Boiler temp', 'AV', 1.0)",
      "INSERT INTO configs (key, value) VALUES ('scada_mobile_server_running', 'true'), "
      "('scada_push_relay_url', '" + relay.url("/edge/alarms") + "'), ('scada_push_topic', 'site'), "
      "('scada_push_api_key', 'itest-key')",
  });
  write_text(rule_file(service), kRules);
  // The relay's certificate is trusted through the extra CA setting.
  ::setenv("OMBREL_EDGE_CA_FILE", relay.ca_file().c_str(), 1);
  service.start({"--child"});
  ::unsetenv("OMBREL_EDGE_CA_FILE");
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stdout_text() << service.stderr_text();
  const auto port = service.core_port();
  auto alarm_rows = [&] { return count_rows(service, "SELECT COUNT(*) FROM alarm_history"); };

  auto sse = std::async(std::launch::async, [&] { return read_sse(port, "/api/sse/alarms", Ms(22000)); });
  auto ws = std::async(std::launch::async, [&] { return read_websocket(port, "/ws/alarms", Ms(22000), 1000); });
  std::this_thread::sleep_for(Ms(1500));

  ingest(service, "T1", "90");
  const auto crossed = std::chrono::steady_clock::now();
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return alarm_rows() >= 1; }, Ms(10000))) << service.stdout_text();
  EXPECT_GE(std::chrono::steady_clock::now() - crossed, Ms(1500));  // the hold time
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return relay.seen().size() >= 1; }, Ms(10000))) << service.stdout_text();

  // The pages save the file while the engine reads it: a torn file keeps the alarm.
  write_text(rule_file(service), kRules.substr(0, 40));
  std::this_thread::sleep_for(Ms(3000));
  write_text(rule_file(service), kRules);
  std::this_thread::sleep_for(Ms(2000));
  EXPECT_EQ(alarm_rows(), 1);
  EXPECT_EQ(relay.seen().size(), 1u);

  ingest(service, "T1", "10");
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return relay.seen().size() >= 2; }, Ms(10000))) << service.stdout_text();

  auto events = sse.get();
  auto messages = ws.get();
  EXPECT_EQ(events.status, 200);
  ASSERT_TRUE(messages.connected) << messages.error;
  for (const auto* stream : {&events.events, &messages.messages}) {
    int raised = find_from(*stream, R"("id":"hot")");
    ASSERT_GE(raised, 0);
    EXPECT_NE(find_from(*stream, R"("tag":"T1")", raised), -1);
    EXPECT_NE(find_from(*stream, "[]", raised), -1) << "the clear is published";
    // The raised alarm's keys come in the record's order, as the pages and
    // other clients of the stream read them.
    std::string text = (*stream)[raised];
    text = text.substr(text.find('['));  // an event's "data: " goes before it
    auto list = nlohmann::ordered_json::parse(text);
    ASSERT_FALSE(list.empty());
    std::vector<std::string> keys;
    for (const auto& [key, value] : list[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "time", "tag", "msg", "level", "ack", "_originalName", "_condition",
                                              "_currentValue", "_severity", "_sound", "_soundDuration"}))
        << (*stream)[raised];
  }

  service.stop();
  EXPECT_EQ(alarm_rows(), 1);
  auto pool = open_project(service);
  ASSERT_TRUE(pool);
  auto row = pool->query_row("SELECT tag_id, message, priority, status, ack, start_time FROM alarm_history");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(database::value_text((**row)[0]), "T1");
  EXPECT_EQ(database::value_text((**row)[1]), "");
  EXPECT_EQ(database::value_text((**row)[2]), "위험");
  EXPECT_EQ(database::value_text((**row)[3]), "Active");
  EXPECT_EQ(database::value_int64((**row)[4]), 0);
  EXPECT_EQ(database::value_text((**row)[5]).value_or("").size(), 29u);  // nine fraction digits

  auto seen = relay.seen();
  ASSERT_EQ(seen.size(), 2u);
  std::vector<std::string> states;
  for (const auto& s : seen) {
    EXPECT_EQ(s.authorization, "Bearer itest-key");
    auto body = nlohmann::json::parse(s.body);
    EXPECT_EQ(body["alarmKey"], "Boiler hot");
    EXPECT_EQ(body["tag"], "T1");
    states.push_back(body["state"]);
  }
  std::sort(states.begin(), states.end());
  EXPECT_EQ(states, (std::vector<std::string>{"OFF", "ON"}));

  const auto out = service.stdout_text();
  EXPECT_NE(out.find("Starting Native Alarm Engine..."), std::string::npos);
  EXPECT_NE(out.find("[Alarm Engine] hold 2s waiting: Boiler temp"), std::string::npos);
  EXPECT_NE(out.find("[Alarm Engine] ❌ Failed to parse alarms file"), std::string::npos);
  EXPECT_EQ(out.find("itest-key"), std::string::npos);
}

// The last list of one stream read from now on for about two passes.
std::string latest_list(const ServiceHarness& h) {
  auto events = read_sse(h.core_port(), "/api/sse/alarms", Ms(2500));
  for (auto it = events.events.rbegin(); it != events.events.rend(); ++it) {
    auto at = it->find('[');
    if (at != std::string::npos) return it->substr(at);
  }
  return {};
}

TEST(AlarmService, RulesFromTheRouteRaiseAndAnAcknowledgementReachesEveryClientUntilTheAlarmEnds) {
  ServiceHarness service;
  prepare_project(service, {"INSERT INTO tags (id, profile, name, type, scale) VALUES ('TK', 'tcp', 'Tank level', 'AV', 1.0)"});
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stdout_text() << service.stderr_text();
  const auto port = service.core_port();

  // The rules come through the route, as a browser writes them: a set with
  // an id twice is refused whole.
  const std::string rule =
      R"({"id":"alarm_tank_hi","enabled":true,"tagName":"TK","condition":">","threshold":5,"name":"Tank high",)"
      R"("severity":"위험","message":"탱크 고수위","customSoundData":"data:audio/wav;base64,AA"})";
  auto twice = http_request(port, "PUT", "/api/alarm-rules", "[" + rule + "," + rule + "]");
  EXPECT_NE(twice.body.find("twice"), std::string::npos) << twice.body;
  EXPECT_FALSE(fs::exists(rule_file(service)));
  auto put = http_request(port, "PUT", "/api/alarm-rules", "[" + rule + "]");
  ASSERT_NE(put.body.find("success"), std::string::npos) << put.body;
  auto got = nlohmann::json::parse(http_get(port, "/api/alarm-rules").body);
  EXPECT_EQ(got["rules"][0].value("customSoundData", ""), "data:audio/wav;base64,AA") << got.dump();
  auto acked_rows = [&] { return count_rows(service, "SELECT COUNT(*) FROM alarm_history WHERE ack = 1"); };

  // Not active yet: nothing to acknowledge.
  auto early = http_post(port, "/api/alarms/ack", R"({"id":"alarm_tank_hi"})");
  EXPECT_EQ(early.status, 200);
  EXPECT_EQ(nlohmann::json::parse(early.body).value("acknowledged", -1), 0) << early.body;

  ingest(service, "TK", "9");
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return count_rows(service, "SELECT COUNT(*) FROM alarm_history") >= 1; },
                                         Ms(10000)));
  // A client that was watching before the acknowledgement.
  auto watcher = std::async(std::launch::async, [&] { return read_sse(port, "/api/sse/alarms", Ms(5000)); });
  std::this_thread::sleep_for(Ms(1200));
  EXPECT_NE(latest_list(service).find(R"("id":"alarm_tank_hi")"), std::string::npos);

  auto ack = http_post(port, "/api/alarms/ack", R"({"id":"alarm_tank_hi"})");
  ASSERT_EQ(ack.status, 200) << ack.body;
  EXPECT_EQ(nlohmann::json::parse(ack.body).value("acknowledged", -1), 1) << ack.body;

  auto seen = watcher.get();
  EXPECT_NE(find_from(seen.events, R"("ack":true)"), -1) << "the watching client gets the mark";
  // A client that connects afterwards (a reload) gets it as well.
  std::string later = latest_list(service);
  EXPECT_NE(later.find(R"("id":"alarm_tank_hi")"), std::string::npos) << later;
  EXPECT_NE(later.find(R"("ack":true)"), std::string::npos) << later;
  EXPECT_EQ(acked_rows(), 1);

  // Cleared and raised again, the alarm starts unacknowledged.
  ingest(service, "TK", "1");
  std::this_thread::sleep_for(Ms(2500));
  ingest(service, "TK", "9");
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return count_rows(service, "SELECT COUNT(*) FROM alarm_history") >= 2; },
                                         Ms(10000)));
  std::string again = latest_list(service);
  EXPECT_NE(again.find(R"("ack":false)"), std::string::npos) << again;

  auto all = http_post(port, "/api/alarms/ack-all", "", {});
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(nlohmann::json::parse(all.body).value("acknowledged", -1), 1) << all.body;
  EXPECT_NE(latest_list(service).find(R"("ack":true)"), std::string::npos);
  EXPECT_EQ(acked_rows(), 2);
}

TEST(AnomalyService, SpikeAfterTheWarmUpWritesACriticalRow) {
  ServiceHarness service;
  prepare_project(service, {
      "INSERT INTO tags (id, profile, name, type, scale, ai_anomaly) VALUES ('S1', 'tcp', 'Flow', 'AV', 1.0, 1), "
      "('S2', 'tcp', 'Other', 'AV', 1.0, 0)",
  });
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stdout_text() << service.stderr_text();
  auto critical = [&] {
    return count_rows(service, "SELECT COUNT(*) FROM alarm_history WHERE tag_id = 'S1' AND priority = 'Critical'");
  };
  // Noise around 0 for more than ten 2-second samples; S2 spikes too but is not watched.
  for (int i = 0; i < 26; ++i) {
    const char* noise[] = {"-1.0", "0.0", "1.0"};  // not in step with the 2-second samples
    ingest(service, "S1", noise[i % 3]);
    ingest(service, "S2", noise[i % 3]);
    std::this_thread::sleep_for(Ms(1000));
  }
  EXPECT_EQ(critical(), 0);
  ingest(service, "S1", "500");
  ingest(service, "S2", "500");
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return critical() >= 1; }, Ms(10000))) << service.stdout_text();
  std::this_thread::sleep_for(Ms(2500));
  service.stop();
  EXPECT_EQ(critical(), 1);  // a level that stays up is one report within 30 s
  EXPECT_EQ(count_rows(service, "SELECT COUNT(*) FROM alarm_history WHERE tag_id = 'S2'"), 0);
  auto pool = open_project(service);
  ASSERT_TRUE(pool);
  auto message = pool->query_value("SELECT message FROM alarm_history WHERE tag_id = 'S1'");
  ASSERT_TRUE(message && *message);
  EXPECT_TRUE(database::value_text(**message).value_or("").starts_with("AI 이상감지: 예상 범위를 크게 벗어남 (현재값: 500.00"));
  const auto out = service.stdout_text();
  EXPECT_NE(out.find("Starting AI Anomaly Detection Engine..."), std::string::npos);
  EXPECT_NE(out.find("[AI Anomaly] Tag: S1, Val: 500"), std::string::npos) << out;
}

}  // namespace
}  // namespace ombrel::test
