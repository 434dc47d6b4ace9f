/*
 * Stores the equipment, system, zone and category of power meters and answers a live summary per
 * meter and per system and zone. A save is checked whole first, then written in one transaction
 * inside run_blocking. The summary starts from the counter tags, lays the saved metadata over
 * them, then adds window rows and today's sum by meter key, so rows whose key has no counter tag
 * are dropped. Both routes depend on meter_key_of for what counts as a meter.
 */
#include "energy/meter_routes.h"

#include "database/swappable_pool.h"
#include "energy/energy_bill.h"
#include "energy/energy_store.h"
#include "energy/meter_windows.h"
#include "records/energy_settings.h"
#include "records/http_reader.h"
#include "util/runtime.h"
#include "util/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>

namespace ombrel::energy {
namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

constexpr std::string_view kCategories[] = {"cooling_heating", "heating_device", "lighting", "motive_power", "other",
                                            "none"};

Reply error_reply(std::string message) { return Reply::json({{"status", "error"}, {"message", std::move(message)}}); }

// A meter repeated within one request is not refused: the later entry overwrites the earlier one
// in the upsert, and the count in the answer includes both.
asio::awaitable<Reply> save_energy_meters(Request& req) {
  const http::ServerType server = req.server_type();
  auto body = records::read_json_body<records::MeterMetaPayload>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  if (server != http::ServerType::core) co_return error_reply("계량기 묶음은 이 PC의 Ombrel 화면에서만 바꿀 수 있습니다.");
  if (body->meters.size() > 500) co_return error_reply("한 번에 500개까지 저장할 수 있습니다.");

  // Every entry is checked before anything is written, and all are written
  // in one transaction: a refused save changes nothing.
  struct Entry {
    std::string key, equipment, system, zone, category;
  };
  std::vector<Entry> entries;
  for (const auto& m : body->meters) {
    Entry e{std::string(util::text::trim_unicode(m.meterKey)), std::string(util::text::trim_unicode(m.equipment)),
            std::string(util::text::trim_unicode(m.system)), std::string(util::text::trim_unicode(m.zone)),
            std::string(util::text::trim_unicode(m.category))};
    // Adding the suffix lets the tag id parser judge a bare key. pm_a_1 comes back unchanged and
    // passes; pm_a has too few parts, gives no key and so compares unequal, as does an empty key.
    if (meter_key_of(e.key + "_kwh", "_kwh") != e.key)
      co_return error_reply(fmt::format("계량기 키가 올바르지 않습니다: {}", e.key));
    if (!e.category.empty() && std::find(std::begin(kCategories), std::end(kCategories), e.category) == std::end(kCategories))
      co_return error_reply(fmt::format("용도 분류를 알 수 없습니다: {}", e.category));
    entries.push_back(std::move(e));
  }

  auto guard = co_await database::get_pool(*req.db_pool());
  const database::Pool& pool = *guard;
  // Gives 0 when saved, 1 without a connection or tables, 2 when the transaction fails. Capturing
  // by reference works because this coroutine frame stays suspended while the lambda runs.
  const int outcome = co_await util::rt::run_blocking([&] {
    auto conn = pool.acquire();
    if (!conn || !ensure_energy_tables(conn->get())) return 1;
    auto& db = conn->get();
    // IMMEDIATE takes SQLite's write lock at the start, so a competing writer shows up here and
    // not halfway through the inserts.
    if (!db.exec("BEGIN IMMEDIATE")) return 2;
    for (const auto& e : entries) {
      // A known meter has its four fields replaced together, so an empty field in the request
      // clears the stored one.
      auto r = db.execute(
          "INSERT INTO energy_meter_meta (meter_key, equipment, system_name, zone, category) VALUES (?, ?, ?, ?, ?) "
          "ON CONFLICT(meter_key) DO UPDATE SET equipment = excluded.equipment, system_name = excluded.system_name, "
          "zone = excluded.zone, category = excluded.category",
          e.key, e.equipment, e.system, e.zone, e.category);
      if (!r) {
        (void)db.exec("ROLLBACK");
        return 2;
      }
    }
    // A failed COMMIT can leave the transaction open; the ROLLBACK ends it before the connection
    // is given up.
    if (!db.exec("COMMIT")) {
      (void)db.exec("ROLLBACK");
      return 2;
    }
    return 0;
  });
  if (outcome == 1) co_return error_reply("묶음 표를 만들지 못했습니다.");
  if (outcome == 2) co_return error_reply("묶음을 저장하지 못했습니다.");
  co_return Reply::json({{"status", "success"}, {"count", entries.size()}});
}

std::string cleaned_name(std::string name) {
  static const std::string suffix = "누적 유효전력량";
  while (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  return std::string(util::text::trim_unicode(name));
}

asio::awaitable<Reply> get_energy_summary(Request& req) {
  auto guard = co_await database::get_pool(*req.db_pool());
  const database::Pool& pool = *guard;
  json reply = co_await util::rt::run_blocking([&] {
    const std::uint64_t now = static_cast<std::uint64_t>(std::max<std::time_t>(std::time(nullptr), 0)) * 1000;
    // At 2000000 ms since the epoch w is 2, starting at 1800000 ms, and the previous window starts
    // at 900000 ms. In window 0 both texts are the same, since w - 1 would wrap around.
    const std::uint64_t w = now / kWindowMs;
    const std::string current = window_start_text(w), previous = window_start_text(w == 0 ? 0 : w - 1);
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char today[32];
    std::strftime(today, sizeof today, "%Y-%m-%d 00:00:00", &tm);

    (void)ensure_energy_tables(pool);
    const auto meta = load_meter_meta(pool);
    json meters = json::object();
    // LIKE is only a coarse filter and meter_key_of decides: SQLite's LIKE ignores ASCII case by
    // default, so PM_a_1_kwh can be read here but yields no key.
    if (auto rows = pool.query_all("SELECT id, name FROM tags WHERE id LIKE 'pm%'")) {
      for (const auto& row : *rows) {
        auto key = meter_key_of(row.empty() ? "" : database::value_text(row[0]).value_or(""), "_kwh");
        if (!key || meters.contains(*key)) continue;
        json m = {{"name", cleaned_name(row.size() > 1 ? database::value_text(row[1]).value_or("") : "")}};
        if (auto it = meta.find(*key); it != meta.end()) {
          if (!it->second.equipment.empty()) m["name"] = it->second.equipment;
          m["system"] = it->second.system_name;
          m["zone"] = it->second.zone;
          m["category"] = it->second.category;
        }
        meters[*key] = std::move(m);
      }
    }
    if (auto rows = pool.query_all("SELECT meter_key, window_start, kwh, kw_seconds, kw_max, covered_sec, flags FROM "
                                   "energy_15min WHERE window_start >= ?",
                                   previous)) {
      for (const auto& row : *rows) {
        const std::string key = database::value_text(row[0]).value_or("");
        const std::string start = database::value_text(row[1]).value_or("");
        const char* slot = start == current ? "current" : start == previous ? "previous" : nullptr;
        // Column 0 holds the meter key, so the window fields start at 1, selected in the order
        // window_row_json reads them.
        if (slot && meters.contains(key)) meters[key][slot] = window_row_json(row, 1);
      }
    }
    if (auto rows = pool.query_all("SELECT meter_key, SUM(kwh) FROM energy_15min WHERE window_start >= ? GROUP BY meter_key",
                                   std::string(today))) {
      for (const auto& row : *rows) {
        const std::string key = database::value_text(row[0]).value_or("");
        if (!meters.contains(key)) continue;
        const double sum = database::value_double(row[1]).value_or(0.0);
        meters[key]["today_kwh"] = std::isfinite(sum) ? json(sum) : json(nullptr);
      }
    }
    // Holds the kWh sum and meter count per system and zone. Two meters sharing both, with 1.5 and
    // 2.0 kWh, give todayKwh 3.5 and meters 2. A meter without a figure for today adds 0 but is
    // still counted.
    std::map<std::pair<std::string, std::string>, std::pair<double, int>> groups;
    for (const auto& [key, m] : meters.items()) {
      auto text_of = [&](const char* k) { return m.contains(k) && m[k].is_string() ? m[k].get<std::string>() : ""; };
      const double today_kwh = m.contains("today_kwh") && m["today_kwh"].is_number() ? m["today_kwh"].get<double>() : 0;
      auto& g = groups[{text_of("system"), text_of("zone")}];
      g.first += today_kwh;
      g.second += 1;
    }
    json list = json::array();
    for (const auto& [g, v] : groups)
      list.push_back({{"system", g.first},
                      {"zone", g.second},
                      {"todayKwh", std::isfinite(v.first) ? json(v.first) : json(nullptr)},
                      {"meters", v.second}});
    // meters is moved only here, because the groups above are read from it.
    return json{{"status", "success"},
                {"window_start", current},
                {"previous_start", previous},
                {"meters", std::move(meters)},
                {"groups", std::move(list)}};
  });
  co_return Reply::json(reply);
}

}  // namespace

void register_meter_routes(http::Router& router) {
  router.route("POST", "/api/energy/meters", save_energy_meters);
  router.route("GET", "/api/energy/summary", get_energy_summary);
}

}  // namespace ombrel::energy
