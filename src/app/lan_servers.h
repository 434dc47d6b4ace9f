#pragma once
// The LAN web server (the built UI from a dist_ui folder plus the whole API)
// and the mobile server (the API alone), both on all interfaces behind LAN
// authentication; their settings, auto-start files, start and stop, and the
// status/start/stop routes.
#include "http/router.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::app {

struct SharedHandles {
  http::TagCacheHandle tag_cache;
  http::DbPoolHandle db_pool;
  http::AlarmBroadcastHandle alarm_broadcast;
};

// The UI folder: dist_ui beside the executable, ../dist_ui, ./dist_ui, else
// the first candidate.
std::filesystem::path find_ui_dir();

// Stop any previous server of the kind and start a new one as a task. The new
// one binds once the previous listener has closed. `ui_dir` none: find_ui_dir.
void start_web_server(boost::asio::any_io_executor executor, std::uint16_t port, SharedHandles handles,
                      std::optional<std::filesystem::path> ui_dir = std::nullopt);
void start_mobile_server(boost::asio::any_io_executor executor, SharedHandles handles);
void stop_web_server();
void stop_mobile_server();
// Stops both and lets go of them, for the process's shutdown: nothing of a
// server may outlive the I/O context its sockets and timers belong to.
void shutdown_lan_servers();

// The answer of the web server's static file service for a request path that
// no API route matches (GET/HEAD; others 405).
http::Reply serve_static_file(const std::filesystem::path& root, std::string_view method, std::string_view raw_path);

// Starts the LAN servers whose stored flags are set (mobile, then web); the
// caller starts the core server afterwards.
void start_lan_servers_at_process_start(boost::asio::any_io_executor executor, SharedHandles handles);

// The six status/start/stop routes.
void register_lan_server_routes(http::Router& router);

}  // namespace ombrel::app
