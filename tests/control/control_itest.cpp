// Control writes through the running server to real slaves: Modbus TCP
// registers and coils read back by an independent client, a serial line
// written while it is being polled, a silent device, virtual tags, a REST
// endpoint, and discovery of a TCP slave's points.
#include "support/field_checks.h"
#include "support/http_client.h"
#include "support/service_harness.h"
#include "tools/modbus_test_slave.h"
#include "support/capture_endpoint.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

namespace ombrel::test {
namespace {

using json = nlohmann::json;
using Ms = std::chrono::milliseconds;

std::string stored_value(const std::filesystem::path& path, const std::string& id) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT value FROM tags WHERE id = ?", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
  std::string out = "<none>";
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

std::optional<double> cached(uint16_t port, const std::string& id) {
  auto body = json::parse(http_get(port, "/api/tags/cache").body, nullptr, false);
  if (body.is_discarded() || !body["values"].contains(id) || !body["values"][id].is_number()) return std::nullopt;
  return body["values"][id].get<double>();
}

// Reads holding registers / coils with a client of its own.
std::vector<uint16_t> read_registers(uint16_t port, int address, int count) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  std::vector<uint16_t> out(count);
  if (modbus_connect(ctx) != 0 || modbus_read_registers(ctx, address, count, out.data()) != count) out.clear();
  modbus_close(ctx);
  modbus_free(ctx);
  return out;
}
std::optional<bool> read_coil(uint16_t port, int address) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  uint8_t bit = 0;
  std::optional<bool> out;
  if (modbus_connect(ctx) == 0 && modbus_read_bits(ctx, address, 1, &bit) == 1) out = bit != 0;
  modbus_close(ctx);
  modbus_free(ctx);
  return out;
}

json control(uint16_t api, const std::string& id, double value) {
  auto r = http_post(api, "/api/control", json{{"id", id}, {"tag_group", "TEST"}, {"value", value}}.dump());
  EXPECT_EQ(r.status, 200) << r.body;
  return json::parse(r.body, nullptr, false);
}

