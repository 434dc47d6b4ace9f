/*
 * Answers the HTTP requests for the RTU read blocks, the ingest of live values and the tag
 * freshness report. The two handlers that use the database first take a guard on the current pool,
 * then run the database work through run_blocking and await it. The lambdas capture by reference,
 * which holds because the awaiting coroutine frame owns the guard, the cache handle and the body
 * until the work is done.
 */
#include "server/tag_routes.h"

#include "commands/tag_freshness.h"
#include "database/swappable_pool.h"
#include "records/http_reader.h"
#include "records/read_blocks.h"
#include "runtime.h"
#include "server/http/router.h"
#include "server/rtu_blocks.h"
#include "server/tag_ingest.h"
#include "tag_cache.h"

#include <nlohmann/json.hpp>

namespace ombrel::server {

namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

Reply json_text_reply(std::string body) {
  Reply r;
  r.content_type = "application/json";
  r.body = std::move(body);
  return r;
}

asio::awaitable<Reply> get_rtu_blocks(Request& req) {
  // The pool reference comes out of the guard, so the guard must stay in this frame until the
  // blocks are built.
  auto guard = co_await database::get_pool(*req.db_pool());
  const database::Pool& pool = guard.pool();
  auto reply = co_await rt::run_blocking([&] { return build_rtu_blocks(pool); });
  co_return json_text_reply(records::write_json(reply));
}

asio::awaitable<Reply> rtu_ingest(Request& req) {
  // Values enter only through the local API: the engines post on loopback,
  // and a LAN client must not be able to forge live values.
  if (req.server_type() != http::ServerType::core)
    co_return http::error_response(403, "Value ingest is accepted only on the local API server");
  // An unreadable body ends the request here with the reader's own rejection, before the pool or
  // the cache is touched.
  auto body = records::read_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  auto cache = req.tag_cache_handle();
  auto guard = co_await database::get_pool(*req.db_pool());
  const database::Pool& pool = guard.pool();
  auto result = co_await rt::run_blocking([&] { return ingest_values(pool, *cache, *body); });
  // A failed ingest is reported inside the JSON body, so a caller has to look at "status" to tell
  // it from success.
  if (!result) co_return Reply::json({{"status", "error"}, {"message", result.error()}});
  co_return Reply::json({{"status", "success"}});
}

asio::awaitable<Reply> get_tag_freshness(Request&) { co_return Reply::json(commands::tag_freshness_reply()); }

}  // namespace

void register_tag_routes(http::Router& router) {
  router.route("GET", "/api/rtu-blocks", get_rtu_blocks);
  router.route("POST", "/api/rtu-ingest", rtu_ingest);
  router.route("GET", "/api/modbus/tag-freshness", get_tag_freshness);
}

}  // namespace ombrel::server
