#include "control/control_write.h"

#include "bacnet/control.h"
#include "records/record.h"

#include "expr/modbus_expr.h"
#include "modbus/modbus_write.h"
#include "database/swappable_pool.h"
#include "util/log.h"
#include "util/runtime.h"
#include "tags/comm_events.h"
#include "accounts/web_control.h"
#include "control/rest_control.h"
#include "tags/tag_cache.h"
#include "util/number_text.h"
#include "util/text.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace ombrel::control {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

constexpr std::string_view kPrefix = "[Control]";

std::string num(double v) { return util::number_text::plain_decimal(v); }

json success_reply() { return json{{"status", "success"}}; }
json error_reply(std::string_view message) { return json{{"message", message}, {"status", "error"}}; }

// A whole number of the type's range, or the refusal.
std::expected<std::int64_t, std::string> whole_in(double v, std::int64_t lo, std::int64_t hi, std::string_view type) {
  const double r = std::round(v);
  // Scaling leaves binary noise (0.3 / 0.1 = 2.9999999999999996); anything
  // further from a whole number is a real fraction the register cannot hold.
  if (std::fabs(v - r) > 1e-9 * std::max(1.0, std::fabs(v)))
    return std::unexpected(fmt::format("Value {} is not a whole number for {}", num(v), type));
  if (r < static_cast<double>(lo) || r > static_cast<double>(hi))
    return std::unexpected(fmt::format("Value {} is outside the {} range ({} to {})", num(v), type, lo, hi));
  return static_cast<std::int64_t>(r);
}

std::vector<std::uint16_t> split32(std::uint32_t raw, std::string_view order) {
  const std::uint16_t a = raw >> 24, b = (raw >> 16) & 0xFF, c = (raw >> 8) & 0xFF, d = raw & 0xFF;
  // Inverse of the poll's assembly: the wire bytes that decode to raw.
  if (order == "CDAB") return {static_cast<std::uint16_t>((c << 8) | d), static_cast<std::uint16_t>((a << 8) | b)};
  if (order == "BADC") return {static_cast<std::uint16_t>((b << 8) | a), static_cast<std::uint16_t>((d << 8) | c)};
  if (order == "DCBA") return {static_cast<std::uint16_t>((d << 8) | c), static_cast<std::uint16_t>((b << 8) | a)};
  return {static_cast<std::uint16_t>((a << 8) | b), static_cast<std::uint16_t>((c << 8) | d)};
}

struct ControlContext {
  std::optional<ControlTagRow> row;
  std::string ui_comm_type;
  std::string comm_type = "tcp";
  std::optional<std::string> restapi_config;
  std::shared_ptr<const modbus::CommPortMap> ports;
};

std::optional<std::string> config_text(const database::Pool& pool, std::string_view key) {
  auto v = pool.query_value(database::Cached{"SELECT value FROM configs WHERE key = ?"}, key);
  if (!v || !*v) return std::nullopt;
  return database::value_text(**v);
}

// The port table of the last settings texts it was built from. Parsing the
// settings costs more than the rest of a write; comparing the texts read with
// the tag costs next to nothing and sees every change, whoever made it (a
// settings save, a project switch, another program writing the file).
class PortMapMemo {
 public:
  std::shared_ptr<const modbus::CommPortMap> get(const std::string& ui_comm_type, const std::optional<std::string>& tcp,
                                         const std::optional<std::string>& rtu) {
    std::lock_guard lock(mutex_);
    if (!ports_ || ui_comm_type != ui_comm_type_ || tcp != tcp_ || rtu != rtu_) {
      ports_ = std::make_shared<const modbus::CommPortMap>(modbus::comm_port_map_of_texts(ui_comm_type, tcp, rtu));
      ui_comm_type_ = ui_comm_type;
      tcp_ = tcp;
      rtu_ = rtu;
    }
    return ports_;
  }

 private:
  std::mutex mutex_;
  std::string ui_comm_type_;
  std::optional<std::string> tcp_, rtu_;
  std::shared_ptr<const modbus::CommPortMap> ports_;
};

PortMapMemo& port_map_memo() {
  static auto* memo = new PortMapMemo();  // lives for the process
  return *memo;
}

