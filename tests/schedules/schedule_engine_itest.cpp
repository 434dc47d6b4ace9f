// The schedule engine inside the running server: a schedule over a Modbus tag
// writes the register the tag is polled from on a slave in another process
// (read back by a client of the test's own); a schedule over a virtual tag
// reaches the live cache and the tag table; a disabled one does nothing.
#include "mqtt/mqtt_test_broker.h"
#include "support/service_harness.h"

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

}  // namespace
}  // namespace ombrel::test
