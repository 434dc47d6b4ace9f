#include "projects/project_switch.h"

#include "modbus/modbus_native.h"
#include "process/db_path.h"
#include "database/init_db.h"
#include "database/swappable_pool.h"
#include "tags/tag_repair.h"
#include "util/log.h"
#include "process/paths.h"
#include "records/http_bodies.h"
#include "records/http_reader.h"
#include "util/runtime.h"
#include "util/text.h"
#include "projects/plugins.h"
#include "projects/project_files.h"
#include "projects/project_folders.h"
#include "tags/rtu_channels.h"
#include "projects/tag_port_move.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

namespace ombrel::projects {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using http::Reply;
using http::Request;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::server::project";

std::mutex g_engine_mutex;
std::optional<NativeEngineControl> g_engine_override;

template <class T>
std::expected<void, std::string> drop_value(std::expected<T, std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

// The engine of the Modbus service, when the service has bound its handle.
std::optional<NativeEngineControl> service_engine_control() {
  if (!modbus::modbus_service_handle()) return std::nullopt;
  NativeEngineControl c;
  c.start = []() -> asio::awaitable<std::expected<void, std::string>> {
    auto handle = modbus::modbus_service_handle();
    if (!handle) co_return std::unexpected(std::string(modbus::kNotBound));
    co_return drop_value(modbus::start_bound_engine(*handle));
  };
  c.restart = []() -> asio::awaitable<std::expected<void, std::string>> {
    auto r = co_await modbus::restart_native_engine();
    co_return drop_value(std::move(r));
  };
  c.running = [] { return modbus::engine_is_running(); };
  return c;
}

std::optional<NativeEngineControl> engine_control() {
  {
    std::lock_guard lock(g_engine_mutex);
    if (g_engine_override) return g_engine_override;
  }
  return service_engine_control();
}

// A first-come, first-served lock that coroutines await without holding a
// thread, so a switch that waits for another never blocks the runtime.
class SwitchGate {
 public:
  asio::awaitable<void> lock() {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto handler) {
          using H = decltype(handler);
          auto shared = std::make_shared<H>(std::move(handler));
          auto resume = [shared] {
            auto ex = asio::get_associated_executor(*shared);
            asio::post(ex, std::move(*shared));
          };
          std::unique_lock l(mutex_);
          if (!held_) {
            held_ = true;
            l.unlock();
            resume();
          } else {
            waiters_.push_back(std::move(resume));
          }
        },
        asio::use_awaitable);
  }

  void unlock() {
    std::function<void()> next;
    {
      std::lock_guard l(mutex_);
      if (waiters_.empty()) {
        held_ = false;
        return;
      }
      next = std::move(waiters_.front());
      waiters_.pop_front();
    }
    next();  // the lock passes straight to the next waiter
  }

 private:
  std::mutex mutex_;
  bool held_ = false;
  std::deque<std::function<void()>> waiters_;
};

SwitchGate& switch_gate() {
  static SwitchGate gate;
  return gate;
}

struct GateRelease {
  SwitchGate* gate;
  ~GateRelease() { gate->unlock(); }
};

void write_last_project(const std::string& project_path) {
  std::ofstream out(process::last_project_file(), std::ios::binary | std::ios::trunc);
  out << project_path;  // a failure only costs the choice at the next start
}

asio::awaitable<void> start_modbus_for_project(NativeEngineControl control) {
  std::expected<void, std::string> r = std::unexpected(std::string("Modbus service handle not bound"));
  try {
    if (control.start) r = co_await control.start();
  } catch (const std::exception& e) {
    r = std::unexpected(std::string(e.what()));
  }
  if (r)
    util::log::info(kLogTarget, "[configure_project] Modbus engine started");
  else
    util::log::warn(kLogTarget, "[configure_project] Modbus engine start failed: {}", r.error());
}

