#pragma once
// Device communication routes of the tag editor and the Modbus maintenance
// commands: discovery, one-shot reads, connection tests, a single write, and
// the fixed connect / disconnect / force-poll replies.
namespace ombrel::http {
class Router;
}

namespace ombrel::control {

void register_device_routes(http::Router& router);

}  // namespace ombrel::control
