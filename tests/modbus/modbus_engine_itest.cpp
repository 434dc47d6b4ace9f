// The communication server polling real slaves: two Modbus TCP devices (one
// a redundant pair on two loopback addresses) and one RTU line behind a socat
// pseudo-terminal pair, and digital tags added while the engine runs. Tags
// and port settings go into the server's project database; values, events,
// statistics and the engine routes are read back over the local API.
#include "support/field_checks.h"
#include "support/http_client.h"
#include "support/service_harness.h"
#include "tools/modbus_test_slave.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <filesystem>
#include <optional>

namespace ombrel::test {
namespace {

using json = nlohmann::json;
using Ms = std::chrono::milliseconds;

bool has_event(uint16_t port, const std::string& kind, const std::string& target_part) {
  auto body = json::parse(http_get(port, "/api/comm-events").body, nullptr, false);
  if (body.is_discarded()) return false;
  for (const auto& e : body["events"])
    if (e["kind"] == kind && e["target"].get<std::string>().find(target_part) != std::string::npos) return true;
  return false;
}

TEST(ModbusEngineService, PollsTcpAndRtuDevicesFailsOverAndRecovers) {
  ModbusTestSlave plant, primary, backup, line;
  plant.set_registers(0, {0x4148, 0x0000});  // 12.5 as Float32 ABCD
  const uint16_t plant_port = plant.start_tcp("127.0.0.1");
  primary.set_register(10, 7);
  const uint16_t pair_port = primary.start_tcp("127.0.0.3");
  backup.set_register(10, 8);
  backup.start_tcp("127.0.0.2", pair_port);

  ServiceHarness service;
  SocatPair pty(service.home());
  line.set_register(0, 0xFFFD);
  line.start_rtu(pty.b(), 115200, 1);

  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  const uint16_t api = service.core_port();
  const auto db_path = service.default_db();
  ASSERT_TRUE(std::filesystem::exists(db_path));

  const json tcp = json::array({{{"ip", "127.0.0.1"}, {"port", std::to_string(plant_port)}, {"timeout", "300"},
                                 {"retryCount", "1"}, {"frameDelay", "0"}},
                                {{"ip", "127.0.0.3,127.0.0.2"}, {"port", std::to_string(pair_port)},
                                 {"timeout", "300"}, {"retryCount", "1"}, {"frameDelay", "0"}}});
  const json rtu = json::array({{{"port", pty.a()}, {"baudRate", "115200"}, {"timeout", "300"}, {"retryCount", "1"},
                                 {"frameDelay", "5"}}});
  exec_file(db_path, "INSERT OR REPLACE INTO configs(key, value) VALUES (?, ?)", {"tcpConfig", tcp.dump()});
  exec_file(db_path, "INSERT OR REPLACE INTO configs(key, value) VALUES (?, ?)", {"rtuConfig", rtu.dump()});
  const std::string tag_sql =
      "INSERT INTO tags(id, name, type, address, data_type, comm_port) VALUES (?, ?, 'AI', ?, ?, ?)";
  exec_file(db_path, tag_sql, {"TA", "plant", "40001", "Float32", "127.0.0.1:" + std::to_string(plant_port)});
  exec_file(db_path, tag_sql, {"TB", "pair", "40011", "Int16", "127.0.0.3:" + std::to_string(pair_port)});
  exec_file(db_path, tag_sql, {"TR", "line", "40001", "Int16", pty.a()});

  auto value_is = [&](const std::string& id, double v, Ms timeout = Ms(40000)) {
    return ServiceHarness::wait_until([&] { return cached_value(api, id) == v; }, timeout);
  };
  ASSERT_TRUE(value_is("TA", 12.5)) << http_get(api, "/api/tags/cache").body << service.stdout_text() << service.stderr_text();
  EXPECT_TRUE(value_is("TB", 7));
  EXPECT_TRUE(value_is("TR", -3));

  // The polled values reach the live stream too.
  auto ws = read_websocket(api, "/ws/tags", Ms(3000), 1);
  ASSERT_EQ(ws.messages.size(), 1u) << ws.error;
  auto snapshot = json::parse(ws.messages[0]);
  EXPECT_EQ(snapshot["TA"], 12.5);
  EXPECT_EQ(snapshot["TR"], -3);

  auto status = json::parse(http_get(api, "/api/modbus/engine/status").body);
  EXPECT_EQ(status, json::parse(R"({"bound":true,"running":true,"status":"success","success":true})"));

  plant.set_registers(0, {0x4120, 0x0000});  // 10
  EXPECT_TRUE(value_is("TA", 10, Ms(5000)));

  // The primary of the pair goes away: the loop switches to the backup.
  primary.stop();
  EXPECT_TRUE(value_is("TB", 8, Ms(15000))) << service.stdout_text();
  EXPECT_NE(service.stdout_text().find("[PLC HA] ⚠️ Failover triggered! Switching to 127.0.0.2:"), std::string::npos);

  // A device that stops answering: disconnect event, statistics, backoff.
  const std::string plant_key = "127.0.0.1:" + std::to_string(plant_port);
  plant.stop();
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return has_event(api, "disconnect", plant_key); }, Ms(10000)));
  auto stats = json::parse(http_get(api, "/api/modbus/comm-stats").body);
  EXPECT_EQ(stats["status"], "success");
  EXPECT_NE(stats.dump().find(plant_key), std::string::npos);
  EXPECT_TRUE(ServiceHarness::wait_until(
      [&] { return service.stdout_text().find("Failed to connect TCP port: " + plant_key) != std::string::npos; },
      Ms(10000)));

  plant.set_registers(0, {0x4100, 0x0000});  // 8
  plant.start_tcp("127.0.0.1", plant_port);
  EXPECT_TRUE(value_is("TA", 8, Ms(20000)));
  EXPECT_TRUE(has_event(api, "connect", plant_key));

  auto stop = json::parse(http_post(api, "/api/modbus/engine/stop", "").body);
  EXPECT_EQ(stop, json::parse(R"({"running":false,"status":"success","success":true})"));
  EXPECT_EQ(json::parse(http_get(api, "/api/modbus/engine/status").body)["running"], false);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A commissioning engineer's session: the engine already polls one device
