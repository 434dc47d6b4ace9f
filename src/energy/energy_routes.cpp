/*
 * Answers the energy requests with JSON. Handlers that use the open project read their input, hold
 * the pool guard and do their SQL inside run_blocking, away from the coroutine. The tariff is one
 * JSON record in configs; validate_tariff checks it both when it is saved and when load_tariff
 * reads it back. The report feeds that tariff and the meters from report_meters into monthly_bill
 * for three different months. The sites summary goes round the pool and opens each project's file
 * itself.
 */
#include "energy/energy_routes.h"

#include "database/swappable_pool.h"
#include "energy/bems_routes.h"
#include "energy/energy_bill.h"
#include "energy/energy_store.h"
#include "energy/meter_routes.h"
#include "energy/meter_windows.h"
#include "process/paths.h"
#include "records/http_queries.h"
#include "records/http_reader.h"
#include "records/record.h"
#include "util/runtime.h"
#include "util/text.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <charconv>
#include <ctime>
#include <filesystem>

namespace ombrel::energy {
namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

// For requests that were readable but break a rule: the failure is told in the body. Queries and
// bodies that cannot be read go through Reply::rejection instead.
Reply error_reply(std::string message) { return Reply::json({{"status", "error"}, {"message", std::move(message)}}); }

asio::awaitable<Reply> get_energy_usage(Request& req) {
  auto query = records::read_query<records::EnergyUsageQuery>(req.query());
  if (!query) co_return Reply::rejection(query.error());
  const std::string meter(util::text::trim_unicode(query->meter.value_or("")));
  if (meter.empty()) co_return error_reply("meter 가 필요합니다 (예: pm_COM3_5)");
  std::string from;
  if (query->from) from = *query->from;
  else {
    // 96 windows of 15 minutes are 24 hours, so without a from the series starts a day back. The
    // check on 96 keeps the unsigned subtraction from wrapping.
    const std::uint64_t n = static_cast<std::uint64_t>(std::time(nullptr)) * 1000 / kWindowMs;
    from = window_start_text(n < 96 ? 0 : n - 96);
  }
  // Window starts are compared as texts, so "9999" sorts after those of years up to 9998 and
  // leaves the end open.
  const std::string to = query->to.value_or("9999");
  // The pool reference is borrowed from the guard, so the guard has to live until the blocking
  // work has been awaited.
  auto guard = co_await database::get_pool(*req.db_pool());
  const database::Pool& pool = *guard;
  json windows = co_await util::rt::run_blocking([&] {
    json out = json::array();
    // The range includes from and excludes to, so adjoining requests share no window. Rows are cut
    // at 20000, about 208 days of one meter (20000 / 96), counted from the oldest.
    auto rows = pool.query_all(
        "SELECT window_start, kwh, kw_seconds, kw_max, covered_sec, flags FROM energy_15min WHERE meter_key = ? AND "
        "window_start >= ? AND window_start < ? ORDER BY window_start LIMIT 20000",
        meter, from, to);
    if (rows)
      for (const auto& row : *rows) out.push_back(window_row_json(row, 0));
    return out;
  });
  co_return Reply::json({{"status", "success"}, {"meter", meter}, {"windows", std::move(windows)}});
}

asio::awaitable<Reply> get_energy_tariff(Request& req) {
  auto guard = co_await database::get_pool(*req.db_pool());
  const database::Pool& pool = *guard;
  auto tariff = co_await util::rt::run_blocking([&] { return load_tariff(pool); });
  co_return Reply::json({{"status", "success"}, {"tariff", records::to_value(tariff)}});
}

asio::awaitable<Reply> save_energy_tariff(Request& req) {
  const http::ServerType server = req.server_type();
  auto body = records::read_json_body<records::TariffConfig>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  // Other server types may read the tariff but not change it. The body is parsed first, so an
  // unreadable one is rejected before this check.
  if (server != http::ServerType::core) co_return error_reply("요금 설정은 이 PC의 Ombrel 화면에서만 바꿀 수 있습니다.");
  auto valid = validate_tariff(*body);
  if (!valid) co_return error_reply(valid.error());
  // Stores the checked record written out again, not the request's own text, so load_tariff reads
  // back what write_json produced.
  const std::string text = records::write_json(*valid);
  auto guard = co_await database::get_pool(*req.db_pool());
  const database::Pool& pool = *guard;
  auto stored = co_await util::rt::run_blocking([&] {
    return pool.execute("INSERT INTO configs (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                        "energyTariff", text);
  });
  if (!stored) co_return error_reply(fmt::format("저장하지 못했습니다: {}", stored.error()));
  co_return Reply::json({{"status", "success"}, {"tariff", records::to_value(*valid)}});
}

// Picks the meters the report bills. The category on the power tag decides: a missing, empty or
// "none" category leaves the meter out, and a failed query gives an empty list.
std::vector<std::string> report_meters(const database::Pool& pool) {
  std::vector<std::string> out;
  auto rows = pool.query_all("SELECT id, bems_category FROM tags WHERE id LIKE 'pm%'");
  if (!rows) return out;
  for (const auto& row : *rows) {
    auto text = [&](std::size_t i) { return i < row.size() ? database::value_text(row[i]).value_or("") : ""; };
    const std::string category = text(1);
    if (category.empty() || category == "none") continue;
    auto key = meter_key_of(text(0), "_kw");
    // Two tags can lead to the same key; keeping one prevents its energy from being billed twice.
    if (key && std::find(out.begin(), out.end(), *key) == out.end()) out.push_back(*key);
  }
  return out;
}

// tm counts years from 1900 and months from 0: March 2025 is 125 and 2, returned as 2025 and 3.
std::pair<int, int> local_year_month() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1};
}

