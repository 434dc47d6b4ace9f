#pragma once
// HTTP route of the bridge: GET /api/bacnet-modbus-bridge/values, the live
// values of the bridged objects and whether the bridge listens.
namespace ombrel::http {
class Router;
}

namespace ombrel::bridge {

void register_bridge_routes(http::Router& router);

}  // namespace ombrel::bridge
