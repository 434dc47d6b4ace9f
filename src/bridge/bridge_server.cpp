/*
 * Runs the life cycle of the bridge around two process-wide counters, the generation and the
 * number of open listeners. start_bridge reads the settings and spawns run_bridge_server, which
 * loads the remaining inputs, spawns the poller, binds the Modbus listener and then sleeps until
 * its generation is over. restart_bridge raises the generation, which is the only stop signal:
 * listener and poller each notice it by themselves. Points, configuration and store are shared
 * through shared pointers, so each task keeps alive what it uses.
 */
#include "bridge/bridge_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <charconv>

#include <fmt/format.h>

#include "bacnet/client.h"
#include "bridge/bridge_live.h"
#include "bridge/bridge_poller.h"
#include "bridge/bridge_space.h"
#include "bridge/modbus_tcp_server.h"
#include "process/panic_hook.h"
#include "records/record.h"
#include "util/log.h"
#include "util/runtime.h"
#include "util/text.h"

namespace ombrel::bridge {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

// Raised only by restart_bridge, so a first start without a restart runs as generation 0.
std::atomic<std::uint64_t> g_generation{0};
// Open listeners: a listener of an old generation that is still closing
// must not report the bridge stopped after the new one has opened.
std::atomic<int> g_listeners{0};

// Counts one open listener for as long as it lives, also when the task is
// dropped with its runtime.
struct ListenerCount {
  ListenerCount() { ++g_listeners; }
  ~ListenerCount() { --g_listeners; }
  ListenerCount(const ListenerCount&) = delete;
  ListenerCount& operator=(const ListenerCount&) = delete;
};

// A failed query and an absent value both give none, so callers simply keep their defaults.
std::optional<std::string> config_text(const database::Pool& pool, std::string_view key) {
  auto v = pool.query_value("SELECT value FROM configs WHERE key = ?1", std::string(key));
  if (!v || !*v) return std::nullopt;
  return database::value_text(**v);
}

// A restart comes from a request whose handler runs on its connection's
// strand; the bridge outlives that request and must not serialise its
// Modbus connections behind it.
asio::any_io_executor runtime_executor(asio::any_io_executor ex) {
  // Only a strand directly over any_io_executor is unwrapped; any other executor is returned as it
  // is.
  if (auto* strand = ex.target<asio::strand<asio::any_io_executor>>()) return strand->get_inner_executor();
  return ex;
}

// as_tuple turns a cancelled wait into a normal, early return instead of an exception.
asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

struct ServerInputs {
  TagDataTypes tag_data_types;
  json ip_config;  // null when absent or not JSON
};

// Queries the database synchronously, so run_bridge_server calls it through run_blocking.
ServerInputs read_server_inputs(const database::Pool& pool) {
  ServerInputs in;
  in.tag_data_types = read_tag_data_types(pool);
  if (auto text = config_text(pool, "bacnetIpConfig")) {
    if (auto parsed = records::parse_value(*text)) in.ip_config = std::move(*parsed);
  }
  return in;
}

}  // namespace

std::uint64_t bridge_generation() { return g_generation.load(); }
bool bridge_running() { return g_listeners.load() > 0; }

