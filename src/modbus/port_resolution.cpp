/*
 * Turns stored port settings into a lookup table, and a tag's port text, address and id into a
 * target and a Modbus point. Settings arrive from the configs table or as texts, and both routes
 * end in the same assembly step, so equal settings give equal tables. The table has to be filled
 * before tags are resolved against it, and resolving leaves it unchanged. The register arithmetic
 * needs no table, just the number and the tag type.
 */
#include "modbus/port_resolution.h"

#include "database/pool.h"
#include "records/record.h"
#include "tags/tag_ids.h"
#include "util/text.h"

namespace ombrel::modbus {

using nlohmann::json;

namespace {

std::optional<json> parsed_json(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = records::parse_value(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<json> config_json(const database::Pool& pool, std::string_view key) {
  auto v = pool.query_value("SELECT value FROM configs WHERE key = ?", key);
  // Both layers of the result have to hold a value before the double dereference below.
  if (!v || !*v) return std::nullopt;
  return parsed_json(database::value_text(**v));
}

std::string config_text(const database::Pool& pool, std::string_view key) {
  auto v = pool.query_value("SELECT value FROM configs WHERE key = ?", key);
  if (!v || !*v) return {};
  return database::value_text(**v).value_or("");
}

}  // namespace

CommPortMap build_comm_port_map(std::string_view ui_comm_type, const std::optional<json>& tcp_config,
                                const std::optional<json>& rtu_config) {
  CommPortMap table;
  if (ui_comm_type == "rtu") {
    // Order matters twice: the first kind gets the first chance at the default target, and the
    // second kind overwrites entries stored under the same key, such as a TCP label "COM1" over
    // the serial port COM1.
    if (rtu_config) resolve_rtu_channel(*rtu_config, table, true);
    if (tcp_config) resolve_tcp_target(*tcp_config, table, table.default_port.empty());
  } else {
    if (tcp_config) resolve_tcp_target(*tcp_config, table, true);
    if (rtu_config) resolve_rtu_channel(*rtu_config, table, table.default_port.empty());
  }
  if (table.default_port.empty() && !table.entries.empty()) {
    table.default_port = table.entries.begin()->second.port;
    table.default_slave = table.entries.begin()->second.slave_id;
  }
  return table;
}

CommPortMap load_comm_port_map(const database::Pool& pool) {
  return build_comm_port_map(config_text(pool, "ui_commType"), config_json(pool, "tcpConfig"),
                             config_json(pool, "rtuConfig"));
}

CommPortMap comm_port_map_of_texts(std::string_view ui_comm_type, const std::optional<std::string>& tcp_config,
                                   const std::optional<std::string>& rtu_config) {
  return build_comm_port_map(ui_comm_type, parsed_json(tcp_config), parsed_json(rtu_config));
}

SlavePrefix split_unit_address(std::string_view address) { return parse_slave_prefix(address); }

PortTarget resolve_tag_port(const CommPortMap& table, const std::optional<std::string>& comm_port,
                            std::string_view tag_id, std::optional<std::uint8_t> unit) {
  // A comm_port of nothing but whitespace counts as absent, so the id still gets its chance to
  // name the port.
  std::optional<std::string> port_text;
  if (comm_port) {
    std::string t(util::text::trim_unicode(*comm_port));
    if (!t.empty()) port_text = std::move(t);
  }
  if (!port_text) port_text = tags::port_from_tag_id(tag_id);
  const PortTarget* hit = nullptr;
  if (port_text) {
    std::string key(util::text::trim_unicode(*port_text));
    // Hosts and serial ports are stored as written and upper-cased, so "com3" finds COM3. A TCP
    // label is stored just as written: "line1" does not find "Line1".
    if (auto it = table.entries.find(key); it != table.entries.end()) hit = &it->second;
    else if (auto up = table.entries.find(util::text::to_upper_ascii(key)); up != table.entries.end()) hit = &up->second;
  }
  // An unknown port is no error; the tag silently goes to the default target.
  PortTarget out = hit ? *hit : PortTarget{table.default_port, table.default_slave};
  if (unit) out.slave_id = *unit;
  return out;
}

int tag_register_number(std::string_view register_text, std::string_view tag_id) {
  return tags::register_from_address(register_text, tag_id);
}

std::expected<ModbusPoint, PointError> modbus_point(int r, std::string_view tag_type) {
  if (r <= 0) return std::unexpected(PointError::no_address);
  std::uint8_t fc = 0;
  // Signed and wider than the result, so that 40000 gives -1 and 65537 gives 65536, and the range
  // check sees both before the cast to 16 bits.
  std::int64_t offset = 0;
  // 40010 becomes function code 3 at offset 9, and 10001 becomes code 2 at offset 0. An AI tag at
  // 50000 falls through to code 3 at offset 49999.
  if (r >= 40000 && r <= 49999) fc = 3, offset = std::int64_t{r} - 40001;
  else if (r >= 30000 && r <= 39999) fc = 4, offset = std::int64_t{r} - 30001;
  else if (r >= 10000 && r <= 19999) fc = 2, offset = std::int64_t{r} - 10001;
  else fc = (tag_type == "AI" || tag_type == "AO") ? 3 : 1, offset = std::int64_t{r} - 1;
  // 40000 and friends name no point: polling or writing them at offset 0
  // would reach an unrelated register.
  if (offset < 0 || offset > 65535) return std::unexpected(PointError::out_of_range);
  return ModbusPoint{fc, static_cast<std::uint16_t>(offset)};
}

}  // namespace ombrel::modbus
