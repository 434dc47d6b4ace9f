#pragma once
// The audit trail of the project database in two views: log-in/log-out
// records (access log) and every other action (control log), newest first.
#include "database/pool.h"
#include "database/swappable_pool.h"
#include "http/router.h"

#include <chrono>
#include <string>
#include <string_view>

namespace ombrel::accounts {

void register_log_routes(http::Router& router);

// One control-log row for a write that changed (or tried to change) a value:
// who asked (the LAN account, or "local" for the PC's own callers), through
// which route, the target and the value, how it ended, and what caused it:
// "web" or "mobile" for the LAN servers, the engine ("schedule", "logic",
// "peak", "mqtt") for an engine's write, else "local". Blocking.
void record_control_audit(const database::Pool& pool, std::string_view account, std::string_view route,
                          std::string_view target, double value, bool success, std::string_view message,
                          std::string_view origin = "local", std::string_view action = "CONTROL");
// The same from a request, run off the I/O threads; the origin follows from
// the server that received it.
boost::asio::awaitable<void> record_control_audit(const http::Request& req, std::string target, double value,
                                                  bool success, std::string message);

// A control-log row written after its write has been answered: the row costs
// the answer nothing, yet the log never misses it. Rows are written in the
// order they were queued, a few milliseconds' worth in one transaction, each
// while the read guard it was queued with keeps its project's database in
// place (a project switch waits for them). Readers
// of the control log wait for the queue first, so a write that was answered
// is in every log read after the answer.
struct ControlAuditRow {
  std::string account;
  std::string route;
  std::string target;
  double value = 0;
  bool success = false;
  std::string message;
  std::string origin = "local";
  std::string action = "CONTROL";
};
void record_control_audit(const database::Pool& pool, const ControlAuditRow& row);
// The same on a connection the caller holds (inside its transaction).
void record_control_audit(database::Connection& conn, const ControlAuditRow& row);
void queue_control_audit(database::PoolReadGuard guard, ControlAuditRow row);
// Waits until the rows queued before the call are written.
boost::asio::awaitable<void> control_audit_settled();
// The same for plain threads (the end of the process, tests): false when rows
// still wait after `limit`.
bool settle_control_audit(std::chrono::milliseconds limit = std::chrono::seconds(10));

// The control log's origin of a request: "web" or "mobile" for the LAN
// servers, "local" for the core server's callers.
std::string_view request_origin(const http::Request& req);

// One access-log row: a sign-in ("LOGIN") or sign-out ("LOGOUT") of `user`
// with the window's mode, whether the desktop program signed in, and its
// client id. Blocking; a failure is only logged.
void record_sign_in(const database::Pool& pool, std::string_view user, std::string_view action, std::string_view mode,
                    bool is_desktop, std::string_view client_id);

}  // namespace ombrel::accounts