ControlContext load_context(const database::Pool& pool, const std::string& id) {
  ControlContext ctx;
  auto conn = pool.acquire();
  if (!conn) return ctx;
  auto rows = (*conn)->query_all(
      database::Cached{
          "SELECT address, comm_port, type, write_expr, scale, priority, data_type FROM tags WHERE id = ? LIMIT 1"},
      id);
  if (!rows || rows->empty()) return ctx;
  const auto& r = rows->front();
  ControlTagRow row;
  row.address = database::value_text(r[0]);
  row.comm_port = database::value_text(r[1]);
  row.type = database::value_text(r[2]).value_or("AO");
  row.write_expr = database::value_text(r[3]);
  row.scale = database::value_double(r[4]);
  if (!row.scale)
    if (auto t = database::value_text(r[4])) {
      auto s = util::text::trim_ascii(*t);
      double d = 0;
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
      if (ec == std::errc() && p == s.data() + s.size() && !s.empty()) row.scale = d;
    }
  row.priority = database::value_text(r[5]);
  row.data_type = database::value_text(r[6]).value_or("Int16");
  ctx.row = std::move(row);
  std::optional<std::string> ui_comm_type, comm_type, tcp, rtu;
  if (auto settings = (*conn)->query_all(database::Cached{
          "SELECT key, value FROM configs WHERE key IN ('ui_commType', 'commType', 'restapiConfig', 'tcpConfig', "
          "'rtuConfig')"}))
    for (const auto& kv : *settings) {
      const auto key = database::value_text(kv[0]).value_or("");
      auto value = database::value_text(kv[1]);
      if (key == "ui_commType") ui_comm_type = std::move(value);
      else if (key == "commType") comm_type = std::move(value);
      else if (key == "restapiConfig") ctx.restapi_config = std::move(value);
      else if (key == "tcpConfig") tcp = std::move(value);
      else if (key == "rtuConfig") rtu = std::move(value);
    }
  ctx.ui_comm_type = ui_comm_type.value_or("");
  ctx.comm_type = comm_type.value_or("tcp");
  ctx.ports = port_map_memo().get(ctx.ui_comm_type, tcp, rtu);
  return ctx;
}

bool is_virtual_type(std::string_view upper) { return upper == "VA" || upper == "VD" || upper == "VSTR"; }

// Stores the value in tags.value (every profile) and in the live cache.
asio::awaitable<void> store_value(const http::DbPoolHandle& db, const http::TagCacheHandle& cache,
                                  const std::string& id, double value) {
  {
    auto guard = co_await database::get_pool(*db);
    // A failed update does not undo a write that already reached the field.
    co_await util::rt::run_blocking(
        [&] { (void)guard.pool().execute(database::Cached{"UPDATE tags SET value = ? WHERE id = ?"}, num(value), id); });
  }
  cache->set(id, value);
}

}  // namespace


std::expected<std::vector<std::uint16_t>, std::string> encode_register_value(double value, std::string_view data_type,
                                                                            std::string_view byte_order) {
  if (!std::isfinite(value)) return std::unexpected(fmt::format("Value {} cannot be written to a register", num(value)));
  if (data_type == "Int16") {
    auto v = whole_in(value, -32768, 32767, data_type);
    if (!v) return std::unexpected(v.error());
    return std::vector<std::uint16_t>{static_cast<std::uint16_t>(static_cast<std::int16_t>(*v))};
  }
  if (data_type == "UInt16") {
    auto v = whole_in(value, 0, 65535, data_type);
    if (!v) return std::unexpected(v.error());
    return std::vector<std::uint16_t>{static_cast<std::uint16_t>(*v)};
  }
  if (data_type == "Int32") {
    auto v = whole_in(value, INT32_MIN, INT32_MAX, data_type);
    if (!v) return std::unexpected(v.error());
    return split32(static_cast<std::uint32_t>(static_cast<std::int32_t>(*v)), byte_order);
  }
  if (data_type == "UInt32") {
    auto v = whole_in(value, 0, UINT32_MAX, data_type);
    if (!v) return std::unexpected(v.error());
    return split32(static_cast<std::uint32_t>(*v), byte_order);
  }
  if (data_type == "Float32") {
    if (std::fabs(value) > std::numeric_limits<float>::max())
      return std::unexpected(fmt::format("Value {} is outside the Float32 range", num(value)));
    return split32(std::bit_cast<std::uint32_t>(static_cast<float>(value)), byte_order);
  }
  return std::unexpected(fmt::format("Data type '{}' cannot be written", data_type));
}

