/*
 * Brings up the desktop windows, connects them to the command dispatcher and the background
 * threads, runs the main loop and then ends the process. Threads and callbacks reach the windows
 * through shell_ptr, while commands get their state from the DispatchEnv handed to the dispatcher.
 * Order matters: the shell comes first because the callbacks use it, setup_app runs before the
 * database, tag cache and heartbeats are handed out, and the dispatcher is set before
 * shell->run(). Past the display check the function's own exits are _Exit calls, so locals that
 * threads hold by reference are not destroyed under them.
 */
#include "desktop_ui.h"

#include "app/app_state.h"
#include "desktop/commands/desktop_bodies.h"
#include "desktop/commands/dispatcher.h"
#include "desktop/commands/opener.h"
#include "desktop/crash_watchdog.h"
#include "desktop/full_quit.h"
#include "desktop/proxy_engine.h"
#include "modbus/engine_state.h"
#include "desktop/supervision.h"
#include "util/log.h"
#include "process/panic_hook.h"
#include "platform/clock.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "desktop/shell/gtk_shell.h"
#include "process/runtime_contract.h"
#include "app/setup.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <glib-unix.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace ombrel::app {

int run_desktop_ui(const DesktopContext& context) {
  process::install_panic_hook();

  boost::asio::io_context io;
  // Keeps io.run() from returning while no work is queued; without it the pool threads could end
  // early.
  auto work = boost::asio::make_work_guard(io);
  app::AppState state;
  state.service_mode = false;
  state.executor = io.get_executor();

  // Passed as a function, not a number, so each call asks for the port in force at that moment.
  auto port = [] { return static_cast<unsigned>(process::backend_port()); };
  // The close callback is made before the shell exists, so it captures this variable by reference;
  // the pointer is filled in right after creation succeeds.
  desktop::shell::GtkShell* shell_ptr = nullptr;
  auto shell = desktop::shell::GtkShell::create({
      .assets = context.assets,
      .backend_port = port,
      .on_main_close_requested = [&shell_ptr] { shell_ptr->emit_event("main-close-requested", "null"); },
  });
  if (!shell) {
    std::fputs("[Ombrel] No display could be opened for the desktop windows.\n", stderr);
    return 1;
  }
  shell_ptr = shell.get();

  // Supervision threads run for the life of the process.
  std::vector<fs::path> extra;
  // Holds the program's own folder, or stays empty when its path is unknown; the resource folder
  // below is then empty too.
  if (auto exe = platform::current_executable_path(); exe && exe->has_parent_path()) extra.push_back(exe->parent_path());
  // A detached thread has no join to wait for, so it takes its own copy of the folder list.
  std::thread([extra] { desktop::ensure_comm_server(extra); }).detach();
  // When the monitor reports a port, the script for it runs in all windows so that their pages
  // learn of it.
  std::jthread monitor([&shell_ptr](std::stop_token stop) {
    desktop::monitor_comm_server(
        desktop::system_supervisor_host(),
        [&shell_ptr](uint16_t p) { shell_ptr->eval_in_all_windows(desktop::backend_port_script(p)); }, stop);
  });
  // Answers the wake request that a second UI start sends from main() before it exits.
  std::jthread wake([&shell_ptr](std::stop_token stop) {
    platform::watch_wake_signal([&shell_ptr] { shell_ptr->restore_main_window(); }, stop);
  });

  shell->open_window({.label = "main",
                      .url = "index.html",
                      .title = desktop::commands::brand_name() + " (편집모드)",
                      .inner_size = std::pair{1280, 800},
                      .maximized = true});
  // The first text of each item is the id the handler below compares; an id without a branch there
  // does nothing.
  const std::vector<desktop::shell::TrayItem> tray{
      {"show_main", "👁️ 스카다 메인 관제 화면"},
      {"open_power", "⚡ 전력감시 듀얼창 열기"},
      {"open_alarm", "🚨 알람 경보 제어반 띄우기"},
      {"quit", "🔴 시스템 완전 종료"},
  };
  shell->create_tray(tray, [&shell_ptr](const std::string& id) {
    // Window routines wait for the main loop, so they run off this thread.
    if (id == "show_main") {
      shell_ptr->restore_main_window();
    } else if (id == "open_power") {
      std::thread([&shell_ptr] { desktop::commands::open_power_viewer(*shell_ptr, std::nullopt); }).detach();
    } else if (id == "open_alarm") {
      std::thread([&shell_ptr] { desktop::commands::open_alarm_popout(*shell_ptr); }).detach();
    } else if (id == "quit") {
      std::thread([&shell_ptr] { desktop::full_quit(*shell_ptr, desktop::system_full_quit_steps()); }).detach();
    }
  });

  // The shared part of the set-up: folders, database, shared state.
  if (auto r = app::setup_app(state); !r) {
    process::report_panic(r.error(), "setup_app");
    // _Exit runs no destructors or exit handlers, so the log has to be flushed by hand first.
    util::log::flush();
    // The supervision threads sleep uninterruptibly; do not wait for them.
    std::_Exit(101);
  }
  // The desktop commands: installed before the main loop delivers the first call.
  auto modbus = std::make_shared<modbus::ModbusAppHandle>();
  modbus->executor = state.executor;
  modbus->tag_cache = state.tag_cache;
  // The dispatcher gets only a pointer to this handle, and the handle a plain pointer to the
  // shell, so both must live as long as commands can run.
  desktop::commands::AppHandle app_handle{
      .windows = shell.get(),
      .dialogs = &shell->dialogs(),
      .version = context.version,
      .ensure_communication_server =
          [extra] {
            // A return from the ensure step is not taken as success: the answer is whether a
            // compatible server is found on the current port afterwards.
            desktop::ensure_comm_server(extra);
            return desktop::comm_server_compatible(process::backend_port());
          },
      .open_externally = [](const std::string& target) { (void)desktop::commands::open_with_system(target); },
      .exit_process =
          [](int code) {
            util::log::flush();
            std::_Exit(code);
          },
      .emit_event = [&shell_ptr](std::string_view event,
                                 const std::string& payload) { shell_ptr->emit_event(event, payload); },
      .restart_application = [&shell_ptr] { shell_ptr->restart_application(); },
      .stop_communication_server =
          [] {
            // The port is read before the stop, so kill_port_owner gets the value that held while
            // the server was still up. The caller is then blocked for a further second.
            const auto p = process::backend_port();
            desktop::stop_comm_server();
            desktop::kill_port_owner(p);
            std::this_thread::sleep_for(std::chrono::seconds(1));
          },
      .resource_dir = extra.empty() ? fs::path() : extra.front(),
      .update_endpoints = context.updater.endpoints,
      .update_pubkey = context.updater.pubkey,
      .modbus = modbus,
  };
  desktop::commands::DispatchEnv env{.app = &app_handle, .executor = state.executor};
  env.states.put(desktop::commands::StateName::webview_heartbeats, state.heartbeats);
  // Without a database no pool is registered, so a command that needs one must cope with its
  // absence.
  if (state.db) env.states.put(desktop::commands::StateName::db_pool, state.db);
  env.states.put(desktop::commands::StateName::modbus_state, std::make_shared<modbus::ModbusState>());
  env.states.put(desktop::commands::StateName::native_engine_state, modbus->engine);
  // env is moved from here, so every state has to be put in before this line.
  desktop::commands::Dispatcher dispatcher(desktop::commands::all_bodies(), std::move(env));
  shell->set_dispatcher(&dispatcher);

  // Watches the same state.heartbeats that the commands were given above.
  std::jthread watchdog([&state, &shell_ptr](std::stop_token stop) {
    desktop::detect_webview_crash(state.heartbeats, platform::real_clock(), *shell_ptr, stop);
  });
  desktop::start_proxy_engine(
      state.executor, state.tag_cache,
      [&shell_ptr](std::string_view event, const std::string& payload) { shell_ptr->emit_event(event, payload); },
      {.port = [] { return process::backend_port(); }});

  // hardware_concurrency() may return 0 when the count is unknown; the floor then gives 4 threads,
  // while 16 cores give 16.
  const unsigned threads = std::max(4u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  // Work queued on state.executor so far starts to run once these threads enter io.run().
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back([&io] { io.run(); });

  // SIGTERM / SIGINT (the guardian passing its stop on) end the main loop.
  auto on_stop = +[](gpointer data) -> gboolean {
    static_cast<desktop::shell::GtkShell*>(data)->quit_main_loop();
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, on_stop, shell.get());
  g_unix_signal_add(SIGINT, on_stop, shell.get());
  const int code = shell->run();

  work.reset();
  // Releasing the guard alone would let run() go on until pending work is done; stop() makes it
  // return as soon as the current handlers finish, so the joins wait only for those.
  io.stop();
  for (auto& t : pool) t.join();
  monitor.request_stop();
  wake.request_stop();
  watchdog.request_stop();
  util::log::flush();
  // The supervision threads may sit in long sleeps; nothing of theirs needs
  // to finish, so the process ends here.
  std::_Exit(code);
}

}  // namespace ombrel::app
