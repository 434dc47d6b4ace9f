#pragma once
// Switching the running server to another project's database: the new file is
// opened (created and migrated when new) before anything else changes, then
// the process's database path, ".last_project" and the shared pool follow,
// the new project's RTU channels are numbered, the live-value cache is
// refilled and the native Modbus engine is restarted to poll the new tags.
#include "http/router.h"
#include "tags/tag_cache.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::database {
class SwappableDbPool;
}

namespace ombrel::projects {

// How a switch reaches the native Modbus engine. By default it goes through
// the Modbus service handle (when the service has bound it; otherwise the
// engine is left alone); tests put controls of their own in its place.
struct NativeEngineControl {
  // Starts the engine; does nothing when it already runs.
  std::function<boost::asio::awaitable<std::expected<void, std::string>>()> start;
  // Stops the engine, pauses and starts it again on the current project.
  std::function<boost::asio::awaitable<std::expected<void, std::string>>()> restart;
  // Whether the engine runs now.
  std::function<bool()> running;
};
// None: back to the Modbus service handle.
void set_native_engine_control(std::optional<NativeEngineControl> control);

// The project's name: the last component of its folder path, or
// "default_project" when the path has none (it ends in "..", for example).
std::string project_name_of(std::string_view project_path);
// data folder / project name / "scada.db".
std::filesystem::path project_db_file(std::string_view project_path);

enum class ProjectSwitch {
  ignored,    // empty path: nothing changed
  unchanged,  // the process already uses that project's database
  switched,   // the new database is in service
};

// Points the process at the project in `project_path`. Switches run one at a
// time. The caller keeps the arguments alive until the switch is done (a
// named variable, never a temporary in the co_await expression). On failure (the new database cannot be opened) the old project stays
// in service everywhere and the error text is returned.
boost::asio::awaitable<std::expected<ProjectSwitch, std::string>> configure_project(
    const std::string& project_path, const database::SwappableDbPool& db, tags::TagCache& cache);

// POST /api/configure-project and POST /api/close-project.
void register_project_switch_routes(http::Router& router);
// Every route of the project modules: the switch, the project files and
// database upkeep, the plug-in catalogue and the tag port move.
void register_project_routes(http::Router& router);

}  // namespace ombrel::projects
