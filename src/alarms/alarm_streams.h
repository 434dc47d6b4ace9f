#pragma once
// The active-alarm lists of the alarm broadcast, pushed to clients as
// server-sent events (GET /api/sse/alarms) and over WebSocket (GET /ws/alarms).
namespace ombrel::http {
class Router;
}

namespace ombrel::alarms {

void register_alarm_stream_routes(http::Router& router);

}  // namespace ombrel::alarms
