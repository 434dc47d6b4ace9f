#include "app/start.h"

#include "accounts/access_logs.h"
#include "app/app_state.h"
#include "util/log.h"
#include "process/panic_hook.h"
#include "process/runtime_contract.h"
#include "app/lan_servers.h"
#include "app/setup.h"
#include "platform/descriptors.h"
#include "util/runtime.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <algorithm>
#include <csignal>
#include <thread>
#include <vector>

namespace ombrel::app {

int run(const StartOptions& options) {
  process::install_panic_hook();
  // The connection caps of the exposed servers are sized from this limit;
  // the usual soft default (1024) would leave them a few hundred.
  platform::raise_descriptor_limit();

  // The HTTP servers' connections run on threads of their own; those
  // outlive `io`, where the servers' listeners run.
  util::rt::ConnectionThreads connections(util::rt::connection_thread_count());
  util::rt::install_connection_threads(&connections);
  struct Uninstall {
    ~Uninstall() { util::rt::install_connection_threads(nullptr); }
  } uninstall;

  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);

  AppState state;
  state.service_mode = options.service_mode;
  state.executor = io.get_executor();

  if (auto r = setup_app(state); !r) {
    process::report_panic(r.error(), "setup_app");
    util::log::flush();
    return 101;
  }

  // SIGTERM / SIGINT end the event loop like the final exit event.
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (!ec) {
      app::shutdown_lan_servers();
      work.reset();
      io.stop();
    }
  });

  const unsigned threads = std::max(4u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&] { io.run(); });
  io.run();
  for (auto& t : pool) t.join();
  // Whatever a server still holds goes now, while the I/O context lives.
  app::shutdown_lan_servers();
  // No request is served while the process takes itself apart.
  connections.stop_and_join();
  // Writes that were answered have their control-log rows.
  if (!accounts::settle_control_audit()) util::log::warn("ombrel_lib::app", "control log rows still unwritten at exit");

  if (options.service_mode) process::remove_runtime_contract();
  util::log::flush();
  return 0;
}

}  // namespace ombrel::app
