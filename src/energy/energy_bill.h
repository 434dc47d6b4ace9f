#pragma once
// The electricity bill of one calendar month: the listed meters' energy split
// into the time-of-use bands and priced, plus the demand charge on the main
// meter's highest 15-minute demand over the months that count for it, with
// the contract demand as its floor. Reads only; every failed query counts as
// no data. Blocking.
#include "database/pool.h"
#include "records/energy_settings.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::energy {

struct MeterMeta {
  std::string equipment, system_name, zone, category;
};
// energy_meter_meta by meter key; empty when the table cannot be read.
std::map<std::string, MeterMeta> load_meter_meta(const database::Pool& pool);

struct BandUsage {
  double offpeak = 0.0, mid = 0.0, peak = 0.0;
  std::map<std::pair<std::string, std::string>, double> groups;  // (system, zone) -> kWh
};

struct MonthlyBill {
  std::optional<double> demandKw;
  std::string demandMonth;
  double offpeak = 0.0, mid = 0.0, peak = 0.0;
  double energyWon = 0.0, demandWon = 0.0, totalWon = 0.0;
};

// "YYYY-MM-01 00:00:00" of the month and of the next one.
std::pair<std::string, std::string> month_bounds(int year, int month);
// Hour field of a window start text; 0 when it cannot be read.
int window_hour(std::string_view window_start);
std::vector<std::pair<int, int>> demand_months(int year, int month);

BandUsage band_usage(const database::Pool& pool, const std::vector<std::string>& meters,
                     const records::TariffConfig& tariff, int year, int month);
MonthlyBill monthly_bill(const database::Pool& pool, const std::vector<std::string>& meters,
                         const records::TariffConfig& tariff, int year, int month);
nlohmann::json bill_json(const MonthlyBill& bill, const std::map<std::pair<std::string, std::string>, double>& groups);

}  // namespace ombrel::energy
