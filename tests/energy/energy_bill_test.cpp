// The monthly bill from a seeded project database: bands by the window's
// hour, listed meters only, groups by system and zone, the demand over the
// months that count (flagged main-meter windows excluded, ties to the oldest)
// and the charges rounded half away from zero.
#include "energy/energy_bill.h"

#include "database/init_db.h"
#include "energy/energy_store.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ombrel::energy {
namespace {

TEST(EnergyBill, DemandMonthsAndHours) {
  using M = std::vector<std::pair<int, int>>;
  EXPECT_EQ(demand_months(2024, 3), (M{{2023, 7}, {2023, 8}, {2023, 9}, {2023, 12}, {2024, 1}, {2024, 2}, {2024, 3}}));
  EXPECT_EQ(demand_months(2024, 8), (M{{2023, 9}, {2023, 12}, {2024, 1}, {2024, 2}, {2024, 7}, {2024, 8}}));
  EXPECT_EQ(demand_months(2024, 12).front(), (std::pair{2024, 1}));
  EXPECT_EQ(month_bounds(2024, 12), (std::pair<std::string, std::string>{"2024-12-01 00:00:00", "2025-01-01 00:00:00"}));
  EXPECT_EQ(window_hour("2024-03-05 15:00:00"), 15);
  EXPECT_EQ(window_hour("2024-03-05 1"), 0);
  EXPECT_EQ(window_hour("2024-03-05 x5:00:00"), 0);
}

class SeededBill : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::make_temp_dir("energy-bill");
    auto pool = database::init_db_blocking(dir_ / "scada.db");
    ASSERT_TRUE(pool) << pool.error();
    pool_ = *pool;
    ASSERT_TRUE(ensure_energy_tables(*pool_));
    ASSERT_TRUE(pool_->execute("CREATE TABLE peak_blocks (window_start VARCHAR PRIMARY KEY, demand_kw DOUBLE PRECISION, "
                               "covered_sec DOUBLE PRECISION NOT NULL DEFAULT 0, max_predicted_kw DOUBLE PRECISION, "
                               "target_kw DOUBLE PRECISION NOT NULL, limit_kw DOUBLE PRECISION NOT NULL, stage_max "
                               "INTEGER NOT NULL DEFAULT 0)"));
    for (const char* sql : {
             "INSERT INTO energy_15min (meter_key, window_start, kwh, flags) VALUES "
             "('pm_A_1', '2024-03-05 15:00:00', 10, 1), ('pm_A_1', '2024-03-05 21:00:00', 20, 0), "
             "('pm_A_1', '2024-03-05 07:45:00', 30, 0), ('pm_A_1', '2024-03-1', 1, 0), "
             "('pm_B_2', '2024-03-06 16:00:00', 5, 0), ('pm_C_3', '2024-03-06 16:00:00', 100, 0), "
             "('pm_A_1', '2024-02-29 23:45:00', 1000, 0)",
             "INSERT INTO energy_meter_meta (meter_key, system_name, zone) VALUES ('pm_B_2', 'HVAC', '1F'), "
             "('pm_C_3', 'HVAC', '2F')",
             "INSERT INTO peak_blocks (window_start, demand_kw, target_kw, limit_kw) VALUES "
             "('2023-10-10 14:00:00', 900, 0, 0), ('2023-08-10 14:00:00', 530, 0, 0), "
             "('2024-03-05 15:00:00', 600, 0, 0), ('2024-01-10 10:00:00', 530, 0, 0), "
             "('2024-03-07 10:00:00', NULL, 0, 0)",
             "INSERT INTO configs (key, value) VALUES ('peakConfig', '{\"mainMeter\": \"pm_A_1\"}')"})
      ASSERT_TRUE(pool_->execute(sql)) << sql;
  }
  void TearDown() override {
    pool_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
  std::optional<database::Pool> pool_;
  const std::vector<std::string> meters_{"pm_A_1", "pm_B_2"};
};

TEST_F(SeededBill, FiguresOfAMarchBill) {
  records::TariffConfig t;
  t.offpeakWon = 60.5;
  t.midWon = 100;
  t.peakWon = 150;
  t.contractKw = 500;
  t.demandWonPerKw = 8000;
  const auto bill = monthly_bill(*pool_, meters_, t, 2024, 3);
  EXPECT_DOUBLE_EQ(bill.peak, 15.0);
  EXPECT_DOUBLE_EQ(bill.mid, 20.0);
  EXPECT_DOUBLE_EQ(bill.offpeak, 31.0);  // 07:45 and the unreadable hour
  EXPECT_DOUBLE_EQ(bill.energyWon, 6126.0);  // 31 x 60.5 + 2000 + 2250 = 6125.5
  EXPECT_EQ(bill.demandKw, 530.0);           // 600 is flagged, October does not count
  EXPECT_EQ(bill.demandMonth, "2023-08");    // the older of two equal demands
  EXPECT_DOUBLE_EQ(bill.demandWon, 4'240'000.0);
  EXPECT_DOUBLE_EQ(bill.totalWon, 4'246'126.0);

  const auto usage = band_usage(*pool_, meters_, t, 2024, 3);
  const auto j = bill_json(bill, usage.groups);
  EXPECT_EQ(j["kwh"]["total"], 66.0);
  EXPECT_EQ(j["groups"], nlohmann::json::parse(R"([{"kwh":61.0,"system":"","zone":""},{"kwh":5.0,"system":"HVAC","zone":"1F"}])"));

  // A contract above the demand is the floor; the default tariff prices nothing.
  t.contractKw = 600;
  EXPECT_DOUBLE_EQ(monthly_bill(*pool_, meters_, t, 2024, 3).demandWon, 4'800'000.0);
  const auto free = monthly_bill(*pool_, meters_, records::TariffConfig{}, 2024, 3);
  EXPECT_DOUBLE_EQ(free.totalWon, 0.0);
  EXPECT_EQ(free.demandKw, 530.0);
  // Empty hour lists put everything in mid-peak.
  records::TariffConfig flat;
  flat.offpeakHours.clear();
  flat.midHours.clear();
  flat.peakHours.clear();
  const auto flat_bill = monthly_bill(*pool_, meters_, flat, 2024, 3);
  EXPECT_DOUBLE_EQ(flat_bill.mid, 66.0);
  // Without a main meter nothing is excluded.
  ASSERT_TRUE(pool_->execute("DELETE FROM configs WHERE key = 'peakConfig'"));
  EXPECT_EQ(monthly_bill(*pool_, meters_, t, 2024, 3).demandKw, 600.0);
  // No demand at all and no contract.
  const auto none = monthly_bill(*pool_, meters_, records::TariffConfig{}, 2030, 3);
  EXPECT_EQ(bill_json(none, {})["demandKw"], nullptr);
  EXPECT_EQ(bill_json(none, {})["demandMonth"], "");
}

}  // namespace
}  // namespace ombrel::energy
