#pragma once
// The API router with every route module that exists, and the core API
// server: loopback only, no authentication, records the runtime contract and
// the quit token once its port is bound.
#include "http/router.h"
#include "http/server.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ombrel::app {

// The routes of every module, then CORS, the TagCache and AlarmBroadcast
// extensions and the database pool as router state. Callers add ServerType
// (and, on the LAN servers, authentication) on top.
std::shared_ptr<http::Router> build_api_router(http::TagCacheHandle tag_cache, http::DbPoolHandle db_pool,
                                               http::AlarmBroadcastHandle alarm_broadcast);

// The core server's stack: build_api_router, ServerType core, and the
// loopback Host check outermost.
std::shared_ptr<http::Router> build_core_router(http::TagCacheHandle tag_cache, http::DbPoolHandle db_pool,
                                                http::AlarmBroadcastHandle alarm_broadcast);

struct CoreServerOptions {
  // None: the backend port (runtime contract, ports file, 5001).
  std::optional<std::uint16_t> port;
  int bind_attempts = 30;
  std::chrono::milliseconds retry_delay{500};
  // Called once the port is bound and the runtime contract and quit token are
  // written (tests learn the port and can stop the server here).
  std::function<void(http::HttpServer&)> on_listening;
};

// Runs the core API server until serving ends. Never throws.
boost::asio::awaitable<void> run_api_server(http::TagCacheHandle tag_cache, http::DbPoolHandle db_pool,
                                            http::AlarmBroadcastHandle alarm_broadcast,
                                            CoreServerOptions options = {});

// Starts the network servers as detached tasks on `executor` and returns.
void start_http_servers(boost::asio::any_io_executor executor, http::TagCacheHandle tag_cache,
                        http::DbPoolHandle db_pool, http::AlarmBroadcastHandle alarm_broadcast);

}  // namespace ombrel::app
