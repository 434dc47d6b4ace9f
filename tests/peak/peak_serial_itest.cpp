// Peak control inside the running server: settings through the route, a
// rising main meter ingested like the Modbus engine does, the shed value
// landing on a real Modbus TCP slave (read back by a client of our own), the
// read routes, and a restart that takes the shed over.
#include "support/field_checks.h"
#include "support/http_client.h"
#include "support/service_harness.h"
#include "tools/modbus_test_slave.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <optional>
#include <thread>

namespace ombrel::test {
namespace {

using json = nlohmann::json;
using Ms = std::chrono::milliseconds;

// Sends one reading as text, so 300 travels as "300.000000". A failed ASSERT here leaves only this
// helper; the calling test is marked failed but runs on.
void ingest(uint16_t api, const std::string& id, double value) {
  auto r = http_post(api, "/api/rtu-ingest",
                     json{{"tags", json::array({{{"key", id}, {"type", "AI"}, {"value", std::to_string(value)}}})}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
}

// Parsing has exceptions turned off, so a broken body yields a discarded value. Callers that poll
// test is_object() first, which is false both for that and for a null status.
json get(uint16_t api, const std::string& path) {
  auto r = http_get(api, path);
  EXPECT_EQ(r.status, 200) << path << " " << r.body;
  return json::parse(r.body, nullptr, false);
}

// The empty default prefix matches every message, so the kind alone decides. An answer that is not
// an object counts as no event, which lets a polling caller simply try again.
bool has_event(uint16_t api, const std::string& kind, const std::string& prefix = "") {
  const json events = get(api, "/api/peak/events");
  if (!events.is_object()) return false;
  for (const auto& e : events["events"])
    if (e["kind"] == kind && e["message"].get<std::string>().starts_with(prefix)) return true;
  return false;
}

// The order matters: device and tags are in the database before the settings are posted, the
// settings are in place before the meter rises, and the restart comes only once the shed has
// reached the device and the stage tag.
TEST(PeakService, ShedsOnARisingMeterAndKeepsTheShedAcrossARestart) {
  ModbusTestSlave plant;
  plant.set_register(0, 30);
  // The slave reports the port it listens on; the device configuration and the independent read
  // further down must both use that one.
  const uint16_t plant_port = plant.start_tcp("127.0.0.1");
  ServiceHarness service;
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  const uint16_t api = service.core_port();
  // Device and tags are written directly into the database of the already running service, not
  // through a route.
  exec_file(service.default_db(), "INSERT OR REPLACE INTO configs(key, value) VALUES ('tcpConfig', ?)",
            {one_tcp_device_config(plant_port, "PLANT")});
  exec_file(service.default_db(), "INSERT INTO tags(id, name, type, address, data_type, comm_port, value) VALUES "
                                  "('LOAD_FAN', 'fan', 'AO', '40001', 'Int16', 'PLANT', '30')");
  // This tag starts at 0 and is where the control stage shows up; the tag cache must hold 2 for it
  // after the shed.
  exec_file(service.default_db(), "INSERT INTO tags(id, name, type, value) VALUES ('peak_stage', 'stage', 'VA', '0')");
  // Before the first cycle the status is null; it is a status object 2 s on.
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return get(api, "/api/peak/status").is_object(); }, Ms(10000)));

  // The padded tag id and the empty mode check normalising: the saved load must read "LOAD_FAN"
  // and "off".
  const json fan = {{"id", "fan"}, {"name", "Fan"}, {"tagId", " LOAD_FAN "}, {"shedValue", 0}, {"kw", 50},
                    {"enabled", true}, {"minOffSec", 600}, {"maxOffSec", 1800}, {"mode", ""}};
  json cfg = {{"enabled", true},    {"mainMeter", "pm_T_1"}, {"targetKw", 500},
              {"useSliding", false}, {"controlEnabled", true}, {"loads", json::array({fan})}};
  auto saved = json::parse(http_post(api, "/api/peak/config", cfg.dump()).body);
  ASSERT_EQ(saved["status"], "success") << saved.dump();
  EXPECT_EQ(saved["config"]["loads"][0]["tagId"], "LOAD_FAN");
  EXPECT_EQ(saved["config"]["loads"][0]["mode"], "off");
  EXPECT_EQ(get(api, "/api/peak/config")["config"], saved["config"]);
  // 60 is over the upper limit of 50, so the whole post is refused with the range message,
  // although the other fields were accepted a moment ago.
  cfg["marginPct"] = 60;
  EXPECT_EQ(json::parse(http_post(api, "/api/peak/config", cfg.dump()).body),
            json({{"status", "error"}, {"message", "여유율은 0~50% 사이여야 합니다."}}));

