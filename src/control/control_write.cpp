#include "control/control_write.h"

#include "bacnet/control.h"
#include "records/record.h"

#include "expr/modbus_expr.h"
#include "modbus/modbus_write.h"
#include "database/swappable_pool.h"
#include "util/log.h"
#include "util/runtime.h"
#include "tags/comm_events.h"
#include "tags/field_revision.h"
#include "accounts/access_logs.h"
#include "accounts/web_control.h"
#include "control/rest_control.h"
#include "tags/tag_cache.h"
#include "util/number_text.h"
#include "util/text.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace ombrel::control {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

constexpr std::string_view kPrefix = "[Control]";
// Every write's own steps are logged at debug level: a console line per step
// would cost a write its own duration again; failures stay on the console.
constexpr std::string_view kLogTarget = "ombrel_lib::control";

std::string num(double v) { return util::number_text::plain_decimal(v); }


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

// The settings a write goes by.
struct ControlSettings {
  std::string ui_comm_type;
  std::string comm_type = "tcp";
  std::optional<std::string> restapi_config;
  std::shared_ptr<const modbus::CommPortMap> ports;
};

struct ControlContext : ControlSettings {
  std::optional<ControlTagRow> row;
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

// The tag rows writes went to, for the pool and the count of tag and port
// changes they were read at. Every change of a tag's row in this process
// (the tag routes, a port move, a settings save) counts as a field change,
// so a row kept here is the table's row until the count moves or the project
// changes; then all are read again. A change made to the file by another
// program is not counted, so a row is also read again once it is a little
// old.
class TagRowMemo {
 public:
  std::optional<ControlTagRow> find(const database::Pool& pool, const std::string& id) {
    std::lock_guard lock(mutex_);
    if (!current(pool, tags::field_revision())) return std::nullopt;
    auto it = rows_.find(id);
    if (it == rows_.end() || Clock::now() - it->second.read_at > kMaxAge) return std::nullopt;
    return it->second.row;
  }

  // `revision`: the count read before the row was.
  void keep(const database::Pool& pool, std::uint64_t revision, const std::string& id, const ControlTagRow& row) {
    std::lock_guard lock(mutex_);
    if (revision != tags::field_revision()) return;  // changed while it was read
    if (!current(pool, revision)) {
      rows_.clear();
      pool_ = pool.identity();
      revision_ = revision;
    }
    if (rows_.size() >= kMaxRows) rows_.clear();
    rows_.insert_or_assign(id, Kept{row, Clock::now()});
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Kept {
    ControlTagRow row;
    Clock::time_point read_at;
  };
  // Enough for every tag a large site writes to; a bound on memory beyond.
  static constexpr std::size_t kMaxRows = 100000;
  static constexpr auto kMaxAge = std::chrono::seconds(2);

  bool current(const database::Pool& pool, std::uint64_t revision) const {
    if (revision != revision_) return false;
    const auto mine = pool.identity();
    return !pool_.expired() && !pool_.owner_before(mine) && !mine.owner_before(pool_);
  }

  std::mutex mutex_;
  std::weak_ptr<const void> pool_;
  std::uint64_t revision_ = 0;
  std::unordered_map<std::string, Kept> rows_;
};

TagRowMemo& tag_row_memo() {
  static auto* memo = new TagRowMemo();  // lives for the process
  return *memo;
}

// `read`: false when the query failed (the defaults are then returned).
ControlSettings read_settings(database::Connection& conn, bool& read) {
  std::optional<std::string> ui_comm_type, comm_type, tcp, rtu;
  ControlSettings out;
  auto settings = conn.query_all(database::Cached{
      "SELECT key, value FROM configs WHERE key IN ('ui_commType', 'commType', 'restapiConfig', 'tcpConfig', "
      "'rtuConfig')"});
  read = settings.has_value();
  if (settings)
    for (const auto& kv : *settings) {
      const auto key = database::value_text(kv[0]).value_or("");
      auto value = database::value_text(kv[1]);
      if (key == "ui_commType") ui_comm_type = std::move(value);
      else if (key == "commType") comm_type = std::move(value);
      else if (key == "restapiConfig") out.restapi_config = std::move(value);
      else if (key == "tcpConfig") tcp = std::move(value);
      else if (key == "rtuConfig") rtu = std::move(value);
    }
  out.ui_comm_type = ui_comm_type.value_or("");
  out.comm_type = comm_type.value_or("tcp");
  out.ports = port_map_memo().get(out.ui_comm_type, tcp, rtu);
  return out;
}

// The settings as last read through each pooled connection, with the stamp
// they were read at. The desktop program saves settings from its own
// process and many routes of this one write them, so no change count of this
// process alone would do: the stamp moves with every commit of any other
// connection to the file and every settings row this process changes, and
// an unchanged stamp lets a write skip the read. A stamp names its
// connection, and so its file: a project switch needs nothing more.
class SettingsMemo {
 public:
  ControlSettings get(database::Connection& conn) {
    auto stamp = database::settings_stamp(conn);
    if (stamp) {
      std::lock_guard lock(mutex_);
      if (auto it = kept_.find(stamp->connection); it != kept_.end() && it->second.stamp == *stamp)
        return it->second.settings;
    }
    bool read = false;
    ControlSettings settings = read_settings(conn, read);
    // A failed read is tried again by the next write.
    if (stamp && read) {
      std::lock_guard lock(mutex_);
      // Connections come and go over the hours; a pool holds a few dozen at most.
      if (kept_.size() >= kMaxConnections) kept_.clear();
      kept_.insert_or_assign(stamp->connection, Kept{*stamp, settings});
    }
    return settings;
  }

