#include "modbus/modbus_service.h"

#include "modbus/modbus_native.h"
#include "process/local_api.h"
#include "util/log.h"
#include "process/panic_hook.h"
#include "util/runtime.h"
#include "process/runtime_contract.h"
#include "process/quit_hooks.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

namespace ombrel::modbus {

namespace asio = boost::asio;

namespace {

std::uint16_t api_port_of(const ModbusAppHandle& app) {
  return app.api_port ? app.api_port() : process::backend_port();
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

bool fetch_rtu_blocks(std::uint16_t port, std::chrono::milliseconds timeout) {
  auto reply = process::local_api_get(port, "/api/rtu-blocks", timeout);
  if (!reply) return false;
  auto body = nlohmann::json::parse(reply->body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return false;
  auto it = body.find("blocks");
  return it != body.end() && it->is_array() && !it->empty();
}

asio::awaitable<void> modbus_service_loop(ModbusAppHandle app) {
  util::log::println("[Modbus Service] Waiting for Core API before starting native engine...");
  // The port is looked up on every request: the core server binds after
  // this task has started, and may not bind the default port.
  for (int attempt = 0; attempt < 30; ++attempt) {
    const std::uint16_t port = api_port_of(app);
    auto reply = co_await util::rt::run_blocking(
        [port] { return process::local_api_get(port, "/api/rtu-blocks", std::chrono::seconds(2)); });
    if (reply && reply->status >= 200 && reply->status <= 299) break;
    co_await sleep_for(std::chrono::seconds(1));
  }

  bool service_started = false;
  for (int check = 0; check < 45; ++check) {
    const std::uint16_t port = api_port_of(app);
    const bool present = co_await util::rt::run_blocking([port] { return fetch_rtu_blocks(port); });
    if (present) {
      auto started = modbus::start_native_engine(app);
      if (started) {
        service_started = true;
        util::log::println("[Modbus Service] Native engine started");
      } else {
        util::log::println("[Modbus Service] Start failed");
      }
      break;
    }
    co_await sleep_for(std::chrono::seconds(2));
  }
  if (!service_started) util::log::println("[Modbus Service] No Modbus blocks yet — waiting for tag registration");

  while (true) {
    co_await sleep_for(std::chrono::seconds(10));
    if (service_started) continue;
    const std::uint16_t port = api_port_of(app);
    const bool present = co_await util::rt::run_blocking([port] { return fetch_rtu_blocks(port); });
    if (!present) continue;
    auto r = co_await modbus::restart_native_engine();
    if (r) {
      service_started = true;
      util::log::println("[Modbus Service] Native engine started after blocks appeared");
    } else {
      util::log::println("[Modbus Service] Delayed start failed: " + r.error());
    }
  }
}

void start_modbus_service(ModbusAppHandle app) {
  modbus::bind_modbus_service_handle(app);
  process::set_native_engine_stopper([]() -> asio::awaitable<void> {
    (void)modbus::stop_native_engine();
    co_return;
  });
  auto executor = app.executor;
  process::spawn_guarded(executor, "modbus_service_loop", modbus_service_loop(std::move(app)));
}

}  // namespace ombrel::modbus