asio::awaitable<void> restart_modbus_for_project(NativeEngineControl control) {
  std::expected<void, std::string> r = std::unexpected(std::string("Modbus service handle not bound"));
  try {
    if (control.restart) r = co_await control.restart();
  } catch (const std::exception& e) {
    r = std::unexpected(std::string(e.what()));
  }
  if (r)
    util::log::info(kLogTarget, "[configure_project] Modbus engine restarted for new project DB");
  else
    util::log::warn(kLogTarget, "[configure_project] Modbus engine restart failed: {}", r.error());
}

bool native_engine_running(const NativeEngineControl& control) {
  try {
    return control.running && control.running();
  } catch (...) {
    return false;
  }
}

// Refills the cache with the stored numeric values of the new project.
void reload_tag_cache(const database::Pool& pool, tags::TagCache& cache) {
  auto rows = pool.query_all("SELECT id, value FROM tags");
  if (!rows) {
    util::log::warn(kLogTarget, "[configure_project] Failed to query tags from new database");
    return;
  }
  size_t loaded = 0;
  cache.with_write([&](tags::TagCache::Map& map) {
    map.clear();
    for (const auto& row : *rows) {
      auto id = database::value_text(row[0]);
      auto text = database::value_text(row[1]);
      if (!id || !text) continue;
      auto v = tags::parse_decimal_f64(*text);
      if (!v) continue;
      map[*id] = *v;
      ++loaded;
    }
  });
  util::log::info(kLogTarget, "[configure_project] Loaded {} tags from database into TagCache", loaded);
}

struct PreparedSwitch {
  enum Outcome { Same, Opened, Failed } outcome = Failed;
  std::optional<database::Pool> pool;
  std::string db_file;
  std::string error;
};

// Everything up to the swap. The old project stays in service while the new
// file opens and migrates; nothing names the new project until it is known
// to work.
PreparedSwitch prepare_switch(const std::string& project_path) {
  PreparedSwitch out;
  {
    std::error_code ec;
    fs::create_directories(process::product_dir(), ec);
  }
  const fs::path db_file = project_db_file(project_path);
  out.db_file = db_file.string();
  const std::string old_file = process::current_db_path().string();

  if (old_file == out.db_file) {
    write_last_project(project_path);
    util::log::info(kLogTarget, "[configure_project] DB already pointing to correct path: {}", out.db_file);
    out.outcome = PreparedSwitch::Same;
    return out;
  }

  util::log::info(kLogTarget, "[configure_project] Switching DB from '{}' to '{}'", old_file, out.db_file);
  auto opened = database::init_db_blocking(db_file);
  if (!opened) {
    util::log::error(kLogTarget, "[configure_project] ❌ Failed to init DB at {}: {}", out.db_file, opened.error());
    out.error = "Failed to init DB at " + out.db_file + ": " + opened.error();
    return out;
  }
  out.pool = std::move(*opened);
  process::set_db_path(db_file);
  write_last_project(project_path);
  out.outcome = PreparedSwitch::Opened;
  return out;
}

// After the swap: the new project's channels and live values.
void settle_new_project(const database::Pool& pool, tags::TagCache& cache) {
  try {
    tags::apply_rtu_channels(pool);
  } catch (const std::exception& e) {
    util::log::warn(kLogTarget, "[configure_project] channel numbering failed: {}", e.what());
  }
  reload_tag_cache(pool, cache);
}

// A path from a request must name a project folder outright: nothing to
// switch to, the root, a parent reference or a control character would
// otherwise do nothing, fall back to the default project or make a folder
// nobody can name, all while answering success.
std::optional<std::string> project_path_refusal(std::string_view path) {
  if (util::text::trim_unicode(path).empty()) return "Project path is empty";
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f) return "Project path contains a control character";
  auto name = process::project_name_from_pointer(path);
  if (!name) return "Project path does not name a project folder";
  if (projects::has_parent_reference(path)) return "Project path contains a parent reference (..)";
  // The name becomes a folder of the data folder: one another platform or a
  // shell would read as a drive, a share or a home folder is refused.
  if (!projects::is_plain_folder_name(*name)) return "Project folder name is not allowed: " + *name;
  return std::nullopt;
}

