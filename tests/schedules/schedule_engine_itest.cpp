// The schedule engine inside the running server: a schedule over a Modbus tag
// writes the register the tag is polled from on a slave in another process
// (read back by a client of the test's own); a schedule over a virtual tag
// reaches the live cache and the tag table; a disabled one does nothing. A
// monitoring-only web server hands the engine no schedule, and every engine
// write leaves a control-log row that names the engine.
#include "mqtt/mqtt_test_broker.h"
#include "support/service_harness.h"
#include "support/service_suite.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ombrel::test {
namespace {

using json = nlohmann::json;
using Ms = std::chrono::milliseconds;

json week(bool on) {
  json g = json::array();
  for (int d = 0; d < 7; ++d) g.push_back(json(std::vector<bool>(48, on)));
  return g;
}

TEST(ScheduleService, SchedulesDriveDeviceAndVirtualTags) {
  SlaveToolProcess slave;
  ServiceHarness service;
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  const auto db = service.default_db();
  const json tcp = json::array({{{"ip", "127.0.0.1"}, {"port", std::to_string(slave.port)}, {"port_label", "PLANT"},
                                 {"timeout", "300"}, {"retryCount", "1"}}});
  exec_file(db, "INSERT OR REPLACE INTO configs(key, value) VALUES ('tcpConfig', ?)", {tcp.dump()});
  exec_file(db, "INSERT INTO tags(id, name, type, address, data_type, comm_port, value) VALUES "
               "('AHU_SP', 'AHU_SP', 'AO', '40005', 'Int16', 'PLANT', '0'), "
               "('IDLE_SP', 'IDLE_SP', 'AO', '40006', 'Int16', 'PLANT', '0'), "
               "('MODE', 'MODE', 'VA', NULL, NULL, NULL, 'old')");
  const std::string upsert = "INSERT OR REPLACE INTO schedules(id, data, enabled) VALUES (?, ?, ?)";
  exec_file(db, upsert, {"AHU_SP", json{{"grid", week(true)}, {"activeValue", 21}}.dump(), "1"});
  exec_file(db, upsert, {"IDLE_SP", json{{"grid", week(true)}, {"activeValue", 99}}.dump(), "0"});
  exec_file(db, upsert, {"MODE", json{{"grid", week(false)}, {"inactiveValue", 3.5}}.dump(), "1"});

  // The first pass comes 10 s after the start.
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return read_holding_register(slave.port, 4) == 21; }, Ms(30000)))
      << service.stdout_text();
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return cached_value(service.core_port(), "MODE") == 3.5; }, Ms(15000)));
  EXPECT_TRUE(ServiceHarness::wait_until(
      [&] {
        sqlite3* h = nullptr;
        sqlite3_open(db.c_str(), &h);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(h, "SELECT value FROM tags WHERE id = 'MODE'", -1, &st, nullptr);
        bool ok = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) &&
                  std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "3.5";
        sqlite3_finalize(st);
        sqlite3_close(h);
        return ok;
      },
      Ms(15000)));
  EXPECT_EQ(read_holding_register(slave.port, 5), 5);  // the disabled schedule's register keeps its value

  const std::string out = service.stdout_text();
  EXPECT_NE(out.find("[Native Engine] Starting Native Schedule Engine..."), std::string::npos);
  EXPECT_NE(out.find("[Schedule Engine] Firing command to Modbus: port=127.0.0.1:" + std::to_string(slave.port) +
                     ", slave=1, fc=6, addr=40005, val=21"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[Schedule Engine] Virtual Tag Update: id=MODE, val=3.5"), std::string::npos);
}

TEST(ScheduleService, AMonitoringOnlyWebServerHandsTheEngineNoWriteAndEngineWritesAreAudited) {
  SlaveToolProcess slave;
  ServiceHarness service;
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  const uint16_t core = service.core_port();
  const uint16_t web = free_loopback_port();
  ASSERT_EQ(http_post(core, "/api/web-server/start", json{{"port", web}, {"allowControl", false}}.dump()).status, 200);
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return http_get(web, "/api/health").status == 200; }, Ms(10000)));
  const auto db = service.default_db();
  exec_file(db, "INSERT OR REPLACE INTO configs(key, value) VALUES ('tcpConfig', ?)",
            {one_tcp_device_config(slave.port, "PLANT")});
  exec_file(db, "INSERT INTO tags(id, name, type, address, data_type, comm_port, value) VALUES "
               "('LAN_SP', 'LAN_SP', 'AO', '40005', 'Int16', 'PLANT', '0'), "
               "('PC_SP', 'PC_SP', 'AO', '40006', 'Int16', 'PLANT', '0')");

  const std::string token = body_of(http_post(web, "/api/login", R"({"userId":"admin","password":"mirt"})"))
                                .value("token", "");
  ASSERT_FALSE(token.empty());
  auto lan = http_post(web, "/api/schedule",
                       json{{"id", "LAN_SP"}, {"data", {{"grid", week(true)}, {"activeValue", 21}}}}.dump(),
                       bearer(token));
  EXPECT_EQ(body_of(lan)["status"], "error") << lan.status << " " << lan.body;
  EXPECT_EQ(body_of(lan)["message"], "웹 원격 제어가 비활성화되어 있습니다. (모니터링 전용)");
  // Saved after the refused one: once the engine has written this register,
  // it has seen every schedule the web server could have stored.
  ASSERT_EQ(body_of(http_post(core, "/api/schedule",
                              json{{"id", "PC_SP"}, {"data", {{"grid", week(true)}, {"activeValue", 33}}}}.dump()))
                ["status"],
            "success");
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return read_holding_register(slave.port, 5) == 33; }, Ms(30000)))
      << service.stdout_text();
  EXPECT_EQ(read_holding_register(slave.port, 4), 4);
  EXPECT_EQ(body_of(http_get(core, "/api/schedule/LAN_SP"))["status"], "not_found");

  json row;
  ASSERT_TRUE(ServiceHarness::wait_until([&] {
    const json logs = body_of(http_get(core, "/api/control-logs"))["logs"];
    for (const auto& r : logs) {
      auto details = json::parse(r.value("details", "{}"), nullptr, false);
      if (details.is_object() && details.value("tag_id", "") == "PC_SP") row = details;
    }
    return !row.is_null();
  }, Ms(5000)));
  EXPECT_EQ(row["origin"], "schedule") << row.dump();
  EXPECT_EQ(row["new_value"], 33);
  EXPECT_EQ(row["status"], "success");
}

}  // namespace
}  // namespace ombrel::test
