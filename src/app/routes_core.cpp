/*
 * Answers the core HTTP routes and carries out the quit request that ends the process. The tag
 * count runs its query as blocking work while its coroutine waits. Quitting has two stages:
 * quit_service checks the caller and stops the native engine, then hands a copy of the
 * mutex-guarded exit settings to delayed_exit, which runs on after the reply and does the last
 * clean-up. Registering these routes also adds the peak, energy and logic ones.
 */
#include "app/routes_core.h"
#include "logic/logic_routes.h"
#include "energy/energy_engine.h"
#include "energy/energy_routes.h"
#include "peak/peak_routes.h"
#include "process/quit_hooks.h"
#include "util/password.h"

#include "process/app_identity.h"
#include "util/log.h"
#include "platform/process.h"
#include "database/swappable_pool.h"
#include "records/http_bodies.h"
#include "records/http_reader.h"
#include "util/runtime.h"
#include "process/runtime_contract.h"
#include "tags/tag_store.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include <cstdlib>
#include <mutex>

namespace ombrel::app {

namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::server::core";
constexpr int kApiSchema = 2;

std::mutex g_hooks_mutex;
QuitExit g_quit_exit;

// Returns a copy, so end_process later runs without the mutex held, and a set_quit_exit call made
// meanwhile does not change a quit already under way.
QuitExit quit_exit() {
  std::lock_guard lock(g_hooks_mutex);
  return g_quit_exit;
}

// Passes 0x20 to 0x7e and tab; other control bytes, 0x7f and anything from 0x80 up fail. An empty
// string passes, so quit_service tests for that itself.
bool is_visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (!((c >= 0x20 && c < 0x7f) || c == '\t')) return false;
  return true;
}

// The health reply never changes during a run: built once.
const std::string& health_body() {
  static const std::string body = json{{"status", "success"},
                                       {"message", "Ombrel communication server is running; native engine OK"},
                                       {"version", process::kBuildVersion},
                                       {"pid", platform::current_pid()},
                                       {"api_schema", kApiSchema}}
                                      .dump();
  return body;
}

asio::awaitable<Reply> get_health(Request&) {
  Reply r;
  r.content_type = "application/json";
  r.body = health_body();
  co_return r;
}

asio::awaitable<Reply> get_comm_status(Request&) { co_return Reply::json(json::object()); }

// Tags of the active profile; a failed count reads as 0.
asio::awaitable<Reply> get_tag_count(Request& req) {
  auto pool = co_await database::get_pool(*req.db_pool());
  // Capturing by reference works because pool lives in the coroutine frame, which stays suspended
  // until the blocking work has returned.
  std::int64_t count = co_await util::rt::run_blocking([&]() -> std::int64_t {
    auto profile = tags::active_comm_type(*pool, std::nullopt);
    auto v = pool->query_value("SELECT COUNT(*) FROM tags WHERE profile = ?", profile);
    if (!v || !*v) return 0;
    return database::value_int64(**v).value_or(0);
  });
  co_return Reply::json({{"status", "success"}, {"count", count}});
}

// Logs the request only; control writes go through /api/control.
asio::awaitable<Reply> write_tag(Request& req) {
  auto payload = records::read_json_body<records::TagWritePayload>(req.content_type(), req.body());
  if (!payload) co_return Reply::rejection(payload.error());
  util::log::println(fmt::format("[Core] Tag write requested: {} = {}", payload->tag_name, payload->value));
  co_return Reply::json({{"status", "success"}});
}

// Ends the process a little after the quit reply, long enough for the reply
// to reach the desktop program.
asio::awaitable<void> delayed_exit(QuitExit exit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, exit.delay);
  co_await timer.async_wait(asio::use_awaitable);
  // The process ends without running its exit handlers: write the energy
  // windows counted since the last flush first.
  co_await util::rt::run_blocking([] { energy::flush_energy_now(); });
  // Done before the branch, so both ways of ending the process have removed the contract.
  process::remove_runtime_contract();
  if (exit.end_process) {
    exit.end_process();
    co_return;
  }
  // std::_Exit runs no destructors either, so log lines still buffered have to be written here.
  util::log::flush();
  std::_Exit(0);
}

asio::awaitable<Reply> quit_service(Request& req) {
  const auto forbidden = [] { return http::error_response(403, "forbidden"); };
  // Each refusal gives the same 403, so a caller cannot tell a wrong server type from a missing or
  // wrong token.
  if (req.server_type() != http::ServerType::core) co_return forbidden();
  auto header = req.header("x-ombrel-quit-token");
  if (!header || header->empty() || !is_visible_ascii(*header)) co_return forbidden();
  auto token = process::current_quit_token();
  // With no current token nothing can match, and the quit is refused.
  if (!token || !util::constant_time_equal(*header, *token)) co_return forbidden();

  util::log::println("[Core] Quit requested from tray — stopping Modbus engine and exiting");
  if (auto stop = process::native_engine_stopper()) {
    // A failed stop must not block the quit: both handlers fall through to the scheduled exit.
    try {
      co_await stop();
    } catch (const std::exception& e) {
      util::log::warn(kLogTarget, "stopping the native engine failed: {}", e.what());
    } catch (...) {
    }
  }
  auto executor = co_await asio::this_coro::executor;
  QuitExit exit = quit_exit();
  // Detached, so the reply can go out while the timer runs. The settings move into the new
  // coroutine's frame because this one ends first; the delay, 4500 ms by default, counts from
  // after the engine stop.
  asio::co_spawn(executor, delayed_exit(std::move(exit)), asio::detached);
  co_return Reply::json({{"status", "success"}, {"pid", platform::current_pid()}});
}

}  // namespace


void set_quit_exit(QuitExit exit) {
  std::lock_guard lock(g_hooks_mutex);
  g_quit_exit = std::move(exit);
}

void register_core_routes(http::Router& router) {
  router.route("GET", "/health", get_health);
  router.route("GET", "/api/health", get_health);
  router.route("GET", "/api/comm-status", get_comm_status);
  router.route("GET", "/api/tags/count", get_tag_count);
  router.route("POST", "/api/tags/write", write_tag);
  router.route("POST", "/api/service/quit", quit_service);
  peak::register_peak_routes(router);
  energy::register_energy_routes(router);
  logic::register_logic_routes(router);
}

}  // namespace ombrel::app
