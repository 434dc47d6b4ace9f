// Bodies of the device and AI commands: the serial Modbus maintenance screen
// and the native engine, the BACnet interface addresses, the exhibit devices
// and the AI tools. Most are coroutines that wait on sockets, the serial line
// or the blocking pool; they hold the call (and its states) until they end.
#include "ai/document_store.h"
#include "ai/drawing_conversion.h"
#include "ai/studio_files.h"
#include "bacnet/local_ips.h"
#include "database/sqlite.h"
#include "database/swappable_pool.h"
#include "desktop/commands/desktop_bodies.h"
#include "exhibit/artnet.h"
#include "exhibit/device_list.h"
#include "exhibit/pjlink.h"
#include "exhibit/wake_probe.h"
#include "modbus/engine_commands.h"
#include "modbus/engine_state.h"
#include "desktop/commands/maintenance_commands.h"
#include "desktop/commands/serial_discovery.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::desktop::commands {
namespace {

using S = StateName;
namespace asio = boost::asio;
using Bytes = std::vector<std::uint8_t>;

// A file's bytes as the shell's binary reply.
asio::awaitable<Outcome> as_bytes(asio::awaitable<std::expected<Bytes, std::string>> work) {
  // The awaitable can only be moved, and it is consumed here: nothing of the wrapped work may be
  // awaited a second time.
  auto r = co_await std::move(work);
  if (!r) co_return std::unexpected(r.error());
  // Moves the buffer into the reply, so a large drawing is not copied. Returning the vector by
  // itself would not mark it as a raw binary reply.
  co_return Reply::raw(std::move(*r));
}

// Both parameters are taken by value so that they live in the coroutine's frame. The lambda that
// starts this returns at once, and references to its temporaries would dangle at the first
// suspension.
asio::awaitable<Outcome> discover_tags(nlohmann::json params, std::shared_ptr<modbus::ModbusAppHandle> app) {
  // The app handle passes the dispatcher's checks even when it carries no engine, so the null test
  // has to come before the dereference below.
  if (!app) co_return std::unexpected(std::string("the Modbus engine is not available in this process"));
  // The callee gets a plain reference to the engine handle; the shared pointer in this frame keeps
  // the object alive until the await ends.
  co_return detail::to_outcome(co_await modbus_rtu_discover_tags(std::move(params), *app));
}

// The configured BACnet/IP interface text, none without a row or a database.
std::optional<std::string> bacnet_ip_config(const Call& c) {
  // The table row for get_available_local_ips lists only the app, so the dispatcher has not
  // checked for the database. Without this test the fetch below would rely on a state that may not
  // be registered.
  if (!c.has_state(S::db_pool)) return std::nullopt;
  // Waits for read access on the current thread, which suits a task command but not the window
  // thread. The guard must stay in scope while its pool is used, hence the named variable.
  auto guard = c.state<database::SwappableDbPool>(S::db_pool).read_blocking();
  auto v = guard.pool().query_value("SELECT value FROM configs WHERE key = ?", std::string("bacnetIpConfig"));
  // The outer test covers a failed query and the inner one a missing value. Both end as none, so
  // the address lookup goes on without a configured interface instead of failing.
  if (!v || !*v) return std::nullopt;
  return database::value_text(**v);
}

// Shorthand for the document commands. Their rows declare the database state, so the dispatcher
// has already refused the call if it is absent; use it only in bodies whose rows do the same.
const database::SwappableDbPool& db_pool(const Call& c) { return c.state<database::SwappableDbPool>(S::db_pool); }

// Each name must match a table row, and each key must be declared in that row, because the call
// holds only the values that the row made the dispatcher read.
void add_modbus_bodies(CommandBodies& b) {
  b.on("modbus_rtu_connect", [](const Call& c) {
    return modbus_rtu_connect(c.state<modbus::ModbusState>(S::modbus_state), c.json("config"));
  });
  b.on("modbus_rtu_disconnect", [](const Call& c) {
    return modbus_rtu_disconnect(c.state<modbus::ModbusState>(S::modbus_state));
  });
  b.on("modbus_rtu_read", [](const Call& c) { return modbus_rtu_read(c.json("request")); });
  b.on("modbus_rtu_write", [](const Call& c) { return modbus_rtu_write(c.json("request")); });
  b.on("modbus_rtu_test_connection", [](const Call& c) { return modbus_rtu_test_connection(c.json("config")); });
  b.on("modbus_rtu_status", [](const Call& c) { return modbus_rtu_status(c.state<modbus::ModbusState>(S::modbus_state)); });
  b.on("force_tags_update", [](const Call&) { return force_tags_update(); });
  // Goes through the wrapper above because the engine handle may be null and must be kept alive
  // across the waits.
  b.on("modbus_rtu_discover_tags", [](const Call& c) { return discover_tags(c.json("params"), c.app().modbus); });
  // The return type is spelled out because the two return statements have different types, an
  // unexpected string and the engine's own result, from which a lambda cannot deduce one.
  b.on("start_native_modbus", [](const Call& c) -> std::expected<bool, std::string> {
    if (!c.app().modbus) return std::unexpected(std::string("the Modbus engine is not available in this process"));
    return ombrel::modbus::start_native_modbus(*c.app().modbus);
  });
  // Stopping works on the registered engine state, while starting works on the app's engine
  // handle; the two commands therefore have different preconditions and different refusal texts.
  b.on("stop_native_modbus", [](const Call& c) {
    return ombrel::modbus::stop_native_modbus(c.state<modbus::NativeEngineState>(S::native_engine_state));
  });
  b.on("write_native_modbus", [](const Call& c) {
    // The types asked for here must be those the dispatcher stored: u8 in the row gives
    // std::uint8_t, u16 gives std::uint16_t and f64 gives double. Changing a type in the table
    // means changing it here as well.
    return ombrel::modbus::write_native_modbus(c.text("port"), c.get<std::uint8_t>("slaveId"), c.get<std::uint8_t>("fc"),
                                         c.get<std::uint16_t>("address"), c.get<double>("value"));
  });
  b.on("get_available_local_ips", [](const Call& c) { return bacnet::available_local_ips(bacnet_ip_config(c)); });
}

void add_exhibit_bodies(CommandBodies& b) {
  b.on("exhibit_wol", [](const Call& c) {
    // The optional values are handed on as they are. An absent port stays an empty optional rather
    // than becoming 0, so the exhibit function can tell "not given" from a number.
    return exhibit::exhibit_wol(c.text("mac"), c.opt_text("broadcast"), c.opt<std::uint16_t>("port"));
  });
  // The send gives no count, so the page gets null.
  b.on("exhibit_artnet_send", [](const Call& c) {
    return exhibit::exhibit_artnet_send(c.text("host"), c.get<std::uint16_t>("universe"), c.bytes("data"),
                                        c.opt<std::uint8_t>("repeat"));
  });
  b.on("exhibit_tcp_probe", [](const Call& c) {
    return exhibit::exhibit_tcp_probe(c.text("host"), c.get<std::uint16_t>("port"), c.opt<std::uint64_t>("timeoutMs"));
  });
  b.on("exhibit_pjlink_status", [](const Call& c) {
    return exhibit::exhibit_pjlink_status(c.text("host"), c.opt<std::uint16_t>("port"), c.opt_text("password"));
  });
  b.on("exhibit_pjlink_power", [](const Call& c) {
    return exhibit::exhibit_pjlink_power(c.text("host"), c.opt<std::uint16_t>("port"), c.opt_text("password"),
                                         c.get<bool>("on"));
  });
  b.on("exhibit_pjlink_command", [](const Call& c) {
    return exhibit::exhibit_pjlink_command(c.text("host"), c.opt<std::uint16_t>("port"), c.opt_text("password"),
                                           c.text("command"));
  });
  b.on("exhibit_load_config", [](const Call&) { return exhibit::exhibit_load_config(); });
  b.on("exhibit_save_config", [](const Call& c) { return exhibit::exhibit_save_config(c.text("json")); });
}

void add_ai_bodies(CommandBodies& b) {
  b.on("ai_add_document", [](const Call& c) {
    // The embedding was read as an f32_list, which the dispatcher stores as a vector of float;
    // asking for a vector of double would not match it.
    return ai::ai_add_document(db_pool(c), c.text("title"), c.text("content"), c.text("source"),
                               c.get<std::vector<float>>("embedding"));
  });
  b.on("ai_search_documents", [](const Call& c) {
    return ai::ai_search_documents(db_pool(c), c.get<std::vector<float>>("embedding"), c.get<std::int32_t>("limit"));
  });
  b.on("ai_delete_document", [](const Call& c) { return ai::ai_delete_document(db_pool(c), c.get<std::int64_t>("id")); });
  b.on("ai_studio_scan", [](const Call& c) { return ai::ai_studio_scan(c.text("root")); });
  // The file comes back as bytes or an error text, and as_bytes turns the bytes into a binary
  // reply instead of a JSON list of numbers.
  b.on("ai_studio_read_file", [](const Call& c) { return as_bytes(ai::ai_studio_read_file(c.text("path"))); });
  b.on("ai_studio_save", [](const Call& c) { return ai::ai_studio_save(c.text("site"), c.text("name"), c.bytes("data")); });
  // The DXF file's bytes: its text need not be UTF-8, and the view decodes
  // the buffer itself.
  b.on("ai_studio_dwg_to_dxf", [](const Call& c) { return as_bytes(ai::ai_studio_dwg_to_dxf(c.text("path"))); });
  b.on("ai_studio_autocad_path", [](const Call&) { return ai::ai_studio_autocad_path(); });
}

}  // namespace

// Only attaches bodies. The dispatcher looks a name up in the command table first, so a body
// registered here without a row there can never be reached by a page.
void add_device_bodies(CommandBodies& b) {
  add_modbus_bodies(b);
  add_exhibit_bodies(b);
  add_ai_bodies(b);
}

}  // namespace ombrel::desktop::commands