  // The fan's live value as the engine would ingest it, then a rising meter.
  double kw = 300;
  // One pass every half second raises the meter by 40 kW: 300, 340 and so on. The seventh reading,
  // 540, is the first above the 500 target, and after fifteen steps it stays at 900.
  const bool shed = ServiceHarness::wait_until([&] {
    // Taking the value from the slave's register keeps the fan's live tag true to the device: 30
    // until the shed is written, then 0.
    ingest(api, "LOAD_FAN", plant.get_register(0));
    ingest(api, "pm_T_1_kw", kw);
    kw = std::min(kw + 40, 900.0);
    std::this_thread::sleep_for(Ms(500));
    // The prefix stops just before the predicted figure, which depends on timing and cannot be
    // compared.
    return has_event(api, "shed", "차단: Fan (예측 ");
  }, Ms(60000));
  ASSERT_TRUE(shed) << service.stdout_text() << service.stderr_text();
  EXPECT_TRUE(has_event(api, "stage"));
  EXPECT_EQ(read_holding_register(plant_port, 0), 0);  // the shed value on the device itself
  // Repeats the fan's reading with the value the register now holds, so the live tag agrees with
  // the device before the status is read.
  ingest(api, "LOAD_FAN", 0);

  auto status = get(api, "/api/peak/status");
  EXPECT_EQ(status["active"], true);
  EXPECT_EQ(status["control"]["enabled"], true);
  EXPECT_EQ(status["control"]["loads"][0]["status"], "shed");
  // 30 is what the register held before the shed, remembered beside the load.
  EXPECT_EQ(status["control"]["loads"][0]["detail"]["previousValue"], 30.0);
  EXPECT_FALSE(status["series"].empty());
  // At least a stage and a shed event exist by now, so a single result shows that a limit of 0 is
  // raised to 1 instead of meaning none or all.
  EXPECT_EQ(get(api, "/api/peak/events?limit=0")["events"].size(), 1u);
  EXPECT_EQ(http_get(api, "/api/peak/events?limit=abc").status, 400);
  // The range lies long before the test ran, and a range without data must give an empty list, not
  // an error.
  auto blocks = get(api, "/api/peak/blocks?from=2000-01-01&to=2000-01-02");
  EXPECT_EQ(blocks, json({{"status", "success"}, {"blocks", json::array()}}));
  EXPECT_TRUE(ServiceHarness::wait_until(
      [&] {
        const json cache = get(api, "/api/tags/cache");
        // A missing tag reads as -1, so it cannot be mistaken for a real stage while the wait goes
        // on.
        return cache.is_object() && cache["values"].value("peak_stage", -1.0) == 2.0;
      },
      Ms(10000)))
      << service.stdout_text() << service.stderr_text();

  // A restart: the stored shed is taken over, not written again.
  service.stop();
  plant.set_register(0, 0);
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  // The port is asked for again, because the restarted service need not listen on the earlier one.
  const uint16_t api2 = service.core_port();
  // The meter is held at 900, far above the target, so nothing calls for the fan's return. Both
  // the count of one and the takeover event are required, since the count alone would not tell a
  // takeover from a new shed.
  const bool resumed = ServiceHarness::wait_until([&] {
    ingest(api2, "LOAD_FAN", 0);
    ingest(api2, "pm_T_1_kw", 900);
    std::this_thread::sleep_for(Ms(500));
    auto s = get(api2, "/api/peak/status");
    return s.is_object() && s["control"]["shedCount"] == 1 &&
           has_event(api2, "control", "서비스가 다시 시작됐습니다. 차단해 둔 설비 1개를");
  }, Ms(30000));
  EXPECT_TRUE(resumed) << get(api2, "/api/peak/status").dump();
  EXPECT_EQ(get(api2, "/api/peak/status")["control"]["loads"][0]["status"], "shed");
}

}  // namespace
}  // namespace ombrel::test