std::string month_text(int year, int month) { return fmt::format("{}-{:02}", year, month); }

asio::awaitable<Reply> get_energy_report(Request& req) {
  auto query = records::read_query<records::EnergyReportQuery>(req.query());
  if (!query) co_return Reply::rejection(query.error());
  // A missing or unusable month is not an error; the report then covers the current local month.
  const auto [year, month] = parse_report_month(query->month).value_or(local_year_month());
  auto guard = co_await database::get_pool(*req.db_pool());
  const database::Pool& pool = *guard;
  json reply = co_await util::rt::run_blocking([&] {
    (void)ensure_energy_tables(pool);
    const auto tariff = load_tariff(pool);
    const auto meters = report_meters(pool);
    // The contract power alone does not count as a price. Without a positive price the comparisons
    // carry a null total, so that "no tariff" is not shown as a cost of 0.
    const bool priced = tariff.demandWonPerKw > 0 || tariff.offpeakWon > 0 || tariff.midWon > 0 || tariff.peakWon > 0;
    const auto current = monthly_bill(pool, meters, tariff, year, month);
    const auto usage = band_usage(pool, meters, tariff, year, month);
    // Bills another month with the tariff stored now, so the months differ by usage and not by
    // past prices.
    auto comparison = [&](int y, int m) {
      const auto bill = monthly_bill(pool, meters, tariff, y, m);
      const double kwh = bill.offpeak + bill.mid + bill.peak;
      return json{{"month", month_text(y, m)},
                  {"kwh", std::isfinite(kwh) ? json(kwh) : json(nullptr)},
                  {"totalWon", priced && std::isfinite(bill.totalWon) ? json(bill.totalWon) : json(nullptr)}};
    };
    const auto [from, to] = month_bounds(year, month);
    // Stays 0 when the count cannot be read, so the rest of the report is still delivered.
    std::int64_t shed = 0;
    if (auto v = pool.query_value("SELECT COUNT(*) FROM peak_events WHERE kind = 'shed' AND message LIKE '차단: %' "
                                  "AND event_time >= ? AND event_time < ?",
                                  from, to);
        v && *v)
      shed = database::value_int64(**v).value_or(0);
    // January has its previous month in the year before: a report for 2025-01 compares with
    // 2024-12 and, for the year ago, with 2024-01.
    return json{{"status", "success"},
                {"month", month_text(year, month)},
                {"priced", priced},
                {"tariff", records::to_value(tariff)},
                {"current", bill_json(current, usage.groups)},
                {"previous", month == 1 ? comparison(year - 1, 12) : comparison(year, month - 1)},
                {"yearAgo", comparison(year - 1, month)},
                {"shedCount", shed}};
  });
  co_return Reply::json(reply);
}