double control_write_value(double requested, const ControlTagRow& row) {
  double write_value = requested;
  auto expressed = expr::apply_expression(num(requested), row.write_expr);
  {
    auto s = util::text::trim_ascii(expressed);
    double d = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (ec == std::errc() && p == s.data() + s.size() && !s.empty()) write_value = d;
  }
  if (!row.write_expr || row.write_expr->empty()) {
    if (row.scale && *row.scale > 0 && *row.scale != 1.0) {
      const double before = write_value;
      write_value = write_value / *row.scale;
      util::log::println(fmt::format("{} Scale inverse applied: {} / {} = {}", kPrefix, num(before), num(*row.scale),
                               num(write_value)));
    }
  }
  return write_value;
}

std::expected<std::optional<ModbusWritePlan>, std::string> plan_modbus_write(const modbus::CommPortMap& table,
                                                                            const ControlTagRow& row,
                                                                            std::string_view tag_id,
                                                                            double write_value) {
  const std::string address = row.address.value_or("");
  auto prefix = modbus::split_unit_address(address);
  const int r = modbus::tag_register_number(prefix.register_text, tag_id);
  auto point = modbus::modbus_point(r, util::text::to_upper_ascii(row.type));
  if (!point) {
    if (point.error() == modbus::PointError::no_address) return std::optional<ModbusWritePlan>{};
    return std::unexpected(fmt::format("Address {} is outside the Modbus address range", r));
  }
  if (point->read_fc == 2 || point->read_fc == 4)
    return std::unexpected(fmt::format("Address {} is a read-only {} and cannot be written", r,
                                       point->read_fc == 2 ? "discrete input" : "input register"));
  auto target = modbus::resolve_tag_port(table, row.comm_port, tag_id, prefix.slave_id);
  if (target.port.empty()) return std::unexpected(std::string("No Modbus port is configured for this tag"));
  ModbusWritePlan plan;
  plan.port = std::move(target.port);
  plan.slave_id = target.slave_id;
  plan.offset = point->offset;
  plan.register_number = r;
  if (point->read_fc == 1) {
    plan.function_code = 5;
    plan.coil_value = write_value;
    return plan;
  }
  auto words = encode_register_value(write_value, row.data_type, modbus::kTagByteOrder);
  if (!words) return std::unexpected(words.error());
  if (static_cast<std::uint32_t>(plan.offset) + words->size() - 1 > 65535)
    return std::unexpected(fmt::format("Address {} is outside the Modbus address range", r));
  plan.function_code = words->size() == 1 ? 6 : 16;
  plan.words = std::move(*words);
  return plan;
}

