/*
 * Assembles the API router from the modules' routes and runs the loopback server on top of it.
 * build_api_router is the common base; build_core_router adds the core server's type and checks.
 * run_api_server builds that stack, starts the protocol servers, binds with retries, publishes the
 * runtime contract and quit token, and then serves until the server ends. start_http_servers is
 * the entry point and returns without waiting for any of this: LAN servers that were left running
 * come first, then the core server as a detached task.
 */
#include "app/api_server.h"
#include "bacnet/bacnet_routes.h"
#include "bacnet/cov_manager.h"
#include "bacnet/server.h"
#include "bridge/bridge_routes.h"
#include "bridge/bridge_server.h"
#include "bridge/tag_port.h"
#include "process/panic_hook.h"
#include "accounts/web_control.h"

#include "util/log.h"
#include "process/runtime_contract.h"
#include "http/cors.h"
#include "accounts/access_logs.h"
#include "accounts/auth_routes.h"
#include "accounts/session_handover.h"
#include "projects/configs_routes.h"
#include "control/control_routes.h"
#include "control/device_routes.h"
#include "schedules/schedules_routes.h"
#include "app/lan_servers.h"
#include "accounts/mobile_token.h"
#include "modbus/modbus_engine_routes.h"
#include "redundancy/redundancy.h"
#include "projects/project_switch.h"
#include "app/routes_core.h"
#include "accounts/users_routes.h"
#include "tags/live_streams.h"
#include "alarms/alarm_streams.h"
#include "alarms/alarm_routes.h"
#include "tags/tag_routes.h"
#include "telemetry/telemetry.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <cstdio>

namespace ombrel::app {

namespace asio = boost::asio;

namespace {
constexpr std::string_view kLogTarget = "ombrel_lib::server::api";

void print_error_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  util::log::write(util::log::Level::error, kLogTarget, line);
}
}  // namespace

// The handles are taken by value and moved into the layers, so each router holds its own and a
// caller that needs them later passes copies.
std::shared_ptr<http::Router> build_api_router(http::TagCacheHandle tag_cache, http::DbPoolHandle db_pool,
                                               http::AlarmBroadcastHandle alarm_broadcast) {
  auto router = std::make_shared<http::Router>();
  // Each module registers its own routes; a module that is not built yet has
  // no routes here (its paths answer 404).
  register_core_routes(*router);
  accounts::register_auth_routes(*router);
  accounts::register_session_handover_routes(*router);
  register_lan_server_routes(*router);
  accounts::register_mobile_token_routes(*router);
  accounts::register_users_routes(*router);
  schedules::register_schedules_routes(*router);
  accounts::register_log_routes(*router);
  projects::register_configs_routes(*router);
  tags::register_tag_routes(*router);
  projects::register_project_routes(*router);
  redundancy::register_redundancy_routes(*router);
  tags::register_stream_routes(*router);
  alarms::register_alarm_stream_routes(*router);
  alarms::register_alarm_routes(*router);
  modbus::register_modbus_engine_routes(*router);
  control::register_control_routes(*router);
  control::register_device_routes(*router);
  telemetry::register_telemetry_routes(*router);
  bacnet::register_bacnet_routes(*router);
  bridge::register_bridge_routes(*router);

  router->layer(http::cors_layer())
      .layer(http::tag_cache_layer(std::move(tag_cache)))
      .layer(http::alarm_broadcast_layer(std::move(alarm_broadcast)))
      .with_state(std::move(db_pool));
  return router;
}

std::shared_ptr<http::Router> build_core_router(http::TagCacheHandle tag_cache, http::DbPoolHandle db_pool,
                                                http::AlarmBroadcastHandle alarm_broadcast) {
  auto router = build_api_router(std::move(tag_cache), std::move(db_pool), std::move(alarm_broadcast));
  // Layers added later wrap the earlier ones, so the Host and origin checks run before the server
  // type is set and before any route.
  router->layer(http::server_type_layer(http::ServerType::core))
      .layer(http::loopback_host_layer())
      .layer(http::core_origin_layer());
  return router;
}

asio::awaitable<void> run_api_server(http::TagCacheHandle tag_cache, http::DbPoolHandle db_pool,
                                     http::AlarmBroadcastHandle alarm_broadcast, CoreServerOptions options) {
  try {
    // Copies, because the protocol servers below still need the same handles.
    auto router = build_core_router(tag_cache, db_pool, alarm_broadcast);
    // The protocol servers (BACnet/IP, the Modbus TCP port for tags and the
    // BACnet-to-Modbus bridge) start here, before the bind.
    auto executor = co_await asio::this_coro::executor;
    process::spawn_guarded(executor, "bacnet_server_start", bacnet::start_bacnet_server(tag_cache, db_pool));
    bacnet::start_cov_manager(executor, db_pool);
    asio::co_spawn(executor, bridge::start_modbus_gateway_from_settings(db_pool, tag_cache), asio::detached);
    // Awaited, unlike the tasks spawned above, so the bind waits for it to finish.
    co_await bridge::start_bridge(db_pool);
    const std::uint16_t port = options.port ? *options.port : process::backend_port();
    http::HttpServer server(executor, router);
    bool bound = false;
    // With the defaults a port that stays taken is tried 30 times with 500 ms after each failure,
    // so about 15 s pass before giving up.
    for (int attempt = 1; attempt <= options.bind_attempts; ++attempt) {
      auto result = server.bind("127.0.0.1", port);
      if (result) {
        util::log::println(fmt::format("[Core] API server listening on http://127.0.0.1:{}", *result));
        bound = true;
        break;
      }
      print_error_line(fmt::format("[Core] bind to 127.0.0.1:{} failed (attempt {}/{}): {}", port, attempt,
                                   options.bind_attempts, result.error()));
      asio::steady_timer timer(executor, options.retry_delay);
      co_await timer.async_wait(asio::use_awaitable);
    }
    if (!bound) {
      print_error_line(fmt::format("[Core] all bind attempts for port {} failed; the core API server is not running",
                                   port));
      co_return;
    }
    // Written only after the bind, with the port the server really has, so a failed bind publishes
    // nothing.
    process::write_runtime_contract(server.port());
    process::write_quit_token();
    // The reference is to a local of this coroutine and must not be used after serving ends.
    if (options.on_listening) options.on_listening(server);

    auto served = co_await server.serve();
    if (!served) print_error_line(fmt::format("[Core] API server error: {}", served.error()));
  } catch (const std::exception& e) {
    // The task is spawned detached, which ignores an escaping exception; caught here, it at least
    // leaves a log line.
    print_error_line(fmt::format("[Core] API server error: {}", e.what()));
  }
}

void start_http_servers(asio::any_io_executor executor, http::TagCacheHandle tag_cache, http::DbPoolHandle db_pool,
                        http::AlarmBroadcastHandle alarm_broadcast) {
  // The LAN servers switched on when the process last ran start first.
  start_lan_servers_at_process_start(executor, {tag_cache, db_pool, alarm_broadcast});
  // The LAN start above takes this same mutex itself, so it has to return before the lock here. It
  // also got copies of the handles, which are moved away below; the reverse order would pass on
  // empty ones.
  auto& web = accounts::web_server_settings();
  std::lock_guard lock(web.mutex);
  asio::co_spawn(executor, run_api_server(std::move(tag_cache), std::move(db_pool), std::move(alarm_broadcast)),
                 asio::detached);
}

}  // namespace ombrel::app
