/*
 * Binds the tag endpoints to the store, history, cache and ingest functions. A handler that takes
 * input parses the body or query first and answers with a rejection if that fails, then takes a
 * guard on the current project's pool and runs the database work on the blocking pool, so the
 * coroutine's own thread is not held up by SQLite. Handlers that edit tag definitions finish with
 * a shared follow-up step, but only when the store reports a change; value ingest and history
 * deletion skip it.
 */
#include "tags/tag_routes.h"

#include "tags/field_revision.h"
#include "tags/tag_freshness.h"
#include "database/swappable_pool.h"
#include "records/http_reader.h"
#include "records/read_blocks.h"
#include "util/runtime.h"
#include "http/router.h"
#include "tags/tag_history.h"
#include "tags/tag_ingest.h"
#include "tags/tag_store.h"
#include "tags/tags_csv.h"
#include "tags/tag_cache.h"

#include "records/http_queries.h"

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <cmath>

namespace ombrel::tags {

namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {



asio::awaitable<Reply> rtu_ingest(Request& req) {
  // Values enter only through the local API: the engines post on loopback,
  // and a LAN client must not be able to forge live values.
  if (req.server_type() != http::ServerType::core)
    co_return http::error_response(403, "Value ingest is accepted only on the local API server");
  auto body = records::read_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  auto cache = req.tag_cache_handle();
  auto guard = co_await database::get_pool(*req.db_pool());
  // The guard stays held while the batch waits for its turn, so the pool it will write to remains
  // the one chosen here. The body is passed by reference and lives in this coroutine's frame until
  // the await returns.
  auto result = co_await ingest_values_in_turn(guard.pool(), *cache, *body);
  if (!result) co_return Reply::json({{"status", "error"}, {"message", result.error()}});
  co_return Reply::json({{"status", "success"}});
}

asio::awaitable<Reply> get_tag_freshness(Request&) { co_return Reply::json(tags::tag_freshness_reply()); }

// ---------------------------------------------------------------- tag routes

std::string path_key(const Request& req) { return std::string(req.path_param("tag_key").value_or("")); }

// Follow-up of the handlers that create, edit or delete tag definitions. They await it after their
// own pool guard has gone out of scope and only when changed_tags is set, so a refused request or
// a delete that found nothing does not start a backup.
asio::awaitable<void> after_tags_changed(Request& req) {
  tags::note_field_change();
  auto executor = co_await asio::this_coro::executor;
  // The backup is handed the executor and the swappable pool rather than a guarded one, and it is
  // not awaited, so the reply does not depend on its outcome.
  trigger_tags_backup(executor, req.db_pool());
}

asio::awaitable<Reply> get_tags(Request& req) {
  auto query = records::read_query<records::TagListQuery>(req.query());
  if (!query) co_return Reply::rejection(query.error());
  auto guard = co_await database::get_pool(*req.db_pool());
  // Capturing by reference works because this coroutine stays suspended, with its locals alive,
  // until the blocking work is done. A missing "all" parameter counts as false.
  auto out = co_await util::rt::run_blocking([&] { return list_tags(guard.pool(), query->all.value_or(false), query->profile); });
  co_return Reply::json(out);
}

asio::awaitable<Reply> get_tags_by_type(Request& req) {
  auto query = records::read_query<records::TagListQuery>(req.query());
  if (!query) co_return Reply::rejection(query.error());
  std::string type(req.path_param("tag_type").value_or(""));
  auto guard = co_await database::get_pool(*req.db_pool());
  auto out = co_await util::rt::run_blocking(
      [&] { return list_tags_by_type(guard.pool(), type, query->all.value_or(false), query->profile); });
  co_return Reply::json(out);
}

asio::awaitable<Reply> get_tag_cache(Request& req) {
  auto copy = req.tag_cache().snapshot();  // the lock is not held while the reply is built
  json values = json::object();
  // JSON has no infinity or NaN, yet the cache can hold them, since a stored text such as "inf"
  // parses as a number. They go out as null, so the id still appears and the count still matches.
  for (const auto& [id, v] : copy) values[id] = std::isfinite(v) ? json(v) : json(nullptr);
  co_return Reply::json({{"status", "success"}, {"count", copy.size()}, {"values", std::move(values)}});
}

asio::awaitable<Reply> create_tags(Request& req) {
  auto body = records::read_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  auto cache = req.tag_cache_handle();
  ImportResult result;
  {
    // The guard lives only in this block. It is released before the follow-up runs, so a project
    // switch has to wait for the import alone.
    auto guard = co_await database::get_pool(*req.db_pool());
    result = co_await util::rt::run_blocking([&] { return import_tags(guard.pool(), *cache, *body); });
  }
  if (result.changed_tags) co_await after_tags_changed(req);
  co_return Reply::json(result.reply);
}

asio::awaitable<Reply> put_tag(Request& req) {
  auto body = records::read_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  // For an update the key is taken from the path only; an id inside the body is not read.
  auto key = path_key(req);
  auto cache = req.tag_cache_handle();
  ImportResult result;
  {
    auto guard = co_await database::get_pool(*req.db_pool());
    result = co_await util::rt::run_blocking([&] { return update_tag(guard.pool(), *cache, key, *body); });
  }
  if (result.changed_tags) co_await after_tags_changed(req);
  co_return Reply::json(result.reply);
}

asio::awaitable<Reply> delete_one_tag(Request& req) {
  auto query = records::read_query<records::TagListQuery>(req.query());
  if (!query) co_return Reply::rejection(query.error());
  auto key = path_key(req);
  auto cache = req.tag_cache_handle();
  DeleteResult result;
  {
    auto guard = co_await database::get_pool(*req.db_pool());
    // An id in the query takes the place of the path key when it is not blank, which helps with
    // ids that are awkward to carry in a path segment.
    result = co_await util::rt::run_blocking([&] { return delete_tag(guard.pool(), *cache, key, query->id, query->profile); });
  }
  if (result.changed_tags) co_await after_tags_changed(req);
  co_return Reply::json(result.reply);
}

asio::awaitable<Reply> delete_every_tag(Request& req) {
  auto query = records::read_query<records::ProfileQuery>(req.query());
  if (!query) co_return Reply::rejection(query.error());
  auto cache = req.tag_cache_handle();
  DeleteResult result;
  {
    auto guard = co_await database::get_pool(*req.db_pool());
    // Covers one profile: the one in the query, or else the project's active communication type.
    result = co_await util::rt::run_blocking([&] { return delete_all_tags(guard.pool(), *cache, query->profile); });
  }
  if (result.changed_tags) co_await after_tags_changed(req);
  co_return Reply::json(result.reply);
}

asio::awaitable<Reply> get_tag_history(Request& req) {
  auto query = records::read_query<records::TagHistoryQuery>(req.query());
  if (!query) co_return Reply::rejection(query.error());
  HistoryRequest hr{query->tag_ids, query->start, query->end, query->limit};
  auto guard = co_await database::get_pool(*req.db_pool());
  auto out = co_await util::rt::run_blocking([&] { return read_tag_history(guard.pool(), hr); });
  co_return Reply::json(out);
}

asio::awaitable<Reply> delete_history(Request& req) {
  auto query = records::read_query<records::TagHistoryDeleteQuery>(req.query());
  if (!query) co_return Reply::rejection(query.error());
  auto guard = co_await database::get_pool(*req.db_pool());
  co_await util::rt::run_blocking([&] { delete_tag_history(guard.pool(), query->tag_ids); });
  co_return Reply::json({{"status", "success"}});
}

}  // namespace

void register_tag_routes(http::Router& router) {
  router.route("/api/tags", {{"GET", get_tags}, {"POST", create_tags}});
  router.route("GET", "/api/tags/cache", get_tag_cache);
  router.route("DELETE", "/api/tags/all", delete_every_tag);
  router.route("GET", "/api/tags/by-type/{tag_type}", get_tags_by_type);
  router.route("/api/tags/{tag_key}", {{"PUT", put_tag}, {"DELETE", delete_one_tag}});
  // Same handlers as the route above, which works because both patterns call their parameter
  // tag_key. With the fixed "item" segment in front, a tag whose id is "cache" or "all" can still
  // be addressed.
  router.route("/api/tags/item/{tag_key}", {{"PUT", put_tag}, {"DELETE", delete_one_tag}});
  router.route("/api/tag-history", {{"GET", get_tag_history}, {"DELETE", delete_history}});
  router.route("POST", "/api/rtu-ingest", rtu_ingest);
  router.route("GET", "/api/modbus/tag-freshness", get_tag_freshness);
}

}  // namespace ombrel::tags
