// The settings and tariff routes through the router as the web server would
// serve them: reads pass, writes are refused and leave the stored row alone.
#include "energy/routes_fixture.h"
#include "peak/peak_config.h"

namespace ombrel::peak {
namespace {

using nlohmann::json;
using SettingsRoutesTest = test::RoutesFixture;

// The two refused writes come first and the same kinds of body are then accepted through the core
// server, so the refusals can only stem from the server type.
TEST_F(SettingsRoutesTest, OnlyThePcsOwnScreenChangesSettings) {
  // The flag lives in the process, not in the fixture's database, so a write in an earlier test
  // could leave it set and fail the check for false below.
  peak_config_changed() = false;
  // The spaces around the meter name are deliberate: the saved settings must come back with them
  // trimmed.
  const std::string peak = json{{"enabled", true}, {"mainMeter", " pm_COM3_5 "}, {"targetKw", 500}}.dump();
  EXPECT_EQ(call(http::ServerType::web, "POST", "/api/peak/config", peak),
            json({{"status", "error"}, {"message", "피크 설정은 이 PC의 Ombrel 화면에서만 바꿀 수 있습니다."}}));
  EXPECT_EQ(call(http::ServerType::mobile, "POST", "/api/energy/tariff", R"({"peakWon": 120})"),
            json({{"status", "error"}, {"message", "요금 설정은 이 PC의 Ombrel 화면에서만 바꿀 수 있습니다."}}));
  EXPECT_FALSE(peak_config_changed());
  // Nothing stored: the reads give the defaults on any server.
  auto cfg = call(http::ServerType::web, "GET", "/api/peak/config");
  EXPECT_EQ(cfg["config"]["enabled"], false);
  EXPECT_EQ(cfg["config"]["warnPct"], 90.0);
  auto tariff = call(http::ServerType::web, "GET", "/api/energy/tariff")["tariff"];
  EXPECT_EQ(tariff["midHours"], json::parse("[[8,15],[21,22]]"));

  auto saved = call(http::ServerType::core, "POST", "/api/peak/config", peak);
  EXPECT_EQ(saved["config"]["mainMeter"], "pm_COM3_5");
  // exchange reads and clears the flag in one step, so the accepted write is noticed once and
  // nothing is left set for a later test.
  EXPECT_TRUE(peak_config_changed().exchange(false));
  EXPECT_EQ(call(http::ServerType::core, "POST", "/api/energy/tariff", R"({"peakWon": 120})")["tariff"]["peakWon"],
            120.0);
  // The web server reads back what the core server stored, so both serve the same row.
  EXPECT_EQ(call(http::ServerType::web, "GET", "/api/energy/tariff")["tariff"]["peakWon"], 120.0);
  // A body of the wrong shape.
  EXPECT_EQ(call(http::ServerType::core, "POST", "/api/peak/config", R"({"targetKw": "many"})"),
            json({{"status", "error"}, {"message", "설정 형식이 올바르지 않습니다."}}));
  EXPECT_EQ(serve(http::ServerType::core, "POST", "/api/energy/tariff", R"({"peakHours": [[1, 300]]})").status, 422u);
}

TEST_F(SettingsRoutesTest, UnreadableStoredSettingsReadAsDefaults) {
  // The rows go straight into the table because the write route would refuse them: the first is
  // not JSON, the second is JSON with a negative price.
  sql("INSERT INTO configs (key, value) VALUES ('peakConfig', '{not json'), "
      "('energyTariff', '{\"peakWon\": -1, \"midWon\": 80}')");
  EXPECT_EQ(call(http::ServerType::core, "GET", "/api/peak/config")["config"]["marginPct"], 5.0);
  // The stored 80 would be acceptable by itself, yet 0 comes back: one bad price discards the
  // whole tariff, not just its own field.
  EXPECT_EQ(call(http::ServerType::core, "GET", "/api/energy/tariff")["tariff"]["midWon"], 0.0);
  EXPECT_EQ(call(http::ServerType::core, "GET", "/api/peak/status"), json(nullptr));
}

}  // namespace
}  // namespace ombrel::peak