asio::awaitable<Reply> configure_project_route(Request& req) {
  auto body = records::read_json_body<records::ProjectPathPayload>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  std::string path = body->path.value_or("");
  if (auto refusal = project_path_refusal(path))
    co_return Reply::json({{"status", "error"}, {"message", *refusal}});
  // The engines run what the project folder holds (its wiresheet drives
  // devices). A LAN client may only pick a folder of the projects folder; a
  // folder elsewhere is the desktop user's choice, which comes over the
  // loopback server.
  if (req.server_type() != http::ServerType::core) {
    auto confined = co_await util::rt::run_blocking([&] { return projects::confined_project_path(path); });
    if (!confined) co_return Reply::json({{"status", "error"}, {"message", confined.error()}});
    path = confined->string();
  }
  const database::SwappableDbPool& db = *req.db_pool();
  tags::TagCache& cache = req.tag_cache();
  auto result = co_await configure_project(path, db, cache);
  if (!result) co_return Reply::json({{"status", "error"}, {"message", result.error()}});
  co_return Reply::json({{"status", "success"}, {"message", "Project configured: " + path}});
}

asio::awaitable<Reply> close_project_route(Request&) {
  co_return Reply::json({{"status", "success"}, {"message", "Database connections closed"}});
}

}  // namespace

void set_native_engine_control(std::optional<NativeEngineControl> control) {
  std::lock_guard lock(g_engine_mutex);
  g_engine_override = std::move(control);
}

std::string project_name_of(std::string_view project_path) {
  // Same rule as the start-up's reading of ".last_project", so the next start
  // opens the database this switch chose.
  return process::project_name_from_pointer(project_path).value_or("default_project");
}

fs::path project_db_file(std::string_view project_path) {
  return process::data_dir() / project_name_of(project_path) / "scada.db";
}

asio::awaitable<std::expected<ProjectSwitch, std::string>> configure_project(const std::string& project_path,
                                                                             const database::SwappableDbPool& db,
                                                                             tags::TagCache& cache) {
  if (project_path.empty()) co_return ProjectSwitch::ignored;
  // The database path goes into the process environment, which cannot hold it.
  if (project_path.find('\0') != std::string::npos) co_return std::unexpected(std::string("Invalid project path"));

  auto executor = co_await asio::this_coro::executor;
  co_await switch_gate().lock();
  GateRelease release{&switch_gate()};

  // The file and database work runs on the blocking pool.
  PreparedSwitch prepared = co_await util::rt::run_blocking([&] { return prepare_switch(project_path); });
  if (prepared.outcome == PreparedSwitch::Failed) co_return std::unexpected(std::move(prepared.error));
  if (prepared.outcome == PreparedSwitch::Same) {
    std::optional<NativeEngineControl> control = engine_control();
    const bool start = control.has_value() && !native_engine_running(*control);
    if (start) asio::co_spawn(executor, start_modbus_for_project(std::move(*control)), asio::detached);
    co_return ProjectSwitch::unchanged;
  }

  const database::Pool& new_pool = *prepared.pool;
  // The swap waits on a blocking-pool thread for the requests in flight
  // (switches are serialised, so at most one thread waits here).
  co_await util::rt::run_blocking([&] { db.swap_blocking(new_pool); });
  util::log::info(kLogTarget, "[configure_project] ✅ DB Pool hot-swapped to: {}", prepared.db_file);

  co_await util::rt::run_blocking([&] { settle_new_project(new_pool, cache); });

  std::optional<NativeEngineControl> control = engine_control();
  const bool restart = control.has_value();
  if (restart) asio::co_spawn(executor, restart_modbus_for_project(std::move(*control)), asio::detached);
  co_return ProjectSwitch::switched;
}

void register_project_switch_routes(http::Router& router) {
  router.route("POST", "/api/configure-project", configure_project_route);
  router.route("POST", "/api/close-project", close_project_route);
}

void register_project_routes(http::Router& router) {
  register_project_switch_routes(router);
  register_project_file_routes(router);
  register_plugin_routes(router);
  register_tag_port_move_routes(router);
}

}  // namespace ombrel::projects
