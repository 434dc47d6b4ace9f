/*
 * Maps HTTP requests onto the BACnet discovery, device scan and statistics functions and wraps
 * what they return as JSON replies. The handlers hold no state of their own; the two discovery
 * commands and the device scan first parse an optional JSON body and answer with a rejection when
 * that fails, before any BACnet work begins. The remaining handlers do not look at the request.
 */
#include "bacnet/bacnet_routes.h"

#include "bacnet/comm_stats.h"
#include "bacnet/scan.h"
#include "bacnet/scan_progress.h"
#include "bacnet/whois.h"
#include "http/router.h"
#include "records/http_reader.h"

#include <boost/asio/this_coro.hpp>

namespace ombrel::bacnet {

namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

asio::awaitable<Reply> whois_start(Request& req) {
  auto body = records::read_optional_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  // Discovery is given the executor this handler runs on; a request without a body starts it with
  // an empty JSON object.
  auto ex = co_await asio::this_coro::executor;
  co_return Reply::json(bacnet_whois_start(ex, body->value_or(json::object())));
}

asio::awaitable<Reply> whois_stop(Request& req) {
  // The parsed content is not used, but a body that cannot be read still gets a rejection and
  // leaves discovery as it was.
  auto body = records::read_optional_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  co_return Reply::json(bacnet_whois_stop());
}

asio::awaitable<Reply> whois_status(Request&) { co_return Reply::json(bacnet_whois_status()); }
asio::awaitable<Reply> scan_device(Request& req) {
  auto body = records::read_optional_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  json request = body->value_or(json::object());
  // The HTTP reply is held back until the scan coroutine has finished.
  json reply = co_await scan_device_objects(std::move(request));
  co_return Reply::json(reply);
}

asio::awaitable<Reply> scan_status(Request&) { co_return Reply::json(bacnet_scan_status()); }
asio::awaitable<Reply> comm_stats(Request&) { co_return Reply::json(bacnet_comm_stats()); }
asio::awaitable<Reply> comm_stats_reset(Request&) { co_return Reply::json(bacnet_comm_stats_reset()); }

}  // namespace

void register_bacnet_routes(http::Router& router) {
  router.route("POST", "/api/bacnet/whois/start", whois_start);
  router.route("POST", "/api/bacnet/whois/stop", whois_stop);
  router.route("GET", "/api/bacnet/whois/status", whois_status);
  router.route("POST", "/api/bacnet/scan-device", scan_device);
  router.route("GET", "/api/bacnet/scan-status", scan_status);
  router.route("GET", "/api/bacnet/comm-stats", comm_stats);
  router.route("POST", "/api/bacnet/comm-stats/reset", comm_stats_reset);
}

}  // namespace ombrel::bacnet
