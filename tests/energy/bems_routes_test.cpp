// The energy dashboard from tags with categories, live values and stored
// windows, and the targets: refused values are reported, not skipped.
#include "energy/routes_fixture.h"

#include <fmt/format.h>

#include <ctime>

namespace ombrel::energy {
namespace {

using nlohmann::json;

// Drives the energy dashboard and its settings through the web server's routes and checks the JSON
// that comes back. One test seeds tags, a live value and stored windows, then compares each figure
// with a sum worked out from those rows. The other posts targets, first a refused pair and then
// accepted ones, and reads the dashboard again to see what was kept.
class BemsTest : public test::RoutesFixture {
 protected:
  // The qualified name is needed because this overload hides the base class's call, which takes
  // the server type first.
  json call(const char* method, const char* path, const std::string& body = "") {
    return RoutesFixture::call(http::ServerType::web, method, path, body);
  }
};

TEST_F(BemsTest, DashboardFigures) {
  // The rows are dated from the local clock, so they fall into the day, month and previous year
  // that the dashboard reports at the time of the run.
  std::time_t t = std::time(nullptr);
  std::tm now{};
  localtime_r(&t, &now);
  char month[16], today[16];
  std::strftime(month, sizeof month, "%Y-%m", &now);
  std::strftime(today, sizeof today, "%Y-%m-%d", &now);
  const int year = now.tm_year + 1900;
  sql("INSERT INTO tags (id, name, type, value, bems_category, unit) VALUES "
      "('pm_L_1_kw', 'l', 'AI', '0', 'lighting', 'kW'), ('MOTOR', 'm', 'AI', '7', 'motive_power', ' KW '), "
      "('AMPS', 'a', 'AI', '3', 'motive_power', 'A'), ('ODD', 'o', 'AI', 'x', 'Lighting', 'kw'), "
      "('pm_N_2_kw', 'n', 'AI', '5', 'none', 'kW')");
  // The live value wins over the '0' stored in the tags table; MOTOR has no live value set here
  // and counts with its stored 7.
  cache_->set("pm_L_1_kw", 12.5);
  sql("CREATE TABLE IF NOT EXISTS energy_15min (meter_key VARCHAR NOT NULL, window_start VARCHAR NOT NULL, kwh DOUBLE "
      "PRECISION NOT NULL DEFAULT 0, kw_seconds DOUBLE PRECISION NOT NULL DEFAULT 0, kw_max DOUBLE PRECISION, "
      "covered_sec DOUBLE PRECISION NOT NULL DEFAULT 0, flags INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (meter_key, "
      "window_start))");
  sql(fmt::format("INSERT INTO energy_15min (meter_key, window_start, kwh, flags) VALUES "
                  "('pm_L_1', '{} 00:00:00', 1000, 0), ('pm_L_1', '{}-01 00:00:00', 234.5, 1), "
                  "('pm_L_1', '{}-01-05 10:00:00', 40, 0), ('pm_L_1', '{}-01-05 10:00:00', 99, 0), "
                  "('pm_N_2', '{} 00:00:00', 500, 0)",
                  today, month, year - 1, year - 2, today));
  ASSERT_EQ(call("POST", "/api/bems/settings", R"({"unit_price": 110, "target_power": 0})"), json({{"status", "success"}}));

  auto d = call("GET", "/api/bems/dashboard")["data"];
  EXPECT_EQ(d["meterCount"], 1);
  EXPECT_EQ(d["uncountedTags"], 3);
  EXPECT_EQ(d["currentKwByCategory"]["lighting"], 12.5);
  // The unit ' KW ' is accepted despite its spaces and capitals, while the 3 of AMPS, in amperes,
  // is left out; otherwise this would be 10.
  EXPECT_EQ(d["currentKwByCategory"]["motive_power"], 7.0);
  EXPECT_EQ(d["currentKw"], 19.5);
  // 1000 + 234.5 from the two pm_L_1 windows of this month. The 500 of pm_N_2 stays out because
  // its category is 'none'.
  EXPECT_EQ(d["monthKwh"], 1234.5);
  EXPECT_EQ(d["todayKwh"], 1000.0);
  EXPECT_EQ(d["categoryKwh"]["lighting"], 1234.5);
  EXPECT_EQ(d["hasFlagged"], true);
  EXPECT_EQ(d["tariffApplied"], false);
  // 1234.5 kWh x 110 per kWh, the flat unit price posted above, as no tariff is applied.
  EXPECT_EQ(d["cost"], 135795.0);
  EXPECT_EQ(d["electricityCost"], 135795);
  EXPECT_EQ(d["co2Emission"], "0.58");
  EXPECT_EQ(d["toeValue"], "0.28");
  EXPECT_EQ(d["totalPower"], "1234.5");
  EXPECT_EQ(d["monthly"]["prevYear"][0], 40.0);  // two years back is not counted
  EXPECT_EQ(d["unitPrice"], 110.0);
  EXPECT_EQ(d["targetPower"], 0.0);
}

TEST_F(BemsTest, RefusedTargetsAreReportedAndNothingIsStored) {
  // One bad value refuses the whole request: target_cost 5 is valid by itself, yet it still reads
  // 0 below. Zero is within the range, as the other test posts target_power 0.
  EXPECT_EQ(call("POST", "/api/bems/settings", R"({"target_cost": 5, "target_power": -5})"),
            json({{"status", "error"}, {"message", "target_power: 0 이상의 숫자여야 합니다."}}));
  auto d = call("GET", "/api/bems/dashboard")["data"];
  EXPECT_EQ(d["targetCost"], 0.0);
  // With nothing measured, currentKw and cost are null rather than 0, but electricityCost stays
  // the number 0.
  EXPECT_TRUE(d["currentKw"].is_null());
  EXPECT_TRUE(d["cost"].is_null());
  EXPECT_EQ(d["electricityCost"], 0);
  ASSERT_EQ(call("POST", "/api/bems/settings", R"({"target_cost": 1500.5})")["status"], "success");
  // Posting one setting must leave the others alone, so target_cost is still 1500.5 afterwards.
  ASSERT_EQ(call("POST", "/api/bems/settings", R"({"unit_price": 1})")["status"], "success");
  EXPECT_EQ(call("GET", "/api/bems/dashboard")["data"]["targetCost"], 1500.5);
}

}  // namespace
}  // namespace ombrel::energy
