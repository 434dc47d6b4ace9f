/*
 * Answers the values route from the live table; its "enabled" tells whether a listener is open,
 * not what the settings say.
 */
#include "bridge/bridge_routes.h"

#include "bridge/bridge_live.h"
#include "bridge/bridge_server.h"
#include "http/router.h"

namespace ombrel::bridge {

namespace {

boost::asio::awaitable<http::Reply> values(http::Request&) {
  co_return http::Reply::json(bridge_values(bridge_running()));
}

}  // namespace

void register_bridge_routes(http::Router& router) {
  router.route("GET", "/api/bacnet-modbus-bridge/values", values);
}

}  // namespace ombrel::bridge
