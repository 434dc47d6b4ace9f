/*
 * Serves the peak screens over HTTP. Status comes from the monitor's in-memory slot, while events,
 * windows and settings are read from the project database on the blocking pool. Saving validates
 * the posted settings, stores them as JSON under one configs key and then raises the flag that
 * makes the monitor reload. The row converters read columns by position, so they depend on the
 * column order of the SELECT in their route.
 */
#include "peak/peak_routes.h"

#include "database/swappable_pool.h"
#include "peak/peak_config.h"
#include "peak/peak_monitor.h"
#include "records/http_queries.h"
#include "records/http_reader.h"
#include "records/record.h"
#include "util/runtime.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>

namespace ombrel::peak {
namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

// A short row, or a value without text, reads as an empty string.
std::string column_text(const database::Row& row, std::size_t i) {
  return i < row.size() ? database::value_text(row[i]).value_or("") : "";
}
// JSON has no NaN or infinity, so those get the fallback just as a missing value does.
json column_number(const database::Row& row, std::size_t i, json fallback) {
  auto v = i < row.size() ? database::value_double(row[i]) : std::nullopt;
  return v && std::isfinite(*v) ? json(*v) : fallback;
}

json peak_event_json(const database::Row& row) {
  return {{"time", column_text(row, 0)},
          {"kind", column_text(row, 1)},
          {"message", column_text(row, 2)},
          {"basisKw", column_number(row, 3, nullptr)},
          {"limitKw", column_number(row, 4, nullptr)}};
}

// Columns that may be NULL fall back to null, so "not measured" differs from 0; the NOT NULL ones
// fall back to 0.
json peak_block_json(const database::Row& row) {
  auto stage = row.size() > 6 ? database::value_int64(row[6]) : std::nullopt;
  return {{"windowStart", column_text(row, 0)},
          {"demandKw", column_number(row, 1, nullptr)},
          {"coveredSec", column_number(row, 2, 0)},
          {"maxPredictedKw", column_number(row, 3, nullptr)},
          {"targetKw", column_number(row, 4, 0)},
          {"limitKw", column_number(row, 5, 0)},
          {"stageMax", stage.value_or(0)}};
}

// Local midnight in the text form window_start is compared with, so the server's time zone decides
// where today begins.
std::string today_start() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d 00:00:00", &tm);
  return buf;
}

// Rows of a read-only query; a failed query reads as no rows.
template <class... A>
asio::awaitable<std::vector<database::Row>> read_rows(const Request& req, std::string_view sql, const A&... args) {
  // The guard is held until the rows are in, so the pool reference stays usable for the whole
  // query.
  auto guard = co_await database::get_pool(*req.db_pool());
  const database::Pool& pool = *guard;
  // The arguments are captured by reference, so callers must co_await read_rows directly, while
  // their values still live.
  co_return co_await util::rt::run_blocking([&] {
    auto rows = pool.query_all(sql, args...);
    return rows ? std::move(*rows) : std::vector<database::Row>{};
  });
}

asio::awaitable<Reply> get_peak_status(Request&) {
  // Touches no database, so it answers at once even when the database is busy.
  auto value = peak_status().load();
  if (!value) co_return Reply::json({{"status", "error"}, {"message", "상태를 읽지 못했습니다."}});
  co_return Reply::json(*value);
}

asio::awaitable<Reply> get_peak_events(Request& req) {
  auto query = records::read_query<records::PeakEventsQuery>(req.query());
  if (!query) co_return Reply::rejection(query.error());
  // A limit of 0 becomes 1, 5000 becomes 1000, and none means 100.
  const std::int64_t n = query->limit ? std::clamp<std::int64_t>(*query->limit, 1, 1000) : 100;
  auto rows = co_await read_rows(
      req, "SELECT event_time, kind, message, basis_kw, limit_kw FROM peak_events ORDER BY event_ms DESC LIMIT ?", n);
  json events = json::array();
  for (const auto& row : rows) events.push_back(peak_event_json(row));
  co_return Reply::json({{"status", "success"}, {"events", std::move(events)}});
}

