/*
 * Starts the native engine as soon as the database yields Modbus read blocks. The service loop
 * looks often at first and then every ten seconds until a start succeeds, after which it only
 * idles. The handle is bound before the loop is spawned, because a delayed start goes through the
 * bound handle.
 */
#include "modbus/modbus_service.h"

#include "modbus/modbus_native.h"
#include "modbus/rtu_blocks.h"
#include "util/log.h"
#include "process/panic_hook.h"
#include "util/runtime.h"
#include "process/quit_hooks.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ombrel::modbus {

namespace asio = boost::asio;

namespace {

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

// The pool guard lives in this coroutine until the blocking work is done, so the lambda may
// capture by reference. A missing result and an empty list both count as no blocks.
asio::awaitable<bool> rtu_blocks_present(const ModbusAppHandle& app) {
  if (!app.db) co_return false;
  auto guard = co_await database::get_pool(*app.db);
  co_return co_await util::rt::run_blocking([&] {
    auto built = build_rtu_blocks(guard.pool());
    return built.blocks && !built.blocks->empty();
  });
}

asio::awaitable<void> modbus_service_loop(ModbusAppHandle app) {
  bool service_started = false;
  // 45 looks two seconds apart cover about 90 seconds, plus the time the looks take.
  for (int check = 0; check < 45; ++check) {
    auto look = rtu_blocks_present(app);
    const bool present = co_await std::move(look);
    if (present) {
      auto started = modbus::start_native_engine(app);
      if (started) {
        service_started = true;
        util::log::println("[Modbus Service] Native engine started");
      } else {
        util::log::println("[Modbus Service] Start failed");
      }
      // Leaves after a failed start too; service_started is then still false, so the slower loop
      // below takes over.
      break;
    }
    co_await sleep_for(std::chrono::seconds(2));
  }
  if (!service_started) util::log::println("[Modbus Service] No Modbus blocks yet — waiting for tag registration");

  while (true) {
    co_await sleep_for(std::chrono::seconds(10));
    // Once started, blocks that vanish or change are not acted on here.
    if (service_started) continue;
    auto look = rtu_blocks_present(app);
    const bool present = co_await std::move(look);
    if (!present) continue;
    auto r = co_await modbus::restart_native_engine();
    if (r) {
      service_started = true;
      util::log::println("[Modbus Service] Native engine started after blocks appeared");
    } else {
      // The flag stays false, so the next round tries again.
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
  // Copied out first, since app is moved from in the call below and the order in which arguments
  // are evaluated is not fixed.
  auto executor = app.executor;
  process::spawn_guarded(executor, "modbus_service_loop", modbus_service_loop(std::move(app)));
}

}  // namespace ombrel::modbus
