#pragma once
// HTTP routes of the BACnet client: Who-Is discovery (start, stop, status) and
// the communication statistics (read, reset).
namespace ombrel::http {
class Router;
}

namespace ombrel::bacnet {

void register_bacnet_routes(http::Router& router);

}  // namespace ombrel::bacnet