asio::awaitable<json> logic_control(std::string tag_group, std::string id, double value, http::DbPoolHandle db,
                                    http::TagCacheHandle cache, http::ServerType server) {
  if (accounts::web_control_refused(server)) {
    util::log::println(fmt::format("{} logic_control: Web server write rejected (allow_control is false)", kPrefix));
    tags::record_control_result(id, value, false, "웹 원격 제어가 꺼져 있습니다");
    co_return error_reply(accounts::kWebControlOffMessage);
  }
  util::log::println(fmt::format("{} logic_control [{}] {} = {}", kPrefix, tag_group, id, num(value)));

  // The database guard covers the reads and the final store only: a device
  // that takes its time must not hold up a project switch.
  ControlContext ctx;
  {
    auto guard = co_await database::get_pool(*db);
    ctx = co_await util::rt::run_blocking([&] { return load_context(guard.pool(), id); });
  }
  if (!ctx.row) {
    util::log::println(fmt::format("{} logic_control: Tag {} not found in DB", kPrefix, id));
    tags::record_control_result(id, value, false, "태그를 찾을 수 없습니다");
    co_return error_reply("Tag not found");
  }
  const ControlTagRow& row = *ctx.row;
  const double write_value = control_write_value(value, row);
  const std::string upper = util::text::to_upper_ascii(row.type);
  util::log::println(fmt::format("{} logic_control CHECK: id={}, tag_type='{}', tag_type_upper='{}'", kPrefix, id, row.type,
                           upper));

  const bool is_virtual = is_virtual_type(upper);
  const std::string port_text = row.comm_port.value_or("default");
  const bool is_restapi = !is_virtual && ctx.comm_type == "restapi";
  const bool is_bacnet = !is_virtual && (port_text.starts_with("bacnet") || ctx.comm_type == "bacnet_ip" ||
                                         ctx.comm_type == "bacnet_mstp");
  util::log::println(fmt::format("{} logic_control FLAGS: is_virtual_tag={}, is_bacnet={}, is_restapi={}", kPrefix,
                           is_virtual, is_bacnet, is_restapi));

  auto fail = [&](std::string_view event_text, const std::string& message) {
    tags::record_control_result(id, write_value, false, event_text);
    return error_reply(message);
  };

  if (is_restapi) {
    auto settings = parse_restapi_settings(ctx.restapi_config);
    auto prefix = modbus::split_unit_address(row.address.value_or(""));
    const int address_number = modbus::tag_register_number(prefix.register_text, id);
    auto send = [&] {
      return rest_control_write(settings, id, row.type, address_number, write_value,
                                std::chrono::duration_cast<std::chrono::milliseconds>(kControlExchangeBound));
    };
    RestWriteOutcome outcome = co_await util::rt::run_blocking(send);
    if (outcome.kind == RestWriteOutcome::failed) co_return fail(outcome.event_text, outcome.message);
    co_await store_value(db, cache, id, write_value);
    // A read-only type never reached the device: its event shows what was stored.
    tags::record_control_result(id, outcome.kind == RestWriteOutcome::read_only ? write_value : value, true, "");
    co_return success_reply();
  }

  if (is_bacnet) {
    std::optional<std::string> modbus_ip;
    nlohmann::json ip_config;
    {
      auto guard = co_await database::get_pool(*db);
      co_await util::rt::run_blocking([&] {
        if (auto t = config_text(guard.pool(), "modbusConfig"))
          if (auto v = records::parse_value(*t); v && v->is_object() && v->contains("ip") && (*v)["ip"].is_string())
            modbus_ip = (*v)["ip"].get<std::string>();
        if (auto t = config_text(guard.pool(), "bacnetIpConfig"))
          if (auto v = records::parse_value(*t)) ip_config = std::move(*v);
      });
    }
    auto prefix = modbus::split_unit_address(row.address.value_or(""));
    auto plan = bacnet::plan_control_write(row.comm_port, modbus_ip, ip_config.is_null() ? nullptr : &ip_config,
                                           row.type, modbus::tag_register_number(prefix.register_text, id), row.priority);
    std::expected<void, std::string> written = plan ? std::expected<void, std::string>{}
                                                    : std::unexpected(plan.error());
    if (plan) {
      util::log::println(fmt::format("{} {}", kPrefix, bacnet::describe_control_write(*plan, write_value)));
      auto task = bacnet::write_property_request(plan->connection, plan->object_type, plan->instance, write_value,
                                                 static_cast<std::uint8_t>(plan->priority));
      written = co_await std::move(task);
    }
    if (!written) {
      util::log::println(fmt::format("{} logic_control BACnet Write Failed: {}", kPrefix, written.error()));
      co_return fail("BACnet 쓰기 실패", written.error());
    }
    co_await store_value(db, cache, id, write_value);
    tags::record_control_result(id, value, true, "");
    co_return success_reply();
  }

  if (!is_virtual) {
    auto plan = plan_modbus_write(*ctx.ports, row, id, write_value);
    if (!plan) {
      util::log::println(fmt::format("{} logic_control Modbus Write Failed: {}", kPrefix, plan.error()));
      co_return fail("Modbus 쓰기 실패", plan.error());
    }
    if (*plan) {
      const ModbusWritePlan& p = **plan;
      util::log::println(fmt::format("{} Sending Modbus Write: port={}, slave={}, fc={}, offset={}, value={}", kPrefix,
                               p.port, p.slave_id, p.function_code, p.offset, num(write_value)));
      modbus::WriteOutcome outcome;
      if (p.function_code == 16) {
        auto task = modbus::native_modbus_write_registers(p.port, p.slave_id, p.offset, p.words);
        outcome = co_await std::move(task);
      } else {
        const double raw = p.function_code == 5 ? p.coil_value : static_cast<double>(p.words.front());
        auto task = modbus::native_modbus_write(p.port, p.slave_id, p.function_code, p.offset, raw);
        outcome = co_await std::move(task);
      }
      if (!outcome) {
        util::log::println(fmt::format("{} logic_control Modbus Write Failed: {}", kPrefix, outcome.error()));
        co_return fail("Modbus 쓰기 실패", outcome.error());
      }
      // The next poll brings the device's value into the cache.
      tags::record_control_result(id, value, true, "");
      co_return success_reply();
    }
  }

  util::log::println(fmt::format("{} logic_control: Non-Modbus address '{}', updating DB directly for tag {}", kPrefix,
                           row.address.value_or("0"), id));
  co_await store_value(db, cache, id, write_value);
  tags::record_control_result(id, value, true, "");
  co_return success_reply();
}

}  // namespace ombrel::control
