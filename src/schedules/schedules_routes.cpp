/*
 * Lists, saves, reads and deletes rows of the schedules table over HTTP. Each handler takes its
 * input from the request, runs a single SQL statement through accounts::run_on_pool and builds a
 * JSON reply whose status field tells the outcome. The two reading handlers share item_of for the
 * shape of a schedule. Nothing here starts a write to a tag: the schedule engine reads the same
 * table on its next pass and acts on what it finds.
 */
#include "schedules/schedules_routes.h"

#include "database/swappable_pool.h"
#include "util/log.h"
#include "records/http_bodies.h"
#include "records/http_reader.h"
#include "records/json_writer.h"
#include "records/record.h"
#include "util/runtime.h"
#include "accounts/auth_routes.h"
#include "accounts/web_control.h"

#include <nlohmann/json.hpp>

namespace ombrel::schedules {

namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::server::schedules";

// Reads columns by position, so a query that feeds it must select id, data, enabled in that order.
// Data that is NULL or does not parse is shown as an empty object, and a NULL enabled counts as
// off.
json item_of(const database::Row& row, bool with_name) {
  std::string id = database::value_text(row[0]).value_or("");
  json data = json::object();
  if (auto text = database::value_text(row[1]))
    if (auto parsed = records::parse_value(*text)) data = std::move(*parsed);
  bool enabled = database::value_int64(row[2]).value_or(0) != 0;
  json item{{"id", id}, {"data", std::move(data)}, {"enabled", enabled}};
  if (with_name) item["name"] = id;
  return item;
}

json not_found() { return {{"status", "not_found"}, {"message", "Schedule not found"}}; }

asio::awaitable<Reply> get_schedules(Request& req) {
  json list = co_await accounts::run_on_pool(req, [&](const database::Pool& pool) {
    json out = json::array();
    if (auto rows = pool.query_all("SELECT id, data, enabled FROM schedules"))
      for (const auto& row : *rows) out.push_back(item_of(row, true));
    return out;
  });
  co_return Reply::json({{"status", "success"}, {"schedules", std::move(list)}});
}

asio::awaitable<Reply> save_schedule(Request& req) {
  auto body = records::read_json_body<records::ScheduleSavePayload>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  // The id is dereferenced further down, so a missing one has to be turned away here, together
  // with an empty one.
  if (!body->id || body->id->empty())
    co_return Reply::json({{"status", "error"}, {"message", "Schedule id required"}});
  // The engine writes a saved schedule to the device on its own, long after
  // the request: a monitoring-only web server must not hand it that write.
  if (accounts::web_control_refused(req.server_type())) {
    util::log::warn(kLogTarget, "[Schedules] schedule {} not saved: web server write rejected (allow_control is false)",
              *body->id);
    co_return Reply::json({{"status", "error"}, {"message", accounts::kWebControlOffMessage}});
  }
  std::string id = *body->id;
  // Missing or null data is stored as an empty object, and a missing enabled means on: a body with
  // only the id "t1" stores an empty object and 1.
  std::string data = records::dump_value(body->data && !body->data->is_null() ? *body->data : json::object());
  std::int64_t enabled = body->enabled.value_or(true) ? 1 : 0;
  // Saving an existing id replaces both other columns. A field left out of the body therefore goes
  // back to its default instead of keeping the stored value, so callers must send the whole
  // schedule each time.
  auto r = co_await accounts::run_on_pool(req, [&](const database::Pool& pool) {
    return pool.execute(
        "INSERT INTO schedules (id, data, enabled) VALUES (?, ?, ?) "
        "ON CONFLICT(id) DO UPDATE SET data=excluded.data, enabled=excluded.enabled",
        id, data, enabled);
  });
  if (!r) {
    util::log::warn(kLogTarget, "[Schedules] saving {} failed: {}", id, r.error());
    co_return Reply::json({{"status", "error"}, {"message", r.error()}});
  }
  co_return Reply::json({{"status", "success"}});
}

asio::awaitable<Reply> get_schedule(Request& req) {
  std::string id(req.path_param("schedule_id").value_or(""));
  auto row = co_await accounts::run_on_pool(req, [&](const database::Pool& pool) { return pool.query_row("SELECT id, data, enabled FROM schedules WHERE id = ?", id); });
  // The outer check covers a query that gave no result, the inner one a query that matched no row;
  // both get the same answer.
  if (!row || !*row) co_return Reply::json(not_found());
  co_return Reply::json({{"status", "success"}, {"schedule", item_of(**row, false)}});
}

asio::awaitable<Reply> delete_schedule(Request& req) {
  std::string id(req.path_param("schedule_id").value_or(""));
  auto r = co_await accounts::run_on_pool(req, [&](const database::Pool& pool) { return pool.execute("DELETE FROM schedules WHERE id = ?", id); });
  if (!r) co_return Reply::json({{"status", "error"}, {"message", r.error()}});
  // The statement succeeds even when nothing matches, so the count of deleted rows decides:
  // deleting the same id twice answers success, then not_found.
  if (*r == 0) co_return Reply::json(not_found());
  co_return Reply::json({{"status", "success"}});
}

}  // namespace

void register_schedules_routes(http::Router& router) {
  router.route("GET", "/api/schedules", get_schedules);
  router.route("POST", "/api/schedule", save_schedule);
  // The name in braces must equal the one the handlers pass to path_param; otherwise they would
  // fall back to an empty id, which save_schedule never stores.
  router.route("/api/schedule/{schedule_id}", {{"GET", get_schedule}, {"DELETE", delete_schedule}});
}

}  // namespace ombrel::schedules
