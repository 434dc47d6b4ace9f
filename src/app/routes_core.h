#pragma once
// The server's own small routes: health, comm-status, tag count, the logged
// tag write and the quit route.
#include "http/router.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>

namespace ombrel::app {

// Registers GET /health, GET /api/health, GET /api/comm-status,
// GET /api/tags/count, POST /api/tags/write and POST /api/service/quit.
void register_core_routes(http::Router& router);

// How the process ends after an accepted quit. Tests replace `end_process`
// (which otherwise flushes the logs and ends the process with code 0).
struct QuitExit {
  std::chrono::milliseconds delay{4500};
  std::function<void()> end_process;
};
void set_quit_exit(QuitExit exit);

}  // namespace ombrel::app
