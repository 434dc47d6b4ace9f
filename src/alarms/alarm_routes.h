#pragma once
// The alarm routes of the pages:
// - acknowledging active alarms on the server (POST /api/alarms/ack with
//   {"id"}, POST /api/alarms/ack-all): the mark travels on the alarm streams
//   to every client and is kept on the alarm's history rows;
// - the current project's rule file for clients without the desktop
//   program's file access (GET and PUT /api/alarm-rules): a rule set is
//   written only whole and well formed.
namespace ombrel::http {
class Router;
}

namespace ombrel::alarms {

void register_alarm_routes(http::Router& router);

}  // namespace ombrel::alarms