TEST(ControlService, WritesReachTheDevicesWhereTheyArePolled) {
  ModbusTestSlave plant, mute, line;
  const uint16_t plant_port = plant.start_tcp("127.0.0.1");
  const uint16_t mute_port = mute.start_tcp("127.0.0.1", 0, SlaveMode::silent);
  ServiceHarness service;
  SocatPair pty(service.home());
  line.set_register(0, 7);
  line.start_rtu(pty.b(), 115200, 1);

  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  const uint16_t api = service.core_port();
  const auto db_path = service.default_db();
  ASSERT_TRUE(std::filesystem::exists(db_path));
  {
    const json tcp = json::array(
        {{{"ip", "127.0.0.1"}, {"port", std::to_string(plant_port)}, {"port_label", "PLANT"}, {"timeout", "300"},
          {"retryCount", "1"}, {"frameDelay", "0"}},
         {{"ip", "127.0.0.1"}, {"port", std::to_string(mute_port)}, {"port_label", "MUTE"}, {"timeout", "300"},
          {"retryCount", "1"}, {"frameDelay", "0"}}});
    const json rtu = json::array({{{"port", pty.a()}, {"baudRate", "115200"}, {"timeout", "300"},
                                   {"retryCount", "1"}, {"frameDelay", "5"}}});
    exec_file(db_path, "INSERT OR REPLACE INTO configs(key, value) VALUES ('tcpConfig', ?)", {tcp.dump()});
    exec_file(db_path, "INSERT OR REPLACE INTO configs(key, value) VALUES ('rtuConfig', ?)", {rtu.dump()});
    const std::string sql =
        "INSERT INTO tags(id, name, type, address, data_type, comm_port, value) VALUES (?, ?, ?, ?, ?, ?, 'old')";
    for (const auto& [id, type, address, dt, port] : std::vector<std::tuple<std::string, std::string, std::optional<std::string>, std::string, std::string>>{
             {"I16", "AO", "40001", "Int16", "PLANT"},
             {"U16", "AO", "40002", "UInt16", "PLANT"},
             {"I32", "AO", "40003", "Int32", "PLANT"},
             {"F32", "AO", "40005", "Float32", "PLANT"},
             {"CO", "BO", "3", "Int16", "PLANT"},
             {"PLC_40010", "AO", std::nullopt, "Int16", "PLANT"},
             {"VT", "VA", "40020", "Int16", "PLANT"},
             {"MUTE_T", "AO", "40001", "Int16", "MUTE"},
             {"RT", "AI", "40001", "Int16", pty.a()}})
      exec_file(db_path, sql, {id, id, type, address, dt, port});
  }

  // The serial line is being polled before it is written.
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return cached(api, "RT") == 7; }, Ms(40000)))
      << service.stdout_text();
  EXPECT_EQ(control(api, "RT", -3)["status"], "success");
  EXPECT_EQ(line.get_register(0), 0xFFFD);

  EXPECT_EQ(control(api, "I16", -5), json({{"status", "success"}}));
  EXPECT_EQ(control(api, "U16", 65000)["status"], "success");
  EXPECT_EQ(control(api, "I32", -100000)["status"], "success");
  EXPECT_EQ(control(api, "F32", 12.5)["status"], "success");
  EXPECT_EQ(control(api, "PLC_40010", 321)["status"], "success");
  EXPECT_EQ(read_registers(plant_port, 0, 6),
            (std::vector<uint16_t>{0xFFFB, 65000, 0xFFFE, 0x7960, 0x4148, 0x0000}));
  EXPECT_EQ(read_registers(plant_port, 9, 1), (std::vector<uint16_t>{321}));
  // The write stores nothing itself; the engine's next poll brings the value in.
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return stored_value(db_path, "I16") == "-5"; }, Ms(20000)))
      << stored_value(db_path, "I16");

  EXPECT_EQ(control(api, "CO", 1)["status"], "success");
  EXPECT_EQ(read_coil(plant_port, 2), true);
  EXPECT_EQ(control(api, "CO", 0)["status"], "success");
  EXPECT_EQ(read_coil(plant_port, 2), false);

  // Out of the type's range: refused, the register keeps its value.
  auto refused = control(api, "I16", 40000);
  EXPECT_EQ(refused["status"], "error");
  EXPECT_NE(refused["message"].get<std::string>().find("Int16"), std::string::npos);
  EXPECT_EQ(read_registers(plant_port, 0, 1), (std::vector<uint16_t>{0xFFFB}));

  // A virtual tag changes the database and the live value only.
  const auto requests_before = plant.requests();
  EXPECT_EQ(control(api, "VT", 42.5)["status"], "success");
  EXPECT_EQ(stored_value(db_path, "VT"), "42.5");
  EXPECT_EQ(cached(api, "VT"), 42.5);
  EXPECT_EQ(read_registers(plant_port, 19, 1), (std::vector<uint16_t>{0}));
  (void)requests_before;

  // A silent device: the timeout reply within the bound. While that write
  // waits, other connections (spread over every connection thread, the
  // waiting one's included) are answered.
  std::atomic<bool> silent_done{false};
  json silent;
  auto started = std::chrono::steady_clock::now();
  std::thread silent_writer([&] {
    silent = control(api, "MUTE_T", 1);
    silent_done = true;
  });
  std::this_thread::sleep_for(Ms(300));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(http_get(api, "/api/health").status, 200);
  EXPECT_FALSE(silent_done) << "the health requests waited for the silent device";
  silent_writer.join();
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(silent["status"], "error");
  EXPECT_LT(took, Ms(5500)) << silent.dump();

  // Feedback for an unknown tag is an error and plants no live value.
  auto fb = json::parse(http_post(api, "/api/control-feedback",
                                  R"({"id":"NOPE","tag_group":"G","value":3.5})").body);
  EXPECT_EQ(fb["status"], "error");
  EXPECT_FALSE(cached(api, "NOPE"));
  EXPECT_EQ(json::parse(http_post(api, "/api/control", R"({"id":"NOPE","tag_group":"G","value":1})").body)["message"],
            "Tag not found");

  // Discovery of the TCP slave lists what was written; only reads are sent.
  auto found = json::parse(http_post(api, "/api/modbus/discover-tags",
                                     json{{"ip", "127.0.0.1"}, {"port", plant_port}, {"fc", 3}, {"length", 2}}.dump())
                               .body);
  ASSERT_EQ(found["status"], "success") << found.dump();
  EXPECT_EQ(found["tags"], json::parse(R"([{"address":0,"name":"Point_0","status":"OK","value":-5},
                                           {"address":1,"name":"Point_1","status":"OK","value":-536}])"));
  auto write_fc = json::parse(http_post(api, "/api/modbus/read", json{{"port", plant_port}, {"fc", 6}}.dump()).body);
  EXPECT_EQ(write_fc["success"], false);

  // REST project: the write goes to the stored endpoint with the command body.
  // The Modbus engine is stopped first so no poll of the plant slave stores
  // its own value over the one this write stores.
  http_post(api, "/api/modbus/engine/stop", "{}");
  ASSERT_TRUE(ServiceHarness::wait_until(
      [&] { return json::parse(http_get(api, "/api/modbus/engine/status").body)["running"] == false; }, Ms(10000)));
  std::this_thread::sleep_for(Ms(1500));  // a batch already on its way to the ingest lands first
  CaptureEndpoint endpoint;
  exec_file(db_path, "INSERT OR REPLACE INTO configs(key, value) VALUES ('commType', 'restapi')");
  exec_file(db_path, "INSERT OR REPLACE INTO configs(key, value) VALUES ('restapiConfig', ?)",
            {json{{"endpointUrl", "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/"},
                  {"writeParam", "/modbus/write"}, {"slaveId", "7"}, {"token", "k1"}}.dump()});
  EXPECT_EQ(control(api, "I16", 12)["status"], "success");
  const std::string sent = endpoint.request();
  EXPECT_NE(sent.find("POST /modbus/write HTTP/1.1"), std::string::npos) << sent;
  EXPECT_NE(sent.find("Authorization: k1"), std::string::npos) << sent;
  EXPECT_NE(sent.find(R"({"address":40001,"function":6,"slaveId":7,"value":12})"), std::string::npos) << sent;
  EXPECT_EQ(stored_value(db_path, "I16"), "12");
}

