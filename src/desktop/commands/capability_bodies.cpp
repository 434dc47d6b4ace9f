// Bodies that other capabilities provide as plain library functions. Each is
// attached with one line that reads the declared arguments off the call and
// returns the function's result, for example:
//
//   b.on("create_project_folder", [](const Call& c) { return projects::create_project_folder(c.text("projectName")); });
//   b.on("exhibit_load_config", [](const Call&) { return exhibit::exhibit_load_config(); });
//   b.on("modbus_rtu_status", [](const Call& c) { return ombrel::modbus::modbus_rtu_status(c.state<ModbusState>(StateName::modbus_state)); });
//
// A function may return a value the record engine writes (text, numbers,
// bool, lists, optional values, records, nlohmann::json), nothing (null), a
// Reply (raw bytes), or std::expected of these, whose error text rejects the
// call; or be a coroutine (boost::asio::awaitable) giving one of these, which
// runs on the runtime's I/O executor. The folder that holds the function goes
// into this folder's DEPS.
// A command without a line here answers "Command <name> is not available yet
// in this build".
//
// This file: project folders and archives, templates and symbols, alarm
// history, settings, audit and update commands. Devices and AI tools are in
// device_bodies.cpp.
#include "accounts/audit_commands.h"
#include "alarms/alarm_history_commands.h"
#include "database/swappable_pool.h"
#include "desktop/commands/desktop_bodies.h"
#include "projects/project_archive.h"
#include "projects/project_folders.h"
#include "projects/svg_symbols.h"
#include "projects/templates.h"
#include "projects/user_settings.h"
#include "updates/update_commands.h"
#include "updates/updater.h"

#include <chrono>
#include <string>
#include <thread>

