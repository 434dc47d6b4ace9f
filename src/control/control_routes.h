#pragma once
// POST /api/control (the control write) and POST /api/control-feedback (a
// value already known to be in the field: stored and cached, no device write).
namespace ombrel::http {
class Router;
}

namespace ombrel::control {

void register_control_routes(http::Router& router);

}  // namespace ombrel::control
