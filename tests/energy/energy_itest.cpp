// Energy aggregation inside the running server: meter readings ingested like
// the Modbus engine does them become 15-minute windows on the usage route,
// and a clean stop writes what was counted since the last flush.
#include "support/http_client.h"
#include "support/field_checks.h"
#include "support/service_harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <csignal>
#include <cmath>
#include <thread>

namespace ombrel::test {
namespace {

using json = nlohmann::json;
using Ms = std::chrono::milliseconds;

void ingest(uint16_t api, double kwh, double kw) {
  const json body = {{"tags", json::array({{{"key", "pm_E_1_kwh"}, {"type", "AI"}, {"value", std::to_string(kwh)}},
                                           {{"key", "pm_E_1_kw"}, {"type", "AI"}, {"value", std::to_string(kw)}}})}};
  auto r = http_post(api, "/api/rtu-ingest", body.dump());
  ASSERT_EQ(r.status, 200) << r.body;
}

int stored_rows(const std::filesystem::path& db_path) {
  sqlite3* db = nullptr;
  sqlite3_open(db_path.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  int n = -1;
  if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM energy_15min WHERE meter_key = 'pm_E_1' AND covered_sec > 0", -1,
                         &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

TEST(EnergyService, ReadingsBecomeWindowsAndACleanStopKeepsThem) {
  ServiceHarness service;
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  const uint16_t api = service.core_port();
  exec_file(service.default_db(),
            "INSERT INTO tags (id, name, type) VALUES ('pm_E_1_kwh', 'c', 'AI'), ('pm_E_1_kw', 'p', 'AI')");
  // The meter list follows the native engine: restart it so it is reread.
  http_post(api, "/api/modbus/engine/restart", "{}");

  auto usage = json::parse(http_get(api, "/api/energy/usage?meter=%20pm_E_1%20").body);
  EXPECT_EQ(usage["status"], "success");
  EXPECT_EQ(usage["meter"], "pm_E_1");
  EXPECT_EQ(json::parse(http_get(api, "/api/energy/usage?meter=%20").body),
            json({{"status", "error"}, {"message", "meter 가 필요합니다 (예: pm_COM3_5)"}}));

  double kwh = 100;
  const bool stored = ServiceHarness::wait_until([&] {
    ingest(api, kwh, 40);
    kwh += 0.01;
    std::this_thread::sleep_for(Ms(1000));
    auto u = json::parse(http_get(api, "/api/energy/usage?meter=pm_E_1").body, nullptr, false);
    return u.is_object() && !u["windows"].empty();
  }, Ms(90000));
  ASSERT_TRUE(stored) << service.stdout_text();
  auto windows = json::parse(http_get(api, "/api/energy/usage?meter=pm_E_1").body)["windows"];
  EXPECT_GT(windows.back()["covered_sec"].get<double>(), 0.0);
  EXPECT_NEAR(windows.back()["kw_avg"].get<double>(), 40.0, 1e-6);

  auto report = json::parse(http_get(api, "/api/energy/report?month=2024-07").body);
  EXPECT_EQ(report["status"], "success");
  EXPECT_EQ(report["month"], "2024-07");
  EXPECT_EQ(report["previous"]["month"], "2024-06");
  EXPECT_EQ(report["yearAgo"]["month"], "2023-07");
  EXPECT_EQ(report["priced"], false);
  EXPECT_TRUE(report["previous"]["totalWon"].is_null());
  auto sites = json::parse(http_get(api, "/api/sites/summary").body)["sites"];
  ASSERT_EQ(sites.size(), 1u) << sites.dump();
  EXPECT_EQ(sites[0]["current"], true);
  EXPECT_EQ(sites[0]["hasData"], true);
  EXPECT_GT(sites[0]["monthKwh"].get<double>(), 0.0);

  // Readings after the flush, then a clean stop: they are written at exit.
  const int before = stored_rows(service.default_db());
  auto covered = [&] {
    sqlite3* db = nullptr;
    sqlite3_open(service.default_db().c_str(), &db);
    sqlite3_stmt* st = nullptr;
    double c = -1;
    sqlite3_prepare_v2(db, "SELECT SUM(covered_sec) FROM energy_15min WHERE meter_key = 'pm_E_1'", -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) c = sqlite3_column_double(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return c;
  };
  const double covered_before = covered();
  for (int i = 0; i < 8; ++i) {
    ingest(api, kwh += 0.01, 40);
    std::this_thread::sleep_for(Ms(1000));
  }
  service.stop();
  EXPECT_GE(stored_rows(service.default_db()), before);
  EXPECT_GT(covered(), covered_before);
}

}  // namespace
}  // namespace ombrel::test

namespace ombrel::test {
namespace {

double scalar(const std::filesystem::path& db_path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(db_path.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  double v = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    v = sqlite3_column_double(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return v;
}
double sum_kwh(const std::filesystem::path& db_path) {
  return scalar(db_path, "SELECT COALESCE(SUM(kwh), 0) FROM energy_15min WHERE meter_key = 'pm_E_1'");
}
double anchor_kwh(const std::filesystem::path& db_path) {
  return scalar(db_path, "SELECT last_kwh FROM energy_meter_state WHERE meter_key = 'pm_E_1'");
}

TEST(EnergyService, AKillLosesNoCounterEnergy) {
  ServiceHarness service;
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  uint16_t api = service.core_port();
  exec_file(service.default_db(), "INSERT INTO tags (id, name, type) VALUES ('pm_E_1_kwh', 'c', 'AI')");
  http_post(api, "/api/modbus/engine/restart", "{}");
  auto counter = [&](double kwh) {
    auto r = http_post(api, "/api/rtu-ingest",
                       json{{"tags", json::array({{{"key", "pm_E_1_kwh"}, {"type", "AI"}, {"value", std::to_string(kwh)}}})}}
                           .dump());
    ASSERT_EQ(r.status, 200);
  };
  // Wait until the meter is counted and flushed once.
  double kwh = 100.0;
  ASSERT_TRUE(ServiceHarness::wait_until([&] {
    counter(kwh += 0.5);
    std::this_thread::sleep_for(Ms(1000));
    return sum_kwh(service.default_db()) > 0;
  }, Ms(90000))) << service.stdout_text();
  // Every flush moves the stored anchor by exactly what it adds, so the
  // counter value counting started from is anchor - sum.
  const double first_anchor = anchor_kwh(service.default_db()) - sum_kwh(service.default_db());
  // More readings, then a kill between flushes: the unflushed increments are
  // lost only until the stored anchor is counted from again after the restart.
  for (int i = 0; i < 5; ++i) {
    counter(kwh += 0.5);
    std::this_thread::sleep_for(Ms(1000));
  }
  ASSERT_EQ(kill(service.pid(), SIGKILL), 0);
  service.wait_exit(Ms(10000));
  std::filesystem::remove(service.data_dir() / "runtime.json");
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  api = service.core_port();
  http_post(api, "/api/modbus/engine/restart", "{}");  // no ports here: the engine runs only when asked
  const double last = kwh + 2.0;
  // The first reading after the restart sets nothing new; two more confirm it.
  const bool caught_up = ServiceHarness::wait_until([&] {
    counter(kwh < last ? (kwh += 0.5) : kwh);
    std::this_thread::sleep_for(Ms(1000));
    return anchor_kwh(service.default_db()) == last;
  }, Ms(90000));
  EXPECT_TRUE(caught_up) << anchor_kwh(service.default_db()) << " vs " << last;
  EXPECT_NEAR(sum_kwh(service.default_db()), last - first_anchor, 1e-6);
}

}  // namespace
}  // namespace ombrel::test
