#pragma once
// HTTP routes of the tag data: tag definitions, the live cache, history, the
// Modbus read blocks, the value ingest and tag freshness.
namespace ombrel::http {
class Router;
}

namespace ombrel::tags {

void register_tag_routes(http::Router& router);

}  // namespace ombrel::tags
