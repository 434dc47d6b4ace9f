// The MQTT engine inside the running server against a real mosquitto broker:
// control messages published with mosquitto_pub reach the Modbus register of
// their tag (slave in another process, read back independently), in order;
// tags not exposed to MQTT and malformed messages are refused with a line;
// messages far larger than a control message are kept from the server by the
// broker; an "mqtts://" broker is reached over TLS only when its certificate
// checks out against the configured CA.
#include "mqtt/mqtt_engine.h"
#include "mqtt/mqtt_test_broker.h"
#include "support/proc_status.h"
#include "support/service_harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdlib>
#include <vector>

namespace ombrel::test {
namespace {

using json = nlohmann::json;
using Ms = std::chrono::milliseconds;
namespace fs = std::filesystem;

class MqttService : public ::testing::Test {
 protected:
  // Starts the server with the plant's tags and the given MQTT settings.
  void start(const json& mqtt_config) {
    service_.start({"--child"});
    ASSERT_TRUE(service_.wait_for_runtime_json(Ms(30000))) << service_.stderr_text();
    const auto db = service_.default_db();
    const json tcp = json::array({{{"ip", "127.0.0.1"}, {"port", std::to_string(slave_.port)},
                                   {"port_label", "PLANT"}, {"timeout", "300"}, {"retryCount", "1"}}});
    exec_file(db, "INSERT OR REPLACE INTO configs(key, value) VALUES ('tcpConfig', ?)", {tcp.dump()});
    exec_file(db, "INSERT INTO tags(id, name, type, address, data_type, comm_port, mqtt_expose) VALUES "
                 "('PUMP', 'PUMP', 'AO', '40003', 'Int16', 'PLANT', 1), "
                 "('LOCKED', 'LOCKED', 'AO', '40004', 'Int16', 'PLANT', 0)");
    exec_file(db, "INSERT OR REPLACE INTO configs(key, value) VALUES ('mqttConfig', ?)", {mqtt_config.dump()});
  }
  bool register_becomes(int offset, uint16_t value) {
    return ServiceHarness::wait_until([&] { return read_holding_register(slave_.port, offset) == value; }, Ms(15000));
  }