asio::awaitable<Reply> get_peak_blocks(Request& req) {
  auto query = records::read_query<records::PeakBlocksQuery>(req.query());
  if (!query) co_return Reply::rejection(query.error());
  // The range is compared as text and leaves out its end: from 2024-05-01 to 2024-05-02 gives one
  // day. "9999" sorts after ordinary dates and so means no end. At 96 windows a day, the 5000-row
  // cap reaches about 52 days from the start.
  const std::string from = query->from.value_or(today_start());
  const std::string to = query->to.value_or("9999");
  auto rows = co_await read_rows(req,
                                 "SELECT window_start, demand_kw, covered_sec, max_predicted_kw, target_kw, limit_kw, "
                                 "stage_max FROM peak_blocks WHERE window_start >= ? AND window_start < ? ORDER BY "
                                 "window_start LIMIT 5000",
                                 from, to);
  json blocks = json::array();
  for (const auto& row : rows) blocks.push_back(peak_block_json(row));
  co_return Reply::json({{"status", "success"}, {"blocks", std::move(blocks)}});
}

asio::awaitable<Reply> get_peak_config(Request& req) {
  auto rows = co_await read_rows(req, "SELECT value FROM configs WHERE key = ?", "peakConfig");
  // The defaults stand when the row is missing or cannot be read, which matches what the monitor
  // then works with.
  records::PeakConfig cfg;
  if (!rows.empty() && !rows[0].empty())
    if (auto text = database::value_text(rows[0][0]))
      if (auto parsed = records::read_json<records::PeakConfig>(*text)) cfg = std::move(*parsed);
  co_return Reply::json({{"status", "success"}, {"config", records::to_value(cfg)}});
}

asio::awaitable<Reply> save_peak_config(Request& req) {
  auto error = [](std::string message) { return Reply::json({{"status", "error"}, {"message", std::move(message)}}); };
  // Settings can be changed only through the core server; requests to other server types are
  // turned away before the body is parsed.
  if (req.server_type() != http::ServerType::core)
    co_return error("피크 설정은 이 PC의 Ombrel 화면에서만 바꿀 수 있습니다.");
  auto body = records::read_json_body<records::PeakConfig>(req.content_type(), req.body());
  if (!body) {
    // A body of the wrong shape becomes a message the settings screen can show; other errors keep
    // their HTTP rejection.
    if (body.error().status == 422) co_return error("설정 형식이 올바르지 않습니다.");
    co_return Reply::rejection(body.error());
  }
  auto cfg = validate_peak_config(std::move(*body));
  if (!cfg) co_return error(cfg.error());
  // Written from the validated copy, so the stored text and the reply both hold the trimmed
  // values.
  const std::string text = records::write_json(*cfg);
  auto guard = co_await database::get_pool(*req.db_pool());
  const database::Pool& pool = *guard;
  auto stored = co_await util::rt::run_blocking([&] {
    return pool.execute("INSERT INTO configs (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                        "peakConfig", text);
  });
  if (!stored) co_return error(fmt::format("저장하지 못했습니다: {}", stored.error()));
  // Must follow the successful write: raised earlier, the monitor could take the flag, read the
  // old row and miss the new one until its ten-second refresh.
  peak_config_changed().exchange(true);
  co_return Reply::json({{"status", "success"}, {"config", records::to_value(*cfg)}});
}

}  // namespace

void register_peak_routes(http::Router& router) {
  router.route("GET", "/api/peak/status", get_peak_status);
  router.route("GET", "/api/peak/events", get_peak_events);
  router.route("GET", "/api/peak/blocks", get_peak_blocks);
  router.route("/api/peak/config", {{"GET", get_peak_config}, {"POST", save_peak_config}});
}

}  // namespace ombrel::peak