 private:
  struct Kept {
    database::SettingsStamp stamp;
    ControlSettings settings;
  };
  static constexpr std::size_t kMaxConnections = 64;

  std::mutex mutex_;
  std::unordered_map<std::uint64_t, Kept> kept_;
};

SettingsMemo& settings_memo() {
  static auto* memo = new SettingsMemo();  // lives for the process
  return *memo;
}

std::optional<ControlTagRow> read_tag_row(database::Connection& conn, const std::string& id) {
  auto rows = conn.query_all(
      database::Cached{
          "SELECT address, comm_port, type, write_expr, scale, priority, data_type FROM tags WHERE id = ? LIMIT 1"},
      id);
  if (!rows || rows->empty()) return std::nullopt;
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
  return row;
}

ControlContext load_context(const database::Pool& pool, const std::string& id) {
  ControlContext ctx;
  auto conn = pool.acquire();
  if (!conn) return ctx;
  ctx.row = tag_row_memo().find(pool, id);
  if (!ctx.row) {
    const std::uint64_t revision = tags::field_revision();
    ctx.row = read_tag_row(**conn, id);
    if (!ctx.row) return ctx;
    tag_row_memo().keep(pool, revision, id, *ctx.row);
  }
  static_cast<ControlSettings&>(ctx) = settings_memo().get(**conn);
  return ctx;
}

// The context of a write that can go ahead without waiting for anything: the
// tag row already known and an idle connection to check the settings with
// (a short read of the local file). None: the write goes the blocking way.
std::optional<ControlContext> context_in_place(const database::Pool& pool, const std::string& id) {
  auto row = tag_row_memo().find(pool, id);
  if (!row) return std::nullopt;
  auto conn = pool.try_acquire_idle();
  if (!conn) return std::nullopt;
  ControlContext ctx;
  ctx.row = std::move(row);
  static_cast<ControlSettings&>(ctx) = settings_memo().get(**conn);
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
      util::log::debug(kLogTarget, "{} Scale inverse applied: {} / {} = {}", kPrefix, num(before), num(*row.scale),
                       num(write_value));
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

namespace {

// What a driver works with: the request, the tag and the settings read for it.
struct DriverJob {
  const WriteRequest& request;
  const ControlContext& ctx;
  const ControlTagRow& row;
  double write_value = 0;
  const http::DbPoolHandle& db;
};

// How a driver ended. `store`: the value is then stored and cached here (a
// Modbus value comes back with the next poll instead). `event_value`: the
// value the communication event shows.
struct DriverOutcome {
  bool ok = false;
  bool store = false;
  double event_value = 0;
  std::string event_text;  // failures
  std::string message;     // failures
  std::optional<ModbusWritePlan> modbus;
};

DriverOutcome driver_failed(std::string_view event_text, std::string message) {
  return DriverOutcome{false, false, 0, std::string(event_text), std::move(message)};
}

asio::awaitable<DriverOutcome> write_rest(const DriverJob& job) {
  auto settings = parse_restapi_settings(job.ctx.restapi_config);
  auto prefix = modbus::split_unit_address(job.row.address.value_or(""));
  const int address_number = modbus::tag_register_number(prefix.register_text, job.request.id);
  auto send = [&] {
    return rest_control_write(settings, job.request.id, job.row.type, address_number, job.write_value,
                              std::chrono::duration_cast<std::chrono::milliseconds>(kControlExchangeBound));
  };
  RestWriteOutcome outcome = co_await util::rt::run_blocking(send);
  if (outcome.kind == RestWriteOutcome::failed) co_return driver_failed(outcome.event_text, outcome.message);
  // A read-only type never reached the device: its event shows what was stored.
  co_return DriverOutcome{true, true,
                          outcome.kind == RestWriteOutcome::read_only ? job.write_value : job.request.value, {}, {}};
}

asio::awaitable<DriverOutcome> write_bacnet(const DriverJob& job) {
  std::optional<std::string> modbus_ip;
  nlohmann::json ip_config;
  {
    auto guard = co_await database::get_pool(*job.db);
    co_await util::rt::run_blocking([&] {
      if (auto t = config_text(guard.pool(), "modbusConfig"))
        if (auto v = records::parse_value(*t); v && v->is_object() && v->contains("ip") && (*v)["ip"].is_string())
          modbus_ip = (*v)["ip"].get<std::string>();
      if (auto t = config_text(guard.pool(), "bacnetIpConfig"))
        if (auto v = records::parse_value(*t)) ip_config = std::move(*v);
    });
  }
  const ControlTagRow& row = job.row;
  auto prefix = modbus::split_unit_address(row.address.value_or(""));
  auto plan = bacnet::plan_control_write(row.comm_port, modbus_ip, ip_config.is_null() ? nullptr : &ip_config, row.type,
                                         modbus::tag_register_number(prefix.register_text, job.request.id),
                                         row.priority);
  std::expected<void, std::string> written = plan ? std::expected<void, std::string>{} : std::unexpected(plan.error());
  if (plan) {
    // The operator's record of where a BACnet value went: the console keeps it.
    util::log::println(fmt::format("{} {}", kPrefix, bacnet::describe_control_write(*plan, job.write_value)));
    auto task = bacnet::write_property_request(plan->connection, plan->object_type, plan->instance, job.write_value,
                                               static_cast<std::uint8_t>(plan->priority));
    written = co_await std::move(task);
  }
  if (!written) {
    util::log::println(fmt::format("{} logic_control BACnet Write Failed: {}", kPrefix, written.error()));
    co_return driver_failed("BACnet 쓰기 실패", written.error());
  }
  co_return DriverOutcome{true, true, job.request.value, {}, {}};
}

asio::awaitable<DriverOutcome> write_virtual(const DriverJob& job) {
  util::log::debug(kLogTarget, "{} logic_control: Non-Modbus address '{}', updating DB directly for tag {}", kPrefix,
                   job.row.address.value_or("0"), job.request.id);
  co_return DriverOutcome{true, true, job.request.value, {}, {}};
}

asio::awaitable<DriverOutcome> write_modbus(const DriverJob& job) {
  auto plan = plan_modbus_write(*job.ctx.ports, job.row, job.request.id, job.write_value);
  if (!plan) {
    util::log::println(fmt::format("{} logic_control Modbus Write Failed: {}", kPrefix, plan.error()));
    co_return driver_failed("Modbus 쓰기 실패", plan.error());
  }
  // A tag that names no register keeps its value in the database only.
  if (!*plan) co_return co_await write_virtual(job);
  const ModbusWritePlan& p = **plan;
  util::log::debug(kLogTarget, "{} Sending Modbus Write: port={}, slave={}, fc={}, offset={}, value={}", kPrefix, p.port,
                   p.slave_id, p.function_code, p.offset, num(job.write_value));
  modbus::WriteOutcome outcome;
  if (p.function_code == 16) {
    auto task = modbus::native_modbus_write_registers(p.port, p.slave_id, p.offset, p.words);
    outcome = co_await std::move(task);
  } else {
    const double raw = p.function_code == 5 ? p.coil_value : static_cast<double>(p.words.front());
    auto task = modbus::native_modbus_write(p.port, p.slave_id, p.function_code, p.offset, raw);
    outcome = co_await std::move(task);
  }
  DriverOutcome done{true, false, job.request.value, {}, {}, p};
  if (!outcome) {
    util::log::println(fmt::format("{} logic_control Modbus Write Failed: {}", kPrefix, outcome.error()));
    done = driver_failed("Modbus 쓰기 실패", outcome.error());
    done.modbus = p;
  }
  // The next poll brings the device's value into the cache.
  co_return done;
}

using DriverWrite = asio::awaitable<DriverOutcome> (*)(const DriverJob&);
struct DriverEntry {
  Driver driver;
  DriverWrite write;
};
constexpr DriverEntry kDrivers[] = {{Driver::modbus, write_modbus},
                                    {Driver::bacnet, write_bacnet},
                                    {Driver::rest, write_rest},
                                    {Driver::virtual_tag, write_virtual}};

Driver driver_of(const ControlContext& ctx, const ControlTagRow& row) {
  const std::string upper = util::text::to_upper_ascii(row.type);
  if (is_virtual_type(upper)) return Driver::virtual_tag;
  if (ctx.comm_type == "restapi") return Driver::rest;
  const std::string port_text = row.comm_port.value_or("default");
  if (port_text.starts_with("bacnet") || ctx.comm_type == "bacnet_ip" || ctx.comm_type == "bacnet_mstp")
    return Driver::bacnet;
  return Driver::modbus;
}

std::string_view driver_name(Driver d) {
  switch (d) {
    case Driver::modbus: return "modbus";
    case Driver::bacnet: return "bacnet";
    case Driver::rest: return "restapi";
    case Driver::virtual_tag: return "virtual";
  }
  return "";
}

// The write itself, before the control log.
asio::awaitable<WriteResult> carry_out(const WriteRequest& request, const http::DbPoolHandle& db,
                                       const http::TagCacheHandle& cache, std::optional<ControlContext> known) {
  const std::string& id = request.id;
  const double value = request.value;
  if (accounts::web_control_refused(request.origin.server)) {
    util::log::println(fmt::format("{} logic_control: Web server write rejected (allow_control is false)", kPrefix));
    tags::record_control_result(id, value, false, "웹 원격 제어가 꺼져 있습니다");
    co_return WriteResult{WriteResult::Status::refused, std::string(accounts::kWebControlOffMessage)};
  }
  if (!std::isfinite(value)) {
    tags::record_control_result(id, value, false, "쓸 수 없는 값");
    co_return WriteResult{WriteResult::Status::refused, fmt::format("Value {} cannot be written", num(value))};
  }
  util::log::debug(kLogTarget, "{} logic_control [{}] {} = {}", kPrefix, request.tag_group, id, num(value));

  // The database guard covers the reads and the final store only: a device
  // that takes its time must not hold up a project switch.
  ControlContext ctx;
  if (known) {
    ctx = std::move(*known);
  } else {
    auto guard = co_await database::get_pool(*db);
    ctx = co_await util::rt::run_blocking([&] { return load_context(guard.pool(), id); });
  }
  if (!ctx.row) {
    util::log::println(fmt::format("{} logic_control: Tag {} not found in DB", kPrefix, id));
    tags::record_control_result(id, value, false, "태그를 찾을 수 없습니다");
    co_return WriteResult{WriteResult::Status::not_found, "Tag not found"};
  }
  const ControlTagRow& row = *ctx.row;
  const double write_value = request.form == ValueForm::configured ? control_write_value(value, row) : value;
  const Driver driver = driver_of(ctx, row);
  util::log::debug(kLogTarget, "{} logic_control CHECK: id={}, tag_type='{}', driver={}", kPrefix, id, row.type,
                   driver_name(driver));

  const DriverJob job{request, ctx, row, write_value, db};
  DriverOutcome outcome;
  for (const auto& entry : kDrivers)
    if (entry.driver == driver) {
      auto task = entry.write(job);
      outcome = co_await std::move(task);
    }
  if (!outcome.ok) {
    tags::record_control_result(id, write_value, false, outcome.event_text);
    co_return WriteResult{WriteResult::Status::failed, std::move(outcome.message), driver, std::move(outcome.modbus)};
  }
  if (outcome.store) co_await store_value(db, cache, id, write_value);
  tags::record_control_result(id, outcome.event_value, true, "");
  co_return WriteResult{WriteResult::Status::written, {}, driver, std::move(outcome.modbus)};
}

}  // namespace

WriteOrigin engine_origin(std::string engine, std::string route) {
  WriteOrigin origin;
  origin.source = std::move(engine);
  origin.route = std::move(route);
  return origin;
}

namespace {

// A write that went through is logged with its origin's note, a failure with its error.
accounts::ControlAuditRow audit_row(const WriteOrigin& origin, std::string_view id, double value,
                                    const WriteResult& result) {
  return {origin.account, origin.route, std::string(id), value, result.ok(),
          result.ok() ? origin.note : result.message, origin.source, origin.action};
}

}  // namespace

void record_write_audit(const database::Pool& pool, const WriteOrigin& origin, std::string_view id, double value,
                        const WriteResult& result) {
  accounts::record_control_audit(pool, audit_row(origin, id, value, result));
}

namespace {

asio::awaitable<WriteResult> write_and_audit(WriteRequest request, http::DbPoolHandle db, http::TagCacheHandle cache,
                                             std::optional<ControlContext> known) {
  auto task = carry_out(request, db, cache, std::move(known));
  WriteResult result = co_await std::move(task);
  // The control-log row is written behind the answer.
  auto guard = co_await database::get_pool(*db);
  accounts::queue_control_audit(std::move(guard), audit_row(request.origin, request.id, request.value, result));
  co_return result;
}

// A write to a Modbus TCP device whose tag and settings are at hand needs no
// blocking step: its exchange waits on the device's kept connection without
// holding the thread (or, with none kept yet, opens one on the pool). Only
// the port decides; the value is worked out once, by the write itself.
bool goes_in_place(const ControlContext& ctx, const std::string& id) {
  if (!ctx.row || driver_of(ctx, *ctx.row) != Driver::modbus) return false;
  const auto prefix = modbus::split_unit_address(ctx.row->address.value_or(""));
  const auto target = modbus::resolve_tag_port(*ctx.ports, ctx.row->comm_port, id, prefix.slave_id);
  return !target.port.empty() && !modbus::is_serial_port(target.port);
}

}  // namespace

asio::awaitable<WriteResult> write_tag(WriteRequest request, http::DbPoolHandle db, http::TagCacheHandle cache) {
  // A Modbus TCP write whose tag and settings are at hand stays on the
  // caller's thread: each hand-off to another thread costs a wake-up, about
  // as much as the device's whole exchange. Any other write is mostly
  // blocking steps (the tag and settings read, a device's exchange, the
  // stored value): it runs on the blocking pool from the start, so the
  // caller's executor is left and rejoined once instead of once per step.
  const bool on_pool = util::rt::is_blocking_pool(co_await asio::this_coro::executor);
  std::optional<ControlContext> known;
  if (!on_pool) {
    auto guard = co_await database::get_pool(*db);
    known = context_in_place(guard.pool(), request.id);
    if (known && !goes_in_place(*known, request.id)) known.reset();
  }
  const bool in_place = on_pool || known.has_value();
  auto task = write_and_audit(std::move(request), std::move(db), std::move(cache), std::move(known));
  if (in_place) co_return co_await std::move(task);
  auto on_pool_task = util::rt::run_task_on(util::rt::blocking_pool().get_executor(), std::move(task));
  WriteResult result = co_await std::move(on_pool_task);
  co_return result;
}

ControlWriter make_control_writer(http::DbPoolHandle db, http::TagCacheHandle cache) {
  return [db = std::move(db), cache = std::move(cache)](WriteRequest request) -> asio::awaitable<WriteResult> {
    return write_tag(std::move(request), db, cache);
  };
}

}  // namespace ombrel::control
