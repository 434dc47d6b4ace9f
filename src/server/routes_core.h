#pragma once
// The server's own small routes: health, comm-status, tag count, the logged
// tag write and the quit route.
#include "server/http/router.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>

namespace ombrel::server {

// Registers GET /health, GET /api/health, GET /api/comm-status,
// GET /api/tags/count, POST /api/tags/write and POST /api/service/quit.
void register_core_routes(http::Router& router);

// What an accepted quit does before it answers: stop the native Modbus engine.
// The engine installs its stop routine here when it exists; until then the
// step does nothing. Failures of the routine never stop the quit.
using NativeEngineStopper = std::function<boost::asio::awaitable<void>()>;
void set_native_engine_stopper(NativeEngineStopper stopper);

// How the process ends after an accepted quit. Tests replace `end_process`
// (which otherwise flushes the logs and ends the process with code 0).
struct QuitExit {
  std::chrono::milliseconds delay{4500};
  std::function<void()> end_process;
};
void set_quit_exit(QuitExit exit);

// Constant-time equality of two texts (the time does not depend on where they
// differ; texts of different length are unequal).
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace ombrel::server