  ServiceHarness service_;
  MqttTestBroker broker_{service_.home() / "broker"};
  SlaveToolProcess slave_;
};

TEST_F(MqttService, ControlMessagesReachTheirTagsInOrder) {
  start({{"enabled", true}, {"broker_url", "mqtt://127.0.0.1"}, {"port", broker_.plain}, {"topic", "site1"}});
  ASSERT_TRUE(broker_.wait_subscribed("ombrel-", "site1/control")) << service_.stdout_text() << broker_.log();

  broker_.publish("site1/control", R"({"id": "PUMP", "value": 55, "tag_group": "ignored"})");
  EXPECT_TRUE(register_becomes(2, 55)) << service_.stdout_text() << service_.stderr_text();

  // Not exposed: refused with a line, the register keeps its value.
  broker_.publish("site1/control", R"({"id": "LOCKED", "value": 77})");
  // Malformed: a line, and the connection stays.
  broker_.publish("site1/control", R"({"id": "PUMP", "value": "60"})");
  // In order: the last of a quick series is what stays on the device.
  for (int v : {61, 62, 63, 64, 65}) broker_.publish("site1/control", json{{"id", "PUMP"}, {"value", v}}.dump());
  EXPECT_TRUE(register_becomes(2, 65));
  EXPECT_EQ(read_holding_register(slave_.port, 3), 3);

  const std::string err = service_.stderr_text();
  EXPECT_NE(err.find("[MQTT Engine] Tag LOCKED is not exposed for MQTT control; message refused"), std::string::npos)
      << err;
  EXPECT_NE(err.find(R"([MQTT Engine] Invalid control payload format. Expected {"id": "tag_name", "value": 1.0})"),
            std::string::npos);
  const std::string out = service_.stdout_text();
  EXPECT_NE(out.find("[MQTT Engine] Starting MQTT Engine..."), std::string::npos);
  EXPECT_NE(out.find("[MQTT Engine] Connecting to 127.0.0.1:" + std::to_string(broker_.plain) + "..."),
            std::string::npos);
  EXPECT_NE(out.find(R"([MQTT Engine] Received message on site1/control: {"id": "LOCKED", "value": 77})"),
            std::string::npos);
  // One connection throughout: no reconnects.
  EXPECT_EQ(out.find("Reconnecting"), std::string::npos);
}

// The control log rows of the server's database: user, target, route.
// (origin, tag, route) of each control-log row.
std::vector<std::array<std::string, 3>> control_rows(const fs::path& db_path) {
  std::vector<std::array<std::string, 3>> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return out;
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT json_extract(details, '$.origin'), target, json_extract(details, '$.route') FROM audit_log "
                     "WHERE action = 'CONTROL' ORDER BY id",
                     -1, &st, nullptr);
  auto text = [&](int c) {
    auto p = sqlite3_column_text(st, c);
    return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
  };
  while (st && sqlite3_step(st) == SQLITE_ROW) out.push_back({text(0), text(1), text(2)});
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

TEST_F(MqttService, LargeMessagesNeverReachTheServerAndWritesNameTheEngine) {
  start({{"enabled", true}, {"broker_url", "mqtt://127.0.0.1"}, {"port", broker_.plain}, {"topic", "site1"}});
  ASSERT_TRUE(broker_.wait_subscribed("ombrel-", "site1/control")) << service_.stdout_text() << broker_.log();
  const auto out_before = service_.stdout_text().size();
  const double rss_before = status_mib(service_.pid(), "VmRSS:");
  ASSERT_GT(rss_before, 0);

  // Well-formed, but far larger than a control message: the broker keeps
  // them from this client, so they are neither read, carried out nor
  // copied to the console.
  const std::string large = json{{"id", "PUMP"}, {"value", 55}, {"pad", std::string(5u << 20, 'x')}}.dump();
  for (int i = 0; i < 20; ++i) broker_.publish("site1/control", large);
  // Just over the payload bound (within the packet limit): read, counted,
  // refused with a line.
  const std::string over =
      json{{"id", "PUMP"}, {"value", 56}, {"pad", std::string(mqtt::kMaxControlPayloadBytes, 'z')}}.dump();
  broker_.publish("site1/control", over);
  // Within the bound: carried out, its line cut short.
  broker_.publish("site1/control", json{{"id", "PUMP"}, {"value", 57}, {"pad", std::string(4000, 'y')}}.dump());
  ASSERT_TRUE(register_becomes(2, 57)) << service_.stderr_text();
  EXPECT_TRUE(ServiceHarness::wait_until(
      [&] { return service_.stderr_text().find("site1/control refused") != std::string::npos; }, Ms(5000)));
  // 100 MiB went to the broker; the server's memory hardly moved.
  const double rss_after = status_mib(service_.pid(), "VmRSS:");
  EXPECT_LT(rss_after - rss_before, 24.0) << rss_before << " MiB before, " << rss_after << " MiB after";

  const std::string err = service_.stderr_text();
  EXPECT_NE(err.find("[MQTT Engine] Message on site1/control refused: " + std::to_string(over.size()) + " bytes"),
            std::string::npos)
      << err.substr(0, 4000);
  EXPECT_EQ(err.find(std::to_string(large.size())), std::string::npos);
  const std::string out = service_.stdout_text();
  EXPECT_LT(out.size() - out_before, 16u * 1024) << "the console grew by " << out.size() - out_before;
  EXPECT_LT(err.size(), 64u * 1024);
  EXPECT_NE(out.find("bytes)"), std::string::npos);

  // The control log names the engine and the topic, not an anonymous caller.
  std::vector<std::array<std::string, 3>> rows;
  EXPECT_TRUE(
      ServiceHarness::wait_until([&] { return !(rows = control_rows(service_.default_db())).empty(); }, Ms(5000)));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::array<std::string, 3>{"mqtt", "PUMP", "site1/control"}));
}