namespace ombrel::desktop::commands {
namespace {

using S = StateName;

// Runs `f` on the current project's pool; task bodies only (it may wait for a
// project switch).
template <class F>
auto with_project_db(const Call& c, F f) -> decltype(f(std::declval<const database::Pool&>())) {
  if (!c.has_state(S::db_pool)) return std::unexpected(std::string("no project database is open"));
  auto guard = c.state<database::SwappableDbPool>(S::db_pool).read_blocking();
  return f(guard.pool());
}

// The shell's dialog layer in the form the archive functions take.
projects::FileDialog file_dialog(const Call& c, DialogRequest::Kind kind) {
  DialogLayer* dialogs = c.app().dialogs;
  return [dialogs, kind](const projects::FileDialogRequest& r)
             -> std::expected<std::optional<std::filesystem::path>, std::string> {
    if (!dialogs) return std::unexpected(std::string("no file dialog is available"));
    DialogRequest req{.kind = kind, .title = r.title, .suggested_name = r.default_file_name};
    if (!r.extension.empty()) req.filters.push_back(FileFilter{r.filter_name, {r.extension}});
    auto chosen = dialogs->choose(req);
    if (chosen.empty()) return std::nullopt;
    return std::filesystem::path(chosen.front());
  };
}

// The updater of the selected channel, built afresh for every call so a
// changed channel file counts at once.
std::expected<updates::Updater, std::string> current_updater(const AppHandle& app) {
  updates::UpdaterSettings settings{app.update_endpoints, app.update_pubkey};
  return updates::apply_update_channel(settings, app.version,
                                       updates::beta_channel_selected(updates::update_channel_file()));
}

// The audit row's user: the page names the user signed in to it (the desktop
// process keeps no session of its own); without one the PC's own operator.
std::string audit_user(const Call& c) {
  const auto& raw = c.raw_payload();
  if (raw.is_object()) {
    if (auto p = raw.find("payload"); p != raw.end() && p->is_object()) {
      if (auto u = p->find("user"); u != p->end() && u->is_string() && !u->get<std::string>().empty())
        return u->get<std::string>();
    }
  }
  return "local";
}

void add_project_bodies(CommandBodies& b) {
  b.on("get_projects_list", [](const Call&) { return projects::get_projects_list(); });
  b.on("create_project_folder", [](const Call& c) { return projects::create_project_folder(c.text("projectName")); });
  b.on("delete_project_folder", [](const Call& c) { return projects::delete_project_folder(c.text("projectPath")); });
  b.on("rename_project_folder", [](const Call& c) {
    auto old_path = c.opt_text("oldPath");
    return projects::rename_project_folder(c.text("oldName"), c.text("newName"),
                                           old_path ? std::optional<std::string_view>(*old_path) : std::nullopt);
  });
  b.on("read_project_file", [](const Call& c) {
    return projects::read_project_file(c.text("projectPath"), c.text("filename"));
  });
  b.on("write_project_file", [](const Call& c) {
    return projects::write_project_file(c.text("projectPath"), c.text("filename"), c.text("dataString"));
  });
  b.on("get_templates", [](const Call& c) { return projects::get_templates(c.app().resource_dir); });
  b.on("get_svg_symbols", [](const Call& c) { return projects::get_svg_symbols(c.app().resource_dir); });
  b.on("save_svg_symbol", [](const Call& c) {
    return projects::save_svg_symbol(c.text("filename"), c.text("svgString"));
  });

  b.on("backup_project", [](const Call& c) {
    return projects::backup_project(c.text("projectPath"), c.text("projectName"),
                                    c.opt<bool>("includeDb").value_or(false),
                                    file_dialog(c, DialogRequest::Kind::save_file));
  });
  b.on("import_project", [](const Call& c) {
    auto file = c.opt_text("filePath");
    return projects::import_project_zip(file ? std::optional<std::filesystem::path>(*file) : std::nullopt,
                                        c.opt<bool>("overwrite").value_or(false),
                                        c.opt<bool>("replaceAccounts").value_or(false),
                                        file_dialog(c, DialogRequest::Kind::open_file));
  });
  auto save_copy = [](const Call& c, std::optional<std::string> default_name) {
    auto src = c.opt_text("srcPath");
    return projects::save_project_copy(src ? std::optional<std::string_view>(*src) : std::nullopt,
                                       c.text("projContent"),
                                       default_name ? std::optional<std::string_view>(*default_name) : std::nullopt,
                                       file_dialog(c, DialogRequest::Kind::save_file));
  };
  b.on("save_project_as_folder", [save_copy](const Call& c) { return save_copy(c, c.opt_text("currentName")); });
  // "targetFilePath" is accepted and not used: the user picks the target.
  b.on("save_project_as", [save_copy](const Call& c) { return save_copy(c, std::nullopt); });
}

void add_database_bodies(CommandBodies& b) {
  b.on("get_alarm_history_logs", [](const Call& c) {
    return with_project_db(c, [&](const database::Pool& p) {
      return alarms::get_alarm_history_logs(p, c.get<std::uint32_t>("limit"), c.get<std::uint32_t>("offset"));
    });
  });
  b.on("insert_alarm_history_log", [](const Call& c) {
    return with_project_db(c, [&](const database::Pool& p) {
      return alarms::insert_alarm_history_log(p, c.text("tagId"), c.text("message"), c.text("priority"),
                                              c.text("status"));
    });
  });
  b.on("update_alarm_clear_time", [](const Call& c) {
    return with_project_db(c, [&](const database::Pool& p) { return alarms::update_alarm_clear_time(p, c.text("tagId")); });
  });
  b.on("ack_alarm", [](const Call& c) {
    return with_project_db(c, [&](const database::Pool& p) { return alarms::ack_alarm(p, c.get<std::int64_t>("id")); });
  });
  b.on("ack_all_alarms", [](const Call& c) {
    return with_project_db(c, [](const database::Pool& p) { return alarms::ack_all_alarms(p); });
  });
  b.on("get_user_settings", [](const Call& c) {
    return with_project_db(c, [&](const database::Pool& p) { return projects::get_user_settings(p, c.text("key")); });
  });
  b.on("save_user_settings", [](const Call& c) {
    return with_project_db(c, [&](const database::Pool& p) {
      return projects::save_user_settings(p, c.text("key"), c.text("value"));
    });
  });
  b.on("save_audit_log", [](const Call& c) {
    return with_project_db(c, [&](const database::Pool& p) {
      return accounts::save_audit_log(p, audit_user(c), c.get<records::AuditLogPayload>("payload"));
    });
  });
}

void add_update_bodies(CommandBodies& b) {
  b.on("check_for_update", [](const Call& c) {
    return updates::check_for_update(current_updater(c.app()), c.app().version);
  });
  b.on("download_update", [](const Call& c) {
    AppHandle& app = c.app();
    updates::DownloadHooks hooks;
    hooks.progress = [&app](unsigned percent) {
      if (app.emit_event) app.emit_event("update-progress", std::to_string(percent));
    };
    hooks.stop_server = [&app] {
      if (app.stop_communication_server) app.stop_communication_server();
    };
    // The reply goes out first; the program ends once the pages had time to
    // show that the installer runs.
    hooks.installed = [&app] {
      if (app.emit_event) app.emit_event("update-downloaded", "true");
      std::thread([&app] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (app.exit_process) app.exit_process(0);
      }).detach();
    };
    return updates::download_update(current_updater(app), hooks);
  });
  b.on("install_update", [](const Call& c) -> std::expected<void, std::string> {
    if (!c.app().restart_application) return std::unexpected(std::string("the application cannot restart itself here"));
    c.app().restart_application();
    return {};
  });
  // The remote-support program is offered for Windows only; nothing is
  // downloaded or opened on this platform.
  b.on("launch_remote_support", [](const Call&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Remote support is not available on this platform"));
  });
}

}  // namespace

void add_capability_bodies(CommandBodies& b) {
  add_project_bodies(b);
  add_database_bodies(b);
  add_update_bodies(b);
  add_device_bodies(b);
}

CommandBodies all_bodies() {
  CommandBodies b;
  add_system_bodies(b);
  add_window_bodies(b);
  add_viewer_bodies(b);
  add_dialog_bodies(b);
  add_capability_bodies(b);
  return b;
}

}  // namespace ombrel::desktop::commands
