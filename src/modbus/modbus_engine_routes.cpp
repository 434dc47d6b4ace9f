/*
 * HTTP handlers that switch the native Modbus engine and report on it. Start, stop and restart
 * work on the service handle bound to this process and answer with an error body when none is
 * bound. The handle is a copy, but its engine state is shared, so a change made through it reaches
 * the running loops. Stop and restart ask the web control check first, before anything is touched.
 */
#include "modbus/modbus_engine_routes.h"
#include "accounts/web_control.h"

#include "modbus/modbus_native.h"
#include "modbus/rtu_blocks.h"
#include "database/swappable_pool.h"
#include "records/json_writer.h"
#include "util/runtime.h"
#include "modbus/modbus_stats.h"
#include "tags/comm_events.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

namespace ombrel::modbus {

namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

Reply failure(const std::string& message) {
  return Reply::json({{"message", message}, {"status", "error"}, {"success", false}});
}

Reply started_reply(const std::expected<bool, std::string>& r) {
  if (!r) return failure(r.error());
  // The flag is read afresh, so the reply shows the state at this moment; another request may have
  // stopped the engine since the start.
  return Reply::json({{"running", modbus::engine_is_running()}, {"status", "success"}, {"success", true}});
}

asio::awaitable<Reply> engine_start(Request&) {
  auto handle = modbus::modbus_service_handle();
  if (!handle) co_return failure(std::string(modbus::kNotBound));
  co_return started_reply(modbus::start_bound_engine(*handle));
}

asio::awaitable<Reply> engine_stop(Request& req) {
  // Stopping the engine halts every device write: a monitoring-only web
  // server must not be able to do it.
  if (accounts::web_control_refused(req.server_type())) co_return failure(std::string(accounts::kWebControlOffMessage));
  auto r = modbus::stop_native_engine();
  if (!r) co_return failure(r.error());
  co_return Reply::json({{"running", false}, {"status", "success"}, {"success", true}});
}

asio::awaitable<Reply> engine_restart(Request& req) {
  if (accounts::web_control_refused(req.server_type())) co_return failure(std::string(accounts::kWebControlOffMessage));
  auto handle = modbus::modbus_service_handle();
  if (!handle) co_return failure(std::string(modbus::kNotBound));
  // Raises the generation and clears the run flag, which ends the old loops. From generation 4 the
  // stop makes 5 and the start below 6, so a loop still finishing a slow call cannot take itself
  // for current once the flag is set again.
  modbus::native_engine_stop_steps(*handle->engine);
  // Gives the old port loops time to leave their devices. The timer suspends this coroutine
  // without holding a thread; if another request starts the engine meanwhile, the start below
  // finds it running and launches no second one.
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(3));
  co_await timer.async_wait(asio::use_awaitable);
  co_return started_reply(modbus::start_bound_engine(*handle));
}

asio::awaitable<Reply> engine_status(Request&) {
  // Tells an unbound process from a stopped engine, since running is false in both cases.
  const bool bound = modbus::modbus_service_handle().has_value();
  co_return Reply::json(
      {{"bound", bound}, {"running", modbus::engine_is_running()}, {"status", "success"}, {"success", true}});
}

// The events keep their own member order, so the text is written as is.
asio::awaitable<Reply> get_comm_events(Request&) {
  Reply r;
  r.content_type = "application/json";
  r.body = tags::comm_events_reply().dump();
  co_return r;
}

asio::awaitable<Reply> get_comm_stats(Request&) { co_return Reply::json(modbus::modbus_comm_stats_reply()); }

asio::awaitable<Reply> reset_comm_stats(Request&) {
  co_return Reply::json(modbus::modbus_comm_stats_reset(modbus::modbus_stats()));
}

asio::awaitable<Reply> get_rtu_blocks(Request& req) {
  auto guard = co_await database::get_pool(*req.db_pool());
  // The build queries the database, so it is handed to run_blocking instead of running inside the
  // coroutine. Capturing guard by reference works because the coroutine's frame keeps it until the
  // awaited call is done.
  auto blocks = co_await util::rt::run_blocking([&] { return build_rtu_blocks(guard.pool()); });
  Reply r;
  r.content_type = "application/json";
  r.body = records::write_json(blocks);
  co_return r;
}

}  // namespace

void register_modbus_engine_routes(http::Router& router) {
  router.route("GET", "/api/rtu-blocks", get_rtu_blocks);
  router.route("POST", "/api/modbus/engine/start", engine_start);
  router.route("POST", "/api/modbus/engine/stop", engine_stop);
  router.route("POST", "/api/modbus/engine/restart", engine_restart);
  router.route("GET", "/api/modbus/engine/status", engine_status);
  router.route("GET", "/api/comm-events", get_comm_events);
  router.route("GET", "/api/modbus/comm-stats", get_comm_stats);
  router.route("POST", "/api/modbus/comm-stats/reset", reset_comm_stats);
}

}  // namespace ombrel::modbus