// when digital tags are added through the tag route; they are read from the
// coils and discrete inputs without an engine restart, and a switch on a DO
// tag keeps the state it wrote because the poll reads that coil back. Tags
// moved, tags on a newly configured device and the last tag of a device
// deleted are followed the same way.
TEST(ModbusEngineService, DigitalTagsAddedWhileRunningAreReadAndKeepTheirWrites) {
  ModbusTestSlave plant;
  plant.set_register(0, 41);
  plant.set_coil(6, true);  // discrete input 10007 (the slave mirrors coils into inputs)
  const uint16_t plant_port = plant.start_tcp("127.0.0.1");

  ServiceHarness service;
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  const uint16_t api = service.core_port();
  const auto db_path = service.default_db();
  exec_file(db_path, "INSERT OR REPLACE INTO configs(key, value) VALUES ('tcpConfig', ?)",
            {one_tcp_device_config(plant_port, "PLANT")});
  exec_file(db_path, "INSERT INTO tags(id, name, type, address, data_type, comm_port) VALUES "
                     "('AN', 'AN', 'AI', '40001', 'Int16', 'PLANT')");
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return cached_value(api, "AN") == 41; }, Ms(40000)))
      << service.stdout_text();

  const json added = json::array({{{"id", "SW"}, {"type", "DO"}, {"address", "5"}, {"comm_port", "PLANT"}},
                                  {{"id", "IN"}, {"type", "DI"}, {"address", "10007"}, {"comm_port", "PLANT"}},
                                  {{"id", "AN2"}, {"type", "AO"}, {"address", "40002"}, {"comm_port", "PLANT"}}});
  plant.set_register(1, 99);
  auto created = http_post(api, "/api/tags", added.dump());
  ASSERT_EQ(json::parse(created.body)["status"], "success") << created.body;
  auto value_is = [&](const std::string& id, double v) {
    return ServiceHarness::wait_until([&] { return cached_value(api, id) == v; }, Ms(10000));
  };
  EXPECT_TRUE(value_is("IN", 1)) << http_get(api, "/api/tags/cache").body;
  EXPECT_TRUE(value_is("SW", 0));
  EXPECT_TRUE(value_is("AN2", 99));

  // The switch: the write reaches coil 4, and the polls that follow read it
  // back instead of turning the switch off again.
  for (double state : {1.0, 0.0, 1.0}) {
    SCOPED_TRACE(state);
    auto reply = json::parse(
        http_post(api, "/api/control", json{{"id", "SW"}, {"tag_group", "DO"}, {"value", state}}.dump()).body);
    ASSERT_EQ(reply["status"], "success") << reply.dump();
    EXPECT_EQ(plant.get_coil(4), state != 0);
    EXPECT_TRUE(value_is("SW", state));
  }
  // Switched at the device: the tag follows the coil.
  plant.set_coil(4, false);
  EXPECT_TRUE(value_is("SW", 0));

  // A tag moved to another register is read from there.
  plant.set_register(2, 7);
  auto moved = http_request(api, "PUT", "/api/tags/AN2",
                            json{{"name", "AN2"}, {"type", "AO"}, {"address", "40003"}, {"comm_port", "PLANT"}}.dump());
  ASSERT_EQ(json::parse(moved.body)["status"], "success") << moved.body;
  EXPECT_TRUE(value_is("AN2", 7));

  // A second device saved in the settings and a tag on it: its port gets a
  // loop; when its last tag goes, the loop ends and the first port goes on.
  ModbusTestSlave spare;
  spare.set_register(0, 5);
  const uint16_t spare_port = spare.start_tcp("127.0.0.1");
  json devices = json::parse(one_tcp_device_config(plant_port, "PLANT"));
  devices.push_back(json::parse(one_tcp_device_config(spare_port, "SPARE"))[0]);
  auto saved = http_post(api, "/api/configs", json{{"tcpConfig", devices}}.dump());
  ASSERT_EQ(json::parse(saved.body)["status"], "success") << saved.body;
  created = http_post(api, "/api/tags", json::array({{{"id", "SP"}, {"type", "AI"}, {"address", "40001"},
                                                      {"comm_port", "SPARE"}}}).dump());
  ASSERT_EQ(json::parse(created.body)["status"], "success") << created.body;
  EXPECT_TRUE(value_is("SP", 5));
  auto deleted = http_request(api, "DELETE", "/api/tags/SP");
  ASSERT_EQ(json::parse(deleted.body)["status"], "success") << deleted.body;
  const std::string spare_key = "127.0.0.1:" + std::to_string(spare_port);
  EXPECT_TRUE(ServiceHarness::wait_until(
      [&] { return service.stdout_text().find("Parallel loop stopped for port: " + spare_key) != std::string::npos; },
      Ms(10000)))
      << service.stdout_text();
  plant.set_register(0, 42);
  EXPECT_TRUE(value_is("AN", 42));

  EXPECT_EQ(occurrences(service.stdout_text(), "Starting Native Modbus TCP Engine"), 1u) << service.stdout_text();
}

}  // namespace
}  // namespace ombrel::test
