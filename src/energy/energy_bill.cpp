/*
 * Computes a month's electricity bill from stored 15-minute data. The energy part sorts each
 * listed meter's windows into tariff bands by their starting hour and multiplies the sums by the
 * band rates. The demand part searches the counted months for the highest demand, leaves out
 * windows flagged on the main meter, and uses the contract demand as a floor. Month limits are
 * half-open text ranges shared by both parts. Failed reads add nothing and raise no error, so a
 * low bill can also mean missing data.
 */
#include "energy/energy_bill.h"

#include "records/record.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace ombrel::energy {
namespace {

// A short row or a column that is not text gives an empty string, so callers need no checks of
// their own.
std::string text_at(const database::Row& row, std::size_t i) {
  return i < row.size() ? database::value_text(row[i]).value_or("") : "";
}
double number_at(const database::Row& row, std::size_t i) {
  return i < row.size() ? database::value_double(row[i]).value_or(0.0) : 0.0;
}
nlohmann::json finite(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

// Reads the main meter's key from the JSON text stored under "peakConfig". Any failure on the way
// gives an empty key, and monthly_bill then excludes no windows.
std::string main_meter(const database::Pool& pool) {
  auto v = pool.query_value("SELECT value FROM configs WHERE key = ?", "peakConfig");
  if (!v || !*v) return {};
  auto text = database::value_text(**v);
  if (!text) return {};
  auto doc = records::parse_value(*text);
  if (!doc || !doc->is_object()) return {};
  auto it = doc->find("mainMeter");
  return it != doc->end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::map<std::string, MeterMeta> load_meter_meta(const database::Pool& pool) {
  std::map<std::string, MeterMeta> out;
  auto rows = pool.query_all("SELECT meter_key, equipment, system_name, zone, category FROM energy_meter_meta");
  if (!rows) return out;
  for (const auto& row : *rows) {
    auto key = row.empty() ? std::nullopt : database::value_text(row[0]);
    if (!key) continue;
    // Missing descriptions become empty strings. If a key came twice, the later row would replace
    // the earlier one.
    out[*key] = {text_at(row, 1), text_at(row, 2), text_at(row, 3), text_at(row, 4)};
  }
  return out;
}

// The second text is an exclusive limit, so no month length or leap year is needed: December 2024
// gives "2024-12-01 00:00:00" and "2025-01-01 00:00:00".
std::pair<std::string, std::string> month_bounds(int year, int month) {
  const int ny = month == 12 ? year + 1 : year;
  const int nm = month == 12 ? 1 : month + 1;
  return {fmt::format("{}-{:02}-01 00:00:00", year, month), fmt::format("{}-{:02}-01 00:00:00", ny, nm)};
}

// Expects the hour at characters 11 and 12, so "2025-03-01 14:15:00" gives 14.
int window_hour(std::string_view s) {
  if (s.size() < 13) return 0;
  const char a = s[11], b = s[12];
  if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
  return (a - '0') * 10 + (b - '0');
}

// Walks the twelve months that end with the billed one, oldest first, and keeps the billed month
// plus December to February and July to September. For May 2025 the walk starts at June 2024 and
// keeps July, August, September and December 2024, then January, February and May 2025.
std::vector<std::pair<int, int>> demand_months(int year, int month) {
  std::vector<std::pair<int, int>> out;
  int y = year, m = month - 11;
  // Month minus 11 is below 1 for every month but December, so the start falls in the previous
  // year: May gives -6, which becomes June.
  if (m < 1) m += 12, y -= 1;
  for (int i = 0; i < 12; ++i) {
    if ((y == year && m == month) || m == 12 || m == 1 || m == 2 || m == 7 || m == 8 || m == 9) out.emplace_back(y, m);
    if (++m > 12) m = 1, ++y;
  }
  return out;
}

// Each counted window goes once into a band and once into a group, so both views describe the same
// energy. Windows of meters not in the list are skipped.
BandUsage band_usage(const database::Pool& pool, const std::vector<std::string>& meters,
                     const records::TariffConfig& tariff, int year, int month) {
  BandUsage u;
  const auto [from, to] = month_bounds(year, month);
  const auto meta = load_meter_meta(pool);
  auto rows = pool.query_all("SELECT meter_key, window_start, kwh FROM energy_15min WHERE window_start >= ? AND "
                             "window_start < ?",
                             from, to);
  if (!rows) return u;
  for (const auto& row : *rows) {
    const std::string key = text_at(row, 0);
    if (std::find(meters.begin(), meters.end(), key) == meters.end()) continue;
    const double kwh = number_at(row, 2);
    switch (records::tariff_band(tariff, window_hour(text_at(row, 1)))) {
      case records::TariffBand::Peak: u.peak += kwh; break;
      case records::TariffBand::Mid: u.mid += kwh; break;
      case records::TariffBand::OffPeak: u.offpeak += kwh; break;
    }
    // Meters without metadata are gathered under a pair of empty names, so their energy is not
    // lost from the groups.
    auto m = meta.find(key);
    const std::pair<std::string, std::string> group =
        m == meta.end() ? std::pair<std::string, std::string>{} : std::pair{m->second.system_name, m->second.zone};
    u.groups[group] += kwh;
  }
  return u;
}

MonthlyBill monthly_bill(const database::Pool& pool, const std::vector<std::string>& meters,
                         const records::TariffConfig& tariff, int year, int month) {
  MonthlyBill bill;
  const BandUsage u = band_usage(pool, meters, tariff, year, month);
  bill.offpeak = u.offpeak;
  bill.mid = u.mid;
  bill.peak = u.peak;
  const double energy = u.offpeak * tariff.offpeakWon + u.mid * tariff.midWon + u.peak * tariff.peakWon;

  const std::string meter = main_meter(pool);
  for (auto [y, m] : demand_months(year, month)) {
    const auto [from, to] = month_bounds(y, m);
    std::vector<std::string> flagged;
    // Flags are kept with the meter's energy rows and demand in another table, so the two are
    // matched by the exact window start text.
    if (!meter.empty())
      if (auto rows = pool.query_all("SELECT window_start FROM energy_15min WHERE meter_key = ? AND flags != 0 AND "
                                     "window_start >= ? AND window_start < ?",
                                     meter, from, to))
        for (const auto& row : *rows) flagged.push_back(text_at(row, 0));
    auto rows = pool.query_all("SELECT window_start, demand_kw FROM peak_blocks WHERE demand_kw IS NOT NULL AND "
                               "window_start >= ? AND window_start < ?",
                               from, to);
    // A month that cannot be read is passed over, and the peak is taken from the others.
    if (!rows) continue;
    for (const auto& row : *rows) {
      if (std::find(flagged.begin(), flagged.end(), text_at(row, 0)) != flagged.end()) continue;
      const double demand = number_at(row, 1);
      // The strict comparison keeps the earliest month when two share the same peak, because
      // months run oldest first.
      if (!bill.demandKw || demand > *bill.demandKw) {
        bill.demandKw = demand;
        bill.demandMonth = fmt::format("{}-{:02}", y, m);
      }
    }
  }
  // With a contract of 500 kW, a peak of 430 kW and a rate of 8000 won, the base is 500 and the
  // charge 4000000 won. Without a positive rate the charge stays 0.
  if (tariff.demandWonPerKw > 0) {
    const double best = bill.demandKw.value_or(0.0);
    const double base = std::isnan(best) ? tariff.contractKw : std::max(tariff.contractKw, best);
    bill.demandWon = std::round(base * tariff.demandWonPerKw);
  }
  // Both parts are rounded before they are added, so the total equals the sum of the two figures
  // shown.
  bill.energyWon = std::round(energy);
  bill.totalWon = bill.demandWon + bill.energyWon;
  return bill;
}

// The groups come as a separate argument because the bill does not hold them. Without any demand
// reading demandKw is null and demandMonth empty.
nlohmann::json bill_json(const MonthlyBill& bill, const std::map<std::pair<std::string, std::string>, double>& groups) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [g, kwh] : groups) list.push_back({{"system", g.first}, {"zone", g.second}, {"kwh", finite(kwh)}});
  return {{"kwh",
           {{"offpeak", finite(bill.offpeak)},
            {"mid", finite(bill.mid)},
            {"peak", finite(bill.peak)},
            {"total", finite(bill.offpeak + bill.mid + bill.peak)}}},
          {"groups", std::move(list)},
          {"energyWon", finite(bill.energyWon)},
          {"demandWon", finite(bill.demandWon)},
          {"totalWon", finite(bill.totalWon)},
          {"demandKw", bill.demandKw ? finite(*bill.demandKw) : nlohmann::json(nullptr)},
          {"demandMonth", bill.demandMonth}};
}

}  // namespace ombrel::energy