std::optional<std::int64_t> parse_tag_address(std::string_view text) {
  text = util::text::trim_unicode(text);
  // The sign is taken off by hand because from_chars accepts no '+'. Parsing the rest as unsigned
  // then rejects a second sign, as in "+-5".
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // The whole text must be digits: "40001.5" gives none, not 40001.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The negative range reaches one further than the positive. Negating in unsigned arithmetic lets
  // -9223372036854775808 through without signed overflow.
  const std::uint64_t limit = negative ? (1ull << 63) : (1ull << 63) - 1;
  if (magnitude > limit) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// A failed query is logged and gives an empty map, so mappings that name no type fall back to
// "Int16" unless they are Boolean by kind.
TagDataTypes read_tag_data_types(const database::Pool& pool) {
  TagDataTypes out;
  auto rows = pool.query_all("SELECT address, data_type FROM tags WHERE address IS NOT NULL AND address != ''");
  if (!rows) {
    util::log::warn(kBridgeLogTarget, "[BACnet-Modbus Bridge] tags query failed: {}", rows.error());
    return out;
  }
  for (const auto& row : *rows) {
    auto address_text = database::value_text(row[0]);
    auto address = address_text ? parse_tag_address(*address_text) : std::nullopt;
    // Rows whose address is not a whole number, or is below 1, are skipped without a message.
    if (!address || *address < 1) continue;
    // When two tags share an address, the row read last wins. A tag without a data type counts as
    // "Int16".
    out[*address] = database::value_text(row[1]).value_or("Int16");
  }
  return out;
}

asio::awaitable<void> watch_bridge_generation(std::uint64_t generation) {
  while (bridge_generation() == generation) co_await sleep_for(std::chrono::milliseconds(200));
}

asio::awaitable<void> start_bridge(std::shared_ptr<database::SwappableDbPool> pool) {
  records::BridgeConfig config;
  if (pool) {
    std::optional<std::string> text;
    // A failed read is only logged. The start then goes on with default settings, as it does when
    // the text is absent or does not parse.
    try {
      auto guard = co_await database::get_pool(*pool);
      text = co_await util::rt::run_blocking([&] { return config_text(guard.pool(), "bacnetModbusBridge"); });
    } catch (const std::exception& e) {
      util::log::warn(kBridgeLogTarget, "[BACnet-Modbus Bridge] settings read failed: {}", e.what());
    }
    if (text) {
      if (auto parsed = records::read_json<records::BridgeConfig>(*text)) config = std::move(*parsed);
    }
  }
  if (!config.enabled) {
    clear_live_points();
    util::log::info(kBridgeLogTarget, "[BACnet-Modbus Bridge] disabled");
    co_return;
  }
  // The spawned bridge must run on the plain executor, not on the strand of the request that
  // caused the restart.
  const auto executor = runtime_executor(co_await asio::this_coro::executor);
  const std::uint64_t generation = bridge_generation();
  process::spawn_guarded(executor, "bacnet_modbus_bridge", run_bridge_server(std::move(config), std::move(pool), generation));
}

asio::awaitable<void> restart_bridge(std::shared_ptr<database::SwappableDbPool> pool) {
  // Each restart remembers the number it created. If one save gets 5 and another 100 ms later gets
  // 6, the first wakes, finds 6 and leaves; only the second starts a bridge.
  const std::uint64_t mine = ++g_generation;
  co_await sleep_for(std::chrono::milliseconds(500));
  if (bridge_generation() != mine) co_return;  // a later save restarts from newer settings
  co_await start_bridge(std::move(pool));
}

// Parameters are taken by value because the task is spawned and outlives its caller.
asio::awaitable<void> run_bridge_server(records::BridgeConfig config, std::shared_ptr<database::SwappableDbPool> pool,
                                        std::uint64_t generation) {
  auto executor = co_await asio::this_coro::executor;
  ServerInputs inputs;
  if (pool) {
    // Released before the long wait below: a held guard would stall every
    // project switch for the life of the bridge.
    auto guard = co_await database::get_pool(*pool);
    inputs = co_await util::rt::run_blocking([&] { return read_server_inputs(guard.pool()); });
  }
  // The list is const once built, so the poller and the Modbus side can both read it without a
  // lock.
  auto points = std::make_shared<const std::vector<BridgePoint>>(
      build_bridge_points(config.mappings, inputs.tag_data_types));
  for (const auto& p : *points)
    util::log::info(kBridgeLogTarget, "[BACnet-Modbus Bridge] encode fc={} offset={} type={} words={}", p.fc, p.offset,
              p.dataType, p.words);
  // Every start gets a fresh store, so registers read 0 until the first poll or write fills them.
  auto store = std::make_shared<BridgeRegisterStore>();
  auto ip_config = std::make_shared<const json>(std::move(inputs.ip_config));

  BridgePollJob job;
  job.local_ip = config.localIp;
  job.points = points;
  job.ip_config = ip_config;
  job.store = store;
  job.generation = generation;
  // The period is fixed for this run; a changed `pollMs` takes effect through a restart.
  job.period = bridge_poll_period(config.pollMs, marks_shared_bus(*ip_config));
  process::spawn_guarded(executor, "bacnet_modbus_bridge poller", poll_bridge_points(std::move(job)));

  // Holds its own copies and a shared pointer, since the server may call it long after this line.
  // The live value changes at once, and the device write runs as a separate task so that the
  // Modbus side need not wait for it.
  auto on_write = [executor, ip_config, local_ip = config.localIp](const BridgePoint& p, double value) {
    update_live_point(p, value, "good");
    process::spawn_guarded(executor, "bacnet_modbus_bridge write",
                  bacnet::bridge_write_property(p.deviceId, *ip_config, local_ip, p.objectType, p.instance, value,
                                                p.priority));
  };
  // Port 0 would make the system pick an arbitrary free port, so 1 is used in its place.
  const std::uint16_t port = config.port == 0 ? 1 : config.port;
  const std::string address = fmt::format("0.0.0.0:{}", port);
  ModbusTcpServerOptions options{std::string(kBridgeLogTarget), "[BACnet-Modbus Bridge] serve error: ",
                                 "[BACnet-Modbus Bridge] client error: "};
  auto server = ModbusTcpServer::bind(executor, "0.0.0.0", port,
                                      std::make_shared<BridgeSpace>(store, points, std::move(on_write)),
                                      std::move(options));
  // A failed bind ends the task before ListenerCount exists, so bridge_running does not report
  // this start as listening.
  if (!server) {
    util::log::error(kBridgeLogTarget, "[BACnet-Modbus Bridge] bind {} failed: {}", address, server.error());
    co_return;
  }
  {
    // Declared ahead of start and destroyed after stop, so the bridge counts as running for the
    // listener's whole life, including the up to 200 ms until the watch sees a new generation.
    ListenerCount listening;
    util::log::info(kBridgeLogTarget, "[BACnet-Modbus Bridge] listening on {}", address);
    (*server)->start();
    co_await watch_bridge_generation(generation);
    (*server)->stop();
  }
  util::log::info(kBridgeLogTarget, "[BACnet-Modbus Bridge] listener stopped");
}

}  // namespace ombrel::bridge