// An empty field means there were no rows to sum, which differs from a measured 0.
struct SiteEnergy {
  std::optional<double> today, month, peak;
};

// Opens the file read-only, so looking at another project neither creates nor changes its
// database. Nothing is returned when the file cannot be opened or either energy sum fails, for
// example because the table does not exist.
std::optional<SiteEnergy> site_energy(const std::filesystem::path& db_path) {
  auto conn = database::Connection::open(db_path, SQLITE_OPEN_READONLY);
  if (!conn) return std::nullopt;
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char today[32], month[32];
  // The bounds are local-time texts: on 14 March 2025 they are "2025-03-14 00:00:00" and
  // "2025-03-01 00:00:00".
  std::strftime(today, sizeof today, "%Y-%m-%d 00:00:00", &tm);
  std::strftime(month, sizeof month, "%Y-%m-01 00:00:00", &tm);
  // SUM over no rows is NULL, which becomes an empty value; a query that fails is returned as an
  // error.
  auto sum = [&](const char* bound) -> std::expected<std::optional<double>, std::string> {
    auto v = conn->query_value("SELECT SUM(kwh) FROM energy_15min WHERE window_start >= ?", std::string(bound));
    if (!v) return std::unexpected(v.error());
    return *v ? database::value_double(**v) : std::nullopt;
  };
  auto d = sum(today);
  auto m = sum(month);
  if (!d || !m) return std::nullopt;
  SiteEnergy e{*d, *m, std::nullopt};
  // A failure here only leaves the peak empty: a project without peak_blocks still reports its
  // energy.
  if (auto p = conn->query_value("SELECT MAX(demand_kw) FROM peak_blocks WHERE window_start >= ?", std::string(month));
      p && *p)
    e.peak = database::value_double(**p);
  return e;
}

asio::awaitable<Reply> get_sites_summary(Request&) {
  json sites = co_await util::rt::run_blocking([] {
    namespace fs = std::filesystem;
    struct Site {
      std::string name;
      fs::path db;
    };
    std::vector<Site> list;
    std::error_code ec;
    // Two error codes with different reach: ec ends the walk when the directory itself cannot be
    // read on, while e2 only skips the one entry that cannot be examined.
    for (fs::directory_iterator it(process::data_dir(), ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code e2;
      if (!it->is_directory(e2)) continue;
      const fs::path db = it->path() / "scada.db";
      if (!fs::is_regular_file(db, e2)) continue;
      list.push_back({it->path().filename().string(), db});
    }
    // Directory order is unspecified, so sorting keeps the list the same from one request to the
    // next.
    std::stable_sort(list.begin(), list.end(), [](const Site& a, const Site& b) { return a.name < b.name; });
    const fs::path current = process::default_db_path();
    json out = json::array();
    for (const auto& site : list) {
      // Compares the path texts after "." and ".." are folded; symbolic links are not followed.
      const bool is_current = site.db.lexically_normal() == current.lexically_normal();
      auto e = site_energy(site.db);
      // Tests whether values are present, not their size, so a sum of 0 still counts as data. With
      // rows this month but none today, today is sent as 0.
      if (e && (e->today || e->month || e->peak))
        out.push_back({{"name", site.name},
                       {"current", is_current},
                       {"hasData", true},
                       {"todayKwh", e->today.value_or(0.0)},
                       {"monthKwh", e->month.value_or(0.0)},
                       {"monthPeakKw", e->peak ? json(*e->peak) : json(nullptr)}});
      else
        out.push_back({{"name", site.name}, {"current", is_current}, {"hasData", false}, {"note", "자료 없음"}});
    }
    return out;
  });
  co_return Reply::json({{"status", "success"}, {"sites", std::move(sites)}});
}

}  // namespace