// The settings dialog never gets the broker password back, and saving its
// settings without one keeps the stored password: the engine still logs in.
TEST_F(MqttService, TheStoredPasswordIsNeverReturnedAndASaveWithoutOneKeepsIt) {
  MqttTestBroker locked(service_.home() / "locked", {.login = std::pair<std::string, std::string>{"op", "pw-7"}});
  start({{"enabled", false}});
  auto save = [&](const json& mqtt) {
    auto r = http_post(service_.core_port(), "/api/configs", json{{"mqttConfig", mqtt}}.dump());
    ASSERT_EQ(json::parse(r.body)["status"], "success") << r.body;
  };
  auto returned = [&] { return http_get(service_.core_port(), "/api/configs"); };
  const json settings = {{"enabled", false}, {"brokerUrl", "mqtt://127.0.0.1"}, {"port", locked.auth},
                         {"topic", "site4"},  {"username", "op"},               {"password", "pw-7"}};
  save(settings);
  EXPECT_EQ(returned().body.find("pw-7"), std::string::npos) << returned().body;
  json shown = json::parse(returned().body)["data"]["mqttConfig"];
  ASSERT_TRUE(shown.is_object()) << returned().body;
  EXPECT_EQ(shown.value("passwordSet", false), true) << shown;
  EXPECT_FALSE(shown.contains("password"));

  // Switched on as the dialog saves it: the settings shown, no password.
  shown["enabled"] = true;
  save(shown);
  EXPECT_TRUE(locked.wait_subscribed("ombrel-", "site4/control")) << service_.stderr_text() << locked.log();
  EXPECT_EQ(json::parse(returned().body)["data"]["mqttConfig"].value("passwordSet", false), true);

  // A password given replaces it; an empty one clears it.
  json cleared = settings;
  cleared["password"] = "";
  save(cleared);
  EXPECT_EQ(json::parse(returned().body)["data"]["mqttConfig"].value("passwordSet", true), false);
}

TEST_F(MqttService, TlsBrokerIsUsedOnlyWithAVerifiedCertificate) {
  // Without the test CA the broker's certificate cannot be verified.
  ::unsetenv("OMBREL_MQTT_CA_FILE");
  const json settings = {{"enabled", true},  {"broker_url", "mqtts://localhost"}, {"port", broker_.tls},
                         {"username", "op"}, {"password", "secret-pw"},           {"topic", "site2"}};
  start(settings);
  EXPECT_TRUE(ServiceHarness::wait_until(
      [&] { return service_.stderr_text().find("[MQTT Engine] Connection error: ") != std::string::npos; },
      Ms(20000)))
      << service_.stderr_text();
  EXPECT_EQ(broker_.log().find("Received SUBSCRIBE from ombrel-"), std::string::npos);
  service_.stop();
}

TEST_F(MqttService, TlsBrokerWithTheConfiguredCa) {
  ::setenv("OMBREL_MQTT_CA_FILE", broker_.ca().c_str(), 1);
  start({{"enabled", true}, {"broker_url", "mqtts://localhost"}, {"port", broker_.tls}, {"topic", "site2"}});
  ::unsetenv("OMBREL_MQTT_CA_FILE");
  ASSERT_TRUE(broker_.wait_subscribed("ombrel-", "site2/control")) << service_.stderr_text() << broker_.log();
  broker_.publish("site2/control", R"({"id": "PUMP", "value": 1234})", true);
  EXPECT_TRUE(register_becomes(2, 1234)) << service_.stdout_text() << service_.stderr_text();
}

}  // namespace
}  // namespace ombrel::test
