#include "app/setup.h"
#include "http/lan_auth_compat.h"

#include "alarms/alarm_engine.h"
#include "alarms/anomaly_detector.h"
#include "control/control_write.h"
#include "logic/logic_engine.h"
#include "mqtt/mqtt_engine.h"
#include "energy/energy_engine.h"
#include "peak/peak_monitor.h"
#include "schedules/schedule_engine.h"

#include "process/app_identity.h"
#include "process/db_path.h"
#include "database/init_db.h"
#include "database/swappable_pool.h"
#include "tags/tag_ingest.h"
#include "tags/tag_repair.h"
#include "history/collection_engine.h"
#include "opcua/driver_manager.h"
#include "rest_stream/sse_engine.h"
#include "util/log.h"
#include "modbus/modbus_service.h"
#include "modbus/modbus_session.h"
#include "process/panic_hook.h"
#include "process/paths.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "util/runtime.h"
#include "app/api_server.h"
#include "redundancy/redundancy.h"
#include "bacnet/polling_engine.h"

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace ombrel::app {
namespace {

constexpr std::string_view kTarget = "ombrel_lib";

void remove_leftover_update_folder(bool service_mode) {
  auto local = platform::local_app_data_dir();
  if (!local) return;
  fs::path dir = *local / std::string(service_mode ? process::kServiceAppIdentifier : process::kDesktopAppIdentifier) / "_up_";
  std::error_code ec;
  (void)fs::symlink_status(dir, ec);
  if (ec) return;
  util::log::info(kTarget, "[Startup] Found leftover update folder at {}, removing to save space...", dir.string());
  fs::remove_all(dir, ec);
}

// The separate alarm-engine program is only looked for, never started: the
// pages take their alarms from this server's streams.
void report_separate_alarm_engine() {
  auto exe = platform::current_executable_path();
  if (!exe || !exe->has_parent_path()) return;
  const fs::path dir = exe->parent_path();
  const fs::path up4 = dir / ".." / ".." / ".." / "..";
  const fs::path candidates[] = {
      dir / "ombrel-alarm-engine",
      up4 / "ombrel-alarm-engine" / "app" / "target" / "release" / "ombrel-alarm-engine",
      up4 / "ombrel-alarm-engine" / "app" / "target" / "debug" / "ombrel-alarm-engine",
  };
  std::error_code ec;
  for (const auto& c : candidates) {
    if (fs::exists(c, ec)) {
      util::log::println(fmt::format(
          "[Ombrel] ombrel-alarm-engine.exe found at {} — not spawned (UI uses main backend SSE, not :18001)",
          c.string()));
      return;
    }
  }
}

}  // namespace

std::expected<void, std::string> setup_app(AppState& state) {
  state.heartbeats = std::make_shared<process::WebviewHeartbeats>();

  process::init_app_dirs();
  http::set_lan_auth_compat_file(process::data_dir() / "lan_auth_compat.txt");
  process::restore_last_project();
  remove_leftover_update_folder(state.service_mode);

  const fs::path db_path = process::default_db_path();
  process::set_db_path(db_path);

  state.alarm_broadcast = std::make_shared<alarms::AlarmBroadcast>(100);

  auto pool = database::init_db_blocking(process::current_db_path());
  if (!pool) return std::unexpected(fmt::format("Failed to initialize native database at {}", db_path.string()));

  // The repair runs beside the rest of the start-up on a clone of the pool.
  boost::asio::post(util::rt::blocking_pool(), [cache = state.tag_cache, repair_pool = *pool] {
    try {
      tags::migrate_tag_data(*cache, repair_pool);
    } catch (...) {
      process::report_panic(process::panic_message(std::current_exception()), "task 'migrate_tag_data'");
    }
  });

  state.db = std::make_shared<database::SwappableDbPool>(*pool);
  // The stored role is in place before any engine starts: a standby node
  // must not collect in the moments before its monitor has read it.
  redundancy::apply_redundancy_config(redundancy::load_redundancy_config(*pool), false);
  // Both programs watch the partner on a standby node. The desktop's own
  // promotion changes only its process's state, which none of its parts
  // reads, so it never starts engines beside the server's.
  process::spawn_guarded(state.executor, "redundancy_monitor", redundancy::redundancy_monitor(*state.db));

  if (!state.service_mode) return {};

  report_separate_alarm_engine();
  alarms::start_alarm_engine(state.executor, state.tag_cache, state.alarm_broadcast, state.db,
                             [] { return modbus::last_plc_failover_ms().load(); });
  // The engines reach the control write and the value ingest through these
  // two functions, with the project-switch guard the routes apply.
  const control::ControlWriter write = control::make_control_writer(state.db, state.tag_cache);
  const tags::IngestFunction ingest = tags::make_ingest_function(state.db, state.tag_cache);
  logic::start_logic_engine(state.executor, state.tag_cache, write);
  schedules::start_schedule_engine(state.executor, state.tag_cache, state.db, write, ingest);
  history::start_collection_engine(state.executor, state.tag_cache, state.db);
  rest_stream::start_rest_stream_engine(state.executor, state.tag_cache);
  opcua::start_opcua_manager(state.db);
  modbus::start_modbus_service(
      modbus::ModbusAppHandle{state.executor, state.tag_cache, std::make_shared<modbus::NativeEngineState>(), state.db, ingest});
  bacnet::start_bacnet_engine(state.executor, state.tag_cache, state.db,
                              {std::chrono::seconds(5), [] { return redundancy::redundancy_is_standby(); }});
  alarms::start_ai_engine(state.executor, state.tag_cache, state.db);
  mqtt::start_mqtt_engine(state.executor, state.db, write);
  energy::start_energy_engine(state.executor, state.db);
  peak::start_peak_monitor(state.executor, state.db, state.tag_cache, write);
  app::start_http_servers(state.executor, state.tag_cache, state.db, state.alarm_broadcast);
  return {};
}

}  // namespace ombrel::app
