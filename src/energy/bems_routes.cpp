/*
 * Serves the building energy dashboard and stores its three targets. The dashboard request copies
 * the live tag values, then a blocking worker sorts tagged meters into five use categories, sums
 * their stored 15-minute energy by month and day, prices it and builds one JSON object. The meters
 * found in the tag pass decide which energy rows count later, so that pass must come first. Saving
 * checks every given number before it opens a single transaction. Both handlers reach the database
 * through the request's pool, and the saved values are read back by the next dashboard request.
 */
#include "energy/bems_routes.h"

#include "database/swappable_pool.h"
#include "energy/energy_bill.h"
#include "energy/energy_routes.h"
#include "energy/meter_windows.h"
#include "records/energy_settings.h"
#include "records/http_reader.h"
#include "records/record.h"
#include "tags/tag_cache.h"
#include "util/number_text.h"
#include "util/runtime.h"
#include "util/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

namespace ombrel::energy {
namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

// The position in this list is the category number that indexes every five-element array below,
// and the names become JSON keys. The last entry doubles as the fallback, so reordering the list
// changes the meaning of parse_category's 4.
constexpr std::array<std::string_view, 5> kCategories = {"cooling_heating", "heating_device", "lighting",
                                                        "motive_power", "other"};
// Both factors are tonnes per MWh, so energy in kWh is divided by 1000 before they are applied.
constexpr double kCo2PerMwh = 0.4663;
constexpr double kToePerMwh = 0.23;

// Unknown names fall into "other" rather than being dropped, so their energy still reaches the
// totals.
std::size_t parse_category(std::string_view text) {
  text = util::text::trim_unicode(text);
  for (std::size_t i = 0; i < kCategories.size(); ++i)
    if (kCategories[i] == text) return i;
  return 4;
}

// Accepts a column stored as text or as a number, since values may be held either way. A missing
// column, or one that is neither, gives an empty string.
std::string column_text(const database::Row& row, std::size_t i) {
  if (i >= row.size()) return {};
  if (auto t = database::value_text(row[i])) return *t;
  if (auto d = database::value_double(row[i])) return util::number_text::plain_decimal(*d);
  return {};
}

// JSON has no form for NaN or infinity, so these are sent as null.
json num(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Zero stands for "not set": a failed query, a missing row, unreadable text and a negative number
// all end up there. Callers cannot tell these cases apart.
double config_number(const database::Pool& pool, std::string_view key) {
  auto row = pool.query_row("SELECT value FROM configs WHERE key = ?", key);
  if (!row || !*row) return 0.0;
  auto v = parse_decimal(column_text(**row, 0));
  return v && std::isfinite(*v) && *v >= 0 ? *v : 0.0;
}

// Blocking, so it must run off the event loop. A failed query leaves its figures at zero or empty
// instead of failing the whole dashboard.
json build_bems_dashboard(const database::Pool& pool, const tags::TagCache::Map& live, const std::tm& now) {
  std::map<std::string, std::size_t> meter_category;
  std::array<double, 5> power{};
  std::int64_t counted = 0;
  bool has_live = false;
  if (auto rows = pool.query_all("SELECT id, value, bems_category, unit FROM tags WHERE bems_category IS NOT NULL AND "
                                 "bems_category != '' AND bems_category != 'none'")) {
    for (const auto& row : *rows) {
      const std::string id = column_text(row, 0);
      const std::size_t category = parse_category(column_text(row, 2));
      // A tag that yields a meter key registers that meter for the energy sums below, even when it
      // has no readable power value at the moment.
      if (auto key = meter_key_of(id, "_kw")) {
        meter_category[*key] = category;
      } else {
        // Tags without a meter key have no stored energy to sum, so they are reported as
        // uncounted. Those measured in kW still add to the live power; other units are skipped, as
        // they cannot be added to it.
        ++counted;
        const std::string unit_text = column_text(row, 3);
        const std::string_view unit = util::text::trim_unicode(unit_text);
        if (!(unit.size() == 2 && util::text::iequals_ascii(unit, "kw"))) continue;
      }
      std::optional<double> value;
      // A tag found in the cache never falls back to its database value, even when the cached one
      // is unusable; the stored value serves only tags the cache lacks.
      if (auto it = live.find(id); it != live.end()) value = it->second;
      else value = parse_decimal(column_text(row, 1));
      if (value && std::isfinite(*value)) {
        power[category] += *value;
        // Tells a true total of 0 kW from no reading at all, which is sent as null.
        has_live = true;
      }
    }
  }

  char month_text[16], today[32];
  // These texts have the same zero-padded layout as the window start column, so comparing them as
  // strings also orders them by time.
  std::strftime(month_text, sizeof month_text, "%Y-%m", &now);
  std::strftime(today, sizeof today, "%Y-%m-%d 00:00:00", &now);
  const int year = now.tm_year + 1900;
  double month_kwh = 0.0, today_kwh = 0.0;
  std::array<double, 5> category_kwh{};
  std::array<double, 12> this_year{}, last_year{};
  bool monthly = false, flagged = false;
  // One query feeds the two-year chart and the current month. In 2025 it starts at "2024-01-01
  // 00:00:00" and returns one row per meter and month.
  if (auto rows = pool.query_all("SELECT meter_key, substr(window_start, 1, 7), SUM(kwh), SUM(CASE WHEN flags != 0 "
                                 "THEN 1 ELSE 0 END) FROM energy_15min WHERE window_start >= ? GROUP BY meter_key, "
                                 "substr(window_start, 1, 7)",
                                 fmt::format("{}-01-01 00:00:00", year - 1))) {
    for (const auto& row : *rows) {
      auto meter = meter_category.find(column_text(row, 0));
      // Meters without a category are left out of every figure, including the chart.
      if (meter == meter_category.end()) continue;
      const std::string m = column_text(row, 1);
      const double kwh = row.size() > 2 ? database::value_double(row[2]).value_or(0.0) : 0.0;
      const auto flags = row.size() > 3 ? database::value_int64(row[3]) : std::nullopt;
      // The length check must come before the parsing, which reads up to the seventh character.
      if (m.size() < 7) continue;
      int y = 0;
      unsigned mo = 0;
      auto [ye, yec] = std::from_chars(m.data(), m.data() + 4, y);
      auto [me, mec] = std::from_chars(m.data() + 5, m.data() + 7, mo);
      // Comparing the end pointers refuses partly numeric text: "20x5" would otherwise be read as
      // 20. The month range check protects the array index, where "2025-03" lands in slot 2.
      if (yec != std::errc() || ye != m.data() + 4 || mec != std::errc() || me != m.data() + 7 || mo < 1 || mo > 12)
        continue;
      if (y == year) this_year[mo - 1] += kwh, monthly = true;
      else if (y == year - 1) last_year[mo - 1] += kwh, monthly = true;
      // The current month is added here as well as to its chart slot, since the month total also
      // needs the split by category.
      if (m == month_text) {
        month_kwh += kwh;
        category_kwh[meter->second] += kwh;
        // One flagged window in any counted meter marks the whole month.
        if (flags && *flags > 0) flagged = true;
      }
    }
  }
  // The monthly groups cannot be split into days, so today needs its own query, filtered by the
  // same set of meters.
  if (auto rows = pool.query_all("SELECT meter_key, SUM(kwh) FROM energy_15min WHERE window_start >= ? GROUP BY meter_key",
                                 std::string(today)))
    for (const auto& row : *rows)
      if (meter_category.contains(column_text(row, 0)))
        today_kwh += row.size() > 1 ? database::value_double(row[1]).value_or(0.0) : 0.0;

  const double target_power = config_number(pool, "bems_target_power");
  const double target_cost = config_number(pool, "bems_target_cost");
  const double unit_price = config_number(pool, "bems_unit_price");

  std::vector<std::string> meters;
  for (const auto& [key, c] : meter_category) meters.push_back(key);
  const auto tariff = load_tariff(pool);
  // One positive rate is enough to use the full tariff bill. The flat unit price applies only when
  // all four rates are zero or less.
  const bool priced = tariff.demandWonPerKw > 0 || tariff.offpeakWon > 0 || tariff.midWon > 0 || tariff.peakWon > 0;
  std::optional<MonthlyBill> bill;
  if (priced) bill = monthly_bill(pool, meters, tariff, year, now.tm_mon + 1);
  std::optional<double> cost;
  if (bill) cost = bill->totalWon;
  else if (unit_price > 0) cost = std::round(unit_price * month_kwh);

  auto by_category = [](const std::array<double, 5>& v) {
    json o = json::object();
    for (std::size_t i = 0; i < kCategories.size(); ++i) o[std::string(kCategories[i])] = num(v[i]);
    return o;
  };
  auto list = [](const std::array<double, 12>& v) {
    json a = json::array();
    for (double x : v) a.push_back(num(x));
    return a;
  };
  std::int64_t electricity = 0;
  // Converting a double outside the 64-bit range is undefined in C++, so values from 9.2e18 up or
  // -9.2e18 down are clamped before the cast. A missing or NaN cost gives 0.
  if (cost && !std::isnan(*cost))
    electricity = *cost >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                  : *cost <= -9.2e18 ? std::numeric_limits<std::int64_t>::min()
                                     : static_cast<std::int64_t>(*cost);
  // 2000 kWh is 2 MWh, which gives 0.9326 t of CO2 and 0.46 t of oil equivalent, shown as "0.93"
  // and "0.46".
  const double co2 = month_kwh / 1000.0 * kCo2PerMwh;
  const double toe = month_kwh / 1000.0 * kToePerMwh;
  double current_kw = 0.0;
  for (double p : power) current_kw += p;
  // Several figures go out under two names, such as categoryKwh and categoryData, targetKwh and
  // targetPower, monthly and chartData. Each pair must be kept equal when one is changed.
  return {{"month", month_text},
          {"meterCount", meter_category.size()},
          {"uncountedTags", counted},
          {"monthKwh", num(month_kwh)},
          {"todayKwh", num(today_kwh)},
          {"hasFlagged", flagged},
          {"currentKw", has_live ? num(current_kw) : json(nullptr)},
          {"currentKwByCategory", by_category(power)},
          {"categoryKwh", by_category(category_kwh)},
          {"categoryData", by_category(category_kwh)},
          {"targetKwh", num(target_power)},
          {"targetPower", num(target_power)},
          {"targetCost", num(target_cost)},
          {"unitPrice", num(unit_price)},
          {"tariffApplied", bill.has_value()},
          {"cost", cost ? num(*cost) : json(nullptr)},
          {"electricityCost", electricity},
          {"energyWon", bill ? num(bill->energyWon) : json(nullptr)},
          {"demandWon", bill ? num(bill->demandWon) : json(nullptr)},
          {"demandKw", bill && bill->demandKw ? num(*bill->demandKw) : json(nullptr)},
          {"co2Ton", num(co2)},
          {"toe", num(toe)},
          {"co2TonPerMwh", kCo2PerMwh},
          {"toePerMwh", kToePerMwh},
          {"co2Emission", fmt::format("{:.2f}", co2)},
          {"toeValue", fmt::format("{:.2f}", toe)},
          {"totalPower", fmt::format("{:.1f}", month_kwh)},
          {"monthly", {{"currentYear", list(this_year)}, {"prevYear", list(last_year)}, {"hasData", monthly}}},
          {"chartData", {{"currentYear", list(this_year)}, {"prevYear", list(last_year)}}}};
}

asio::awaitable<Reply> get_bems_dashboard(Request& req) {
  // The map is copied inside the read call, so the cache is not held while the queries run.
  tags::TagCache::Map live = req.tag_cache().with_read([](const tags::TagCache::Map& m) { return m; });
  auto guard = co_await database::get_pool(*req.db_pool());
  const database::Pool& pool = *guard;
  std::time_t t = std::time(nullptr);
  std::tm now{};
  localtime_r(&t, &now);
  // The lambda takes locals by reference. That holds because this coroutine stays suspended, with
  // its frame and the pool guard alive, until the work is done.
  json data = co_await util::rt::run_blocking([&] { return build_bems_dashboard(pool, live, now); });
  co_return Reply::json({{"status", "success"}, {"data", std::move(data)}});
}

// Every given target is checked first and all are stored together, so the
// page learns of a refused value or a failed write instead of a silent skip.
asio::awaitable<Reply> save_bems_settings(Request& req) {
  auto body = records::read_json_body<records::BemsSettingsPayload>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  // Same values as in the list below, but paired with the stored config keys; the other list has
  // the field names the page knows, for use in messages.
  const std::pair<std::optional<double>, const char*> given[] = {{body->target_power, "bems_target_power"},
                                                                 {body->target_cost, "bems_target_cost"},
                                                                 {body->unit_price, "bems_unit_price"}};
  const std::pair<std::optional<double>, const char*> names[] = {
      {body->target_power, "target_power"}, {body->target_cost, "target_cost"}, {body->unit_price, "unit_price"}};
  // Targets left out of the request are skipped here and keep their stored value. NaN needs the
  // finite test, because it is not less than zero.
  for (const auto& [v, name] : names)
    if (v && (!std::isfinite(*v) || *v < 0))
      co_return Reply::json({{"status", "error"}, {"message", fmt::format("{}: 0 이상의 숫자여야 합니다.", name)}});
  auto guard = co_await database::get_pool(*req.db_pool());
  const database::Pool& pool = *guard;
  auto stored = co_await util::rt::run_blocking([&]() -> std::expected<void, std::string> {
    // The transaction belongs to one connection, so every statement up to the commit must go
    // through this one.
    auto conn = pool.acquire();
    if (!conn) return std::unexpected(conn.error());
    auto& db = conn->get();
    // In SQLite this takes the write lock at once, so a busy database is reported before anything
    // has been written.
    if (auto r = db.exec("BEGIN IMMEDIATE"); !r) return r;
    for (const auto& [v, key] : given) {
      if (!v) continue;
      // Negative zero passes the check above, since it is not less than zero, so it is stored as
      // plain 0.
      auto r = db.execute("INSERT INTO configs (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = "
                          "excluded.value",
                          key, util::number_text::plain_decimal(*v == 0 ? 0.0 : *v));
      if (!r) {
        (void)db.exec("ROLLBACK");
        return std::unexpected(r.error());
      }
    }
    // A failed commit can leave the transaction open, so it is rolled back before the connection
    // is given up.
    if (auto r = db.exec("COMMIT"); !r) {
      (void)db.exec("ROLLBACK");
      return r;
    }
    return {};
  });
  if (!stored)
    co_return Reply::json({{"status", "error"}, {"message", fmt::format("저장하지 못했습니다: {}", stored.error())}});
  co_return Reply::json({{"status", "success"}});
}

}  // namespace

void register_bems_routes(http::Router& router) {
  router.route("GET", "/api/bems/dashboard", get_bems_dashboard);
  router.route("POST", "/api/bems/settings", save_bems_settings);
}

}  // namespace ombrel::energy