// The tag row and port settings a write goes through are the ones stored
// now: a tag edit, a save through the settings route, a project switch and
// another program's settings save each move the very next write to another
// register or device.
TEST(ControlService, WritesFollowTheTagAndPortSettingsChangedJustBefore) {
  ModbusTestSlave first, second;
  const uint16_t first_port = first.start_tcp("127.0.0.1");
  const uint16_t second_port = second.start_tcp("127.0.0.1");
  ServiceHarness service;
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  const uint16_t api = service.core_port();
  auto tcp_config = [](uint16_t port) {
    return json::array({{{"ip", "127.0.0.1"}, {"port", std::to_string(port)}, {"port_label", "PLANT"},
                         {"timeout", "300"}, {"retryCount", "1"}, {"frameDelay", "0"}}});
  };
  auto save_tcp = [&](uint16_t port) {
    auto r = http_post(api, "/api/configs", json{{"tcpConfig", tcp_config(port)}}.dump());
    EXPECT_EQ(json::parse(r.body, nullptr, false)["status"], "success") << r.body;
  };
  const std::string tag_sql =
      "INSERT INTO tags(id, name, type, address, data_type, comm_port) VALUES ('W', 'W', 'AO', '40001', 'Int16', "
      "'PLANT')";

  exec_file(service.default_db(), tag_sql);
  save_tcp(first_port);
  EXPECT_EQ(control(api, "W", 11)["status"], "success");
  auto edited = http_request(api, "PUT", "/api/tags/W",
                             json{{"id", "W"}, {"name", "W"}, {"type", "AO"}, {"address", "40002"},
                                  {"data_type", "Int16"}, {"comm_port", "PLANT"}}.dump());
  ASSERT_EQ(json::parse(edited.body, nullptr, false)["status"], "success") << edited.body;
  EXPECT_EQ(control(api, "W", 12)["status"], "success");
  EXPECT_EQ(read_registers(first_port, 0, 2), (std::vector<uint16_t>{11, 12}));
  save_tcp(second_port);
  EXPECT_EQ(control(api, "W", 22)["status"], "success");
  EXPECT_EQ(read_registers(first_port, 0, 2), (std::vector<uint16_t>{11, 12}));
  EXPECT_EQ(read_registers(second_port, 0, 2), (std::vector<uint16_t>{0, 22}));

  // Back on the first device in another project, the same tag and label.
  const auto projects = service.home() / "Documents" / "Ombrel" / "projects";
  auto switched = json::parse(
      http_post(api, "/api/configure-project", json{{"path", (projects / "P2").string()}}.dump()).body, nullptr, false);
  ASSERT_EQ(switched["status"], "success") << switched.dump();
  const auto p2_db = service.data_dir() / "P2" / "scada.db";
  exec_file(p2_db, tag_sql);
  exec_file(p2_db, "INSERT OR REPLACE INTO configs(key, value) VALUES ('tcpConfig', ?)", {tcp_config(first_port).dump()});
  EXPECT_EQ(control(api, "W", 33)["status"], "success");
  EXPECT_EQ(read_registers(first_port, 0, 2), (std::vector<uint16_t>{33, 12}));
  EXPECT_EQ(read_registers(second_port, 0, 2), (std::vector<uint16_t>{0, 22}));

  // Another program edits the tag in the file: no change of this process
  // counts it, yet a write a little later goes to the new register.
  exec_file(p2_db, "UPDATE tags SET address = '40002' WHERE id = 'W'");
  std::this_thread::sleep_for(Ms(2200));
  EXPECT_EQ(control(api, "W", 44)["status"], "success");
  EXPECT_EQ(read_registers(first_port, 0, 2), (std::vector<uint16_t>{33, 44}));

  // Another program saves the port settings in the file: the very next write
  // goes by them, with no wait.
  exec_file(p2_db, "INSERT OR REPLACE INTO configs(key, value) VALUES ('tcpConfig', ?)", {tcp_config(second_port).dump()});
  EXPECT_EQ(control(api, "W", 55)["status"], "success");
  EXPECT_EQ(read_registers(first_port, 0, 2), (std::vector<uint16_t>{33, 44}));
  EXPECT_EQ(read_registers(second_port, 0, 2), (std::vector<uint16_t>{0, 55}));
}

}  // namespace
}  // namespace ombrel::test
