/*
 * Serves the board's latest published snapshot, so a request reads finished results and runs no
 * sheet itself.
 */
#include "logic/logic_routes.h"

#include "logic/logic_engine.h"

#include <nlohmann/json.hpp>

namespace ombrel::logic {

namespace {

using nlohmann::json;

boost::asio::awaitable<http::Reply> get_logic_outputs(http::Request&) {
  auto latest = shared_logic_board()->latest();
  // Copied because the published object is shared and const, while status is added per reply.
  json reply = latest ? *latest : json{{"logic_outputs", json::object()}, {"virtual_memory", json::object()}};
  reply["status"] = "success";
  co_return http::Reply::json(reply);
}

}  // namespace

void register_logic_routes(http::Router& router) { router.route("GET", "/api/logic/outputs", get_logic_outputs); }

}  // namespace ombrel::logic
