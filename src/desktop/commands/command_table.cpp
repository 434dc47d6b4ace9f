/*
 * Holds the commands as compile-time data and answers lookups by name over it. Small helpers each
 * describe one argument, cmd packs them into a row, and kTable lists the rows. The dispatcher gets
 * a row through find_command, walks its arguments in row order to check and read them, and uses
 * the row's kind to run the call at once or hand it to its spawn function. The data is constant
 * and has static storage, so threads can read it without a lock and pointers or views into it stay
 * valid after a call has returned.
 */
#include "desktop/commands/command_table.h"

namespace ombrel::desktop::commands {
namespace {

using K = CommandKind;
using T = ArgType;
using S = StateName;

// A required payload argument. The braces fill ArgSpec by position (kind, key, type, optional,
// state), so reordering the fields of that struct would silently shift the values given in these
// helpers or stop them compiling.
constexpr ArgSpec arg(std::string_view key, ArgType t) { return {ArgKind::payload, key, t, false, {}}; }
// Like arg, but the fourth value marks it optional: a missing key or a JSON null then becomes an
// empty value instead of an error.
constexpr ArgSpec opt(std::string_view key, ArgType t) { return {ArgKind::payload, key, t, true, {}}; }
// Asks for the calling window. The key stays empty and the type is only a filler, because the
// dispatcher reads a type for payload arguments alone; for this kind it checks that the call came
// with a window.
constexpr ArgSpec window() { return {ArgKind::window, {}, T::json, false, {}}; }
// Marks a command that uses the application handle. The dispatcher makes no check for this kind,
// so a body that needs an optional part of the application must test for it itself.
constexpr ArgSpec app() { return {ArgKind::app, {}, T::json, false, {}}; }
// Asks for one shared state object. The dispatcher refuses the call when that state is not
// registered, so a body whose row lists it can fetch it without asking first.
constexpr ArgSpec state(StateName s) { return {ArgKind::state, {}, T::json, false, s}; }

// Builds one row from any mix of the helpers above. The order in which they are passed becomes the
// order of the checks, and so decides which error a call with several faults reports.
template <class... A>
constexpr CommandSpec cmd(std::string_view name, CommandKind kind, A... args) {
  // The storage is a fixed array of kMaxArgs entries, now 6. A row with a seventh argument stops
  // the build here with a clear cause; raise the constant if a command needs more.
  static_assert(sizeof...(A) <= kMaxArgs);
  // The arguments fill the array from the front and the rest keep their defaults. A default entry
  // looks like a payload argument with an empty key, so arg_count must be stored with it:
  // window_ping has 3 arguments, and args() then shows entries 0 to 2 and hides the other 3.
  return CommandSpec{name, kind, {args...}, static_cast<std::uint8_t>(sizeof...(A))};
}

// Pages call these names and send these keys, so changing either breaks callers. A body must be
// registered under the same name and read its payload under the same keys and matching types.
// Order within a row matters too: modbus_rtu_connect lists its state before config, so a missing
// state is reported before a bad config. An in_place row runs on the thread that delivers the call
// and holds it up until the body returns; slow or waiting work belongs in a task row.
constexpr CommandSpec kTable[] = {
    // Window, event log and application commands.
    cmd("viewer_ping", K::in_place, state(S::webview_heartbeats)),
    cmd("window_ping", K::in_place, window(), state(S::webview_heartbeats), opt("memoryMb", T::u32)),
    cmd("get_system_telemetry", K::in_place),
    // Hashing the program's files reads tens of megabytes: off the window thread.
    cmd("check_file_integrity", K::task),
    cmd("log_system_message", K::in_place, arg("level", T::text), arg("message", T::text), arg("stack", T::text),
        arg("component", T::text)),
    cmd("get_system_logs", K::in_place),
    cmd("clear_system_logs", K::in_place),
    cmd("resolve_system_log", K::in_place, arg("index", T::u64)),
    cmd("get_local_ip", K::in_place),
    cmd("get_app_version", K::in_place, app()),
    cmd("ensure_communication_server", K::in_place, app()),
    cmd("get_app_data_path", K::in_place),
    cmd("toggle_devtools", K::in_place, window()),
    cmd("close_window", K::in_place, window(), app()),
    cmd("window_minimize", K::in_place, window()),
    cmd("window_maximize", K::in_place, window()),
    cmd("force_close_app", K::in_place, app()),
    cmd("app_close_confirmed", K::in_place, app()),
    cmd("update_window_mode", K::in_place, window(), arg("mode", T::text)),
    cmd("set_lang", K::in_place, app(), arg("lang", T::text)),
    cmd("restore_main_window", K::in_place, app()),
    cmd("get_window_prefs", K::in_place, app(), opt("userId", T::text)),
    cmd("set_window_prefs", K::in_place, app(), opt("userId", T::text), arg("prefs", T::json)),
    cmd("toggle_power_viewer_fullscreen", K::in_place, app()),
    cmd("read_viewer_project", K::in_place, app()),
    cmd("launch_viewer_window", K::task, app(), opt("projectJson", T::text)),
    cmd("open_power_monitoring_window", K::task, app(), opt("projectJson", T::text)),
    cmd("open_mech_monitoring_window", K::task, app(), opt("projectJson", T::text)),
    cmd("open_popout_window", K::task, app(), arg("pageId", T::text), arg("projectPath", T::text)),
    cmd("open_alarm_window", K::task, app()),
    cmd("open_new_project_window", K::task, app(), arg("projectJson", T::text)),
    cmd("open_security_window", K::task, app()),
    cmd("open_bems_window", K::task, app()),
    cmd("launch_native_viewer", K::task, app(), arg("pageId", T::text), arg("projectPath", T::text)),
    // File, folder and project commands.
    cmd("read_project_file", K::in_place, arg("projectPath", T::text), arg("filename", T::text)),
    cmd("write_project_file", K::in_place, arg("projectPath", T::text), arg("filename", T::text),
        arg("dataString", T::text)),
    cmd("open_external_folder", K::in_place, arg("folderPath", T::text)),
    cmd("save_to_downloads", K::in_place, arg("filename", T::text), arg("bytes", T::bytes)),
    cmd("get_projects_list", K::in_place),
    cmd("create_project_folder", K::in_place, arg("projectName", T::text)),
    cmd("delete_project_folder", K::in_place, arg("projectPath", T::text)),
    cmd("rename_project_folder", K::in_place, arg("oldName", T::text), arg("newName", T::text),
        opt("oldPath", T::text)),
    cmd("get_templates", K::in_place, app()),
    cmd("get_svg_symbols", K::in_place, app()),
    cmd("save_svg_symbol", K::in_place, app(), arg("filename", T::text), arg("svgString", T::text)),
    cmd("open_file", K::task, app(), arg("options", T::json)),
    cmd("open_files_multiple", K::task, app(), arg("options", T::json)),
    cmd("save_file", K::task, app(), arg("options", T::json)),
    cmd("save_binary_file", K::task, app(), arg("options", T::json), arg("bytes", T::bytes)),
    cmd("select_folder", K::task, app(), opt("title", T::text), opt("defaultPath", T::text)),
    cmd("select_project_folder", K::task, app()),
    cmd("backup_project", K::task, app(), arg("projectPath", T::text), arg("projectName", T::text),
        opt("includeDb", T::boolean)),
    cmd("import_project", K::task, app(), opt("filePath", T::text), opt("overwrite", T::boolean),
        opt("replaceAccounts", T::boolean)),
    cmd("save_project_as_folder", K::task, app(), opt("srcPath", T::text), arg("projContent", T::text),
        opt("currentName", T::text)),
    cmd("save_project_as", K::task, app(), opt("srcPath", T::text), opt("targetFilePath", T::text),
        arg("projContent", T::text)),
    // Alarm history, settings, audit and update commands.
    cmd("get_alarm_history_logs", K::task, app(), arg("limit", T::u32), arg("offset", T::u32)),
    cmd("insert_alarm_history_log", K::task, app(), arg("tagId", T::text), arg("message", T::text),
        arg("priority", T::text), arg("status", T::text)),
    cmd("update_alarm_clear_time", K::task, app(), arg("tagId", T::text)),
    cmd("ack_alarm", K::task, app(), arg("id", T::i64)),
    cmd("ack_all_alarms", K::task, app()),
    cmd("get_user_settings", K::task, app(), arg("key", T::text)),
    cmd("save_user_settings", K::task, app(), arg("key", T::text), arg("value", T::text)),
    cmd("save_audit_log", K::task, app(), arg("payload", T::audit_payload)),
    cmd("check_for_update", K::task, app()),
    cmd("download_update", K::task, app()),
    cmd("install_update", K::task, app()),
    cmd("launch_remote_support", K::task),
    // Modbus commands.
    cmd("modbus_rtu_connect", K::task, state(S::modbus_state), arg("config", T::json)),
    cmd("modbus_rtu_disconnect", K::task, state(S::modbus_state)),
    cmd("modbus_rtu_read", K::task, arg("request", T::json)),
    cmd("modbus_rtu_write", K::task, arg("request", T::json)),
    cmd("modbus_rtu_discover_tags", K::task, arg("params", T::json), app()),
    cmd("modbus_rtu_test_connection", K::task, arg("config", T::json)),
    cmd("modbus_rtu_status", K::in_place, state(S::modbus_state)),
    cmd("force_tags_update", K::task),
    cmd("start_native_modbus", K::task, app(), state(S::native_engine_state)),
    cmd("stop_native_modbus", K::task, state(S::native_engine_state)),
    cmd("write_native_modbus", K::task, arg("port", T::text), arg("slaveId", T::u8), arg("fc", T::u8),
        arg("address", T::u16), arg("value", T::f64)),
    // BACnet command.
    cmd("get_available_local_ips", K::task, app()),
    // Exhibit device and AI commands.
    cmd("exhibit_wol", K::task, arg("mac", T::text), opt("broadcast", T::text), opt("port", T::u16)),
    cmd("exhibit_artnet_send", K::task, arg("host", T::text), arg("universe", T::u16), arg("data", T::bytes),
        opt("repeat", T::u8)),
    cmd("exhibit_tcp_probe", K::task, arg("host", T::text), arg("port", T::u16), opt("timeoutMs", T::u64)),
    cmd("exhibit_pjlink_status", K::task, arg("host", T::text), opt("port", T::u16), opt("password", T::text)),
    cmd("exhibit_pjlink_power", K::task, arg("host", T::text), opt("port", T::u16), opt("password", T::text),
        arg("on", T::boolean)),
    cmd("exhibit_pjlink_command", K::task, arg("host", T::text), opt("port", T::u16), opt("password", T::text),
        arg("command", T::text)),
    cmd("exhibit_load_config", K::in_place),
    cmd("exhibit_save_config", K::in_place, arg("json", T::text)),
    cmd("ai_add_document", K::task, state(S::db_pool), arg("title", T::text), arg("content", T::text),
        arg("source", T::text), arg("embedding", T::f32_list)),
    cmd("ai_search_documents", K::task, state(S::db_pool), arg("embedding", T::f32_list), arg("limit", T::i32)),
    cmd("ai_delete_document", K::task, state(S::db_pool), arg("id", T::i64)),
    cmd("ai_studio_save", K::task, arg("site", T::text), arg("name", T::text), arg("data", T::bytes)),
    cmd("ai_studio_read_file", K::task, arg("path", T::text)),
    cmd("ai_studio_dwg_to_dxf", K::task, arg("path", T::text)),
    cmd("ai_studio_scan", K::task, arg("root", T::text)),
    cmd("ai_studio_autocad_path", K::in_place),
};

// Adding or removing a row must change this number as well, which catches a row lost in a merge.
// Only the count is checked: a repeated name would still compile, and lookups would reach the
// earlier of the two rows.
static_assert(std::size(kTable) == 95, "the command table has 95 commands");

}  // namespace

// Gives the name that the dispatcher puts in its error text when a command needs a state that is
// not registered. The switch has no default, so a compiler that warns about unhandled enumerators
// can point here when a state is added.
std::string_view state_type_name(StateName s) {
  switch (s) {
    case StateName::webview_heartbeats: return "WebviewHeartbeats";
    case StateName::modbus_state: return "ModbusState";
    case StateName::native_engine_state: return "NativeEngineState";
    case StateName::db_pool: return "SwappableDbPool";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "";
}

// The span covers the static array itself, not a copy, so callers may keep it for the life of the
// program.
std::span<const CommandSpec> command_table() { return kTable; }

// Returns a pointer into the static table, which the dispatcher carries into jobs that run later
// on another thread.
const CommandSpec* find_command(std::string_view name) {
  // Length first, then bytes: no allocation, no folding.
  for (const auto& c : kTable) {
    // The scan goes from the top and stops at the first match. Case counts: "Get_System_Logs" does
    // not find get_system_logs.
    if (c.name.size() == name.size() && c.name == name) return &c;
  }
  // Null is the normal answer for an unknown name; invoke_handler turns it into false, so callers
  // must test the pointer before use.
  return nullptr;
}

}  // namespace ombrel::desktop::commands