// Splits at the first dash, and both numbers must use up their whole part. " 2025-3 " gives 2025
// and 3, while "2025-03-01" fails because the month part "03-01" stops at its dash.
std::optional<std::pair<int, int>> parse_report_month(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view t = util::text::trim_unicode(*text);
  const auto dash = t.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view ys = t.substr(0, dash), ms = t.substr(dash + 1);
  // from_chars refuses a leading plus sign, so one is removed from each part.
  if (ys.starts_with('+')) ys.remove_prefix(1);
  if (ms.starts_with('+')) ms.remove_prefix(1);
  std::int32_t year = 0;
  std::uint32_t month = 0;
  auto [ye, yec] = std::from_chars(ys.data(), ys.data() + ys.size(), year);
  auto [me, mec] = std::from_chars(ms.data(), ms.data() + ms.size(), month);
  if (ys.empty() || ms.empty() || yec != std::errc() || mec != std::errc() || ye != ys.data() + ys.size() ||
      me != ms.data() + ms.size())
    return std::nullopt;
  // Month texts have four-digit years; later years would not compare as texts.
  if (year < 2001 || year > 9999 || month < 1 || month > 12) return std::nullopt;
  return std::pair{static_cast<int>(year), static_cast<int>(month)};
}

// Returns the defaults on each failure: a failed query, no row, unreadable JSON or a record that
// breaks a rule. Callers therefore cannot tell a missing tariff from an unusable one.
records::TariffConfig load_tariff(const database::Pool& pool) {
  auto v = pool.query_value("SELECT value FROM configs WHERE key = ?", "energyTariff");
  if (!v || !*v) return {};
  auto text = database::value_text(**v);
  if (!text) return {};
  auto t = records::read_json<records::TariffConfig>(*text);
  if (!t || !validate_tariff(*t)) return {};
  return *t;
}

std::expected<records::TariffConfig, std::string> validate_tariff(const records::TariffConfig& t) {
  const std::pair<double, const char*> amounts[] = {{t.contractKw, "계약전력"},
                                                    {t.demandWonPerKw, "기본요금 단가"},
                                                    {t.offpeakWon, "경부하 단가"},
                                                    {t.midWon, "중간부하 단가"},
                                                    {t.peakWon, "최대부하 단가"}};
  // The finite check is needed beside the comparison, because NaN < 0 is false and NaN would pass.
  for (auto [v, name] : amounts)
    if (!std::isfinite(v) || v < 0) return std::unexpected(fmt::format("{}은 0 이상이어야 합니다.", name));
  const std::pair<const std::vector<records::HourRange>*, const char*> bands[] = {
      {&t.offpeakHours, "경부하"}, {&t.midHours, "중간부하"}, {&t.peakHours, "최대부하"}};
  for (auto [ranges, name] : bands) {
    if (ranges->size() > 8) return std::unexpected(fmt::format("{} 시간대는 8개까지입니다.", name));
    // An end of 24 is midnight, so 0 to 24 covers a whole day. A start after the end is accepted,
    // such as 23 to 9; 9 to 9 is refused.
    for (const auto& r : *ranges)
      if (r[0] > 23 || r[1] > 24 || r[0] == r[1])
        return std::unexpected(fmt::format("{} 시간대는 0~23시에서 시작해 다른 시각에 끝나야 합니다.", name));
  }
  return t;
}

// Also registers the meter and BEMS routes, so one call covers the whole energy group.
void register_energy_routes(http::Router& router) {
  router.route("GET", "/api/energy/usage", get_energy_usage);
  router.route("/api/energy/tariff", {{"GET", get_energy_tariff}, {"POST", save_energy_tariff}});
  router.route("GET", "/api/energy/report", get_energy_report);
  router.route("GET", "/api/sites/summary", get_sites_summary);
  register_meter_routes(router);
  register_bems_routes(router);
}

}  // namespace ombrel::energy
