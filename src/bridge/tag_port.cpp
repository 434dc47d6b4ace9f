/*
 * Brings up the Modbus gateway that serves tags. The settings entry point reads the stored
 * configuration and, if the gateway is enabled, start_modbus_gateway loads the tag rows, assigns
 * their addresses and starts a ModbusTcpServer over them. Queries run through run_blocking while
 * the coroutine holds a pool guard. The address table is built once per start and is const, so
 * later changes to the tags table need a new start. A null result means no server is running.
 */
#include "bridge/tag_port.h"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "records/record.h"
#include "util/log.h"
#include "util/runtime.h"

namespace ombrel::bridge {

namespace {

// A failed query is logged and gives an empty list, so the gateway still starts, with no rows to
// assign. Columns are read by position and must keep the order of the SELECT.
std::vector<GatewayTagRow> read_gateway_rows(const database::Pool& pool) {
  std::vector<GatewayTagRow> out;
  auto rows = pool.query_all("SELECT id, scale, modbus_server_address FROM tags");
  if (!rows) {
    util::log::warn(kGatewayLogTarget, "Tags query failed: {}", rows.error());
    return out;
  }
  for (const auto& r : *rows) {
    GatewayTagRow row;
    row.id = database::value_text(r[0]).value_or("");
    row.scale = database::value_double(r[1]);
    row.address = database::value_int64(r[2]);
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

// `enabled` must be a JSON true; 1 or "true" leaves the gateway off. A port that is missing,
// negative, not a number or above 65535 falls back to 502, so 1502 is kept and 70000 becomes 502.
// Port 0 is accepted and lets the system choose.
std::optional<std::uint16_t> gateway_port_from_config(std::string_view value_text) {
  auto value = records::parse_value(value_text);
  if (!value || !value->is_object()) return std::nullopt;
  auto enabled = value->find("enabled");
  if (enabled == value->end() || !enabled->is_boolean() || !enabled->get<bool>()) return std::nullopt;
  auto port = value->find("port");
  if (port != value->end() && port->is_number_unsigned() && port->get<std::uint64_t>() <= 65535)
    return static_cast<std::uint16_t>(port->get<std::uint64_t>());
  return 502;
}

boost::asio::awaitable<std::shared_ptr<ModbusTcpServer>> start_modbus_gateway(std::uint16_t port,
                                                                              database::SwappableDbPool pool,
                                                                              std::shared_ptr<tags::TagCache> cache,
                                                                              std::string host) {
  std::vector<GatewayTagRow> rows;
  {
    // The block ends the guard before the server is bound. The lambda may capture by reference
    // because this coroutine stays suspended, with its locals alive, until the query is done.
    auto guard = co_await database::get_pool(pool);
    rows = co_await util::rt::run_blocking([&] { return read_gateway_rows(guard.pool()); });
  }
  auto table = std::make_shared<const GatewayTagMap>(assign_gateway_addresses(rows));
  // The server runs on the executor of whoever awaits this coroutine.
  auto executor = co_await boost::asio::this_coro::executor;
  auto server = ModbusTcpServer::bind(executor, host, port, std::make_shared<TagPortSpace>(std::move(cache), table),
                                      ModbusTcpServerOptions{std::string(kGatewayLogTarget), "Modbus slave accept error: "});
  if (!server) {
    util::log::error(kGatewayLogTarget, "Failed to bind Modbus TCP slave on {}:{}: {}", host, port, server.error());
    co_return nullptr;
  }
  // Logs the bound port, which differs from the requested one when that was 0.
  util::log::info(kGatewayLogTarget, "Modbus TCP slave listening on {}:{}", host, (*server)->port());
  (*server)->start();
  co_return *server;
}

boost::asio::awaitable<std::shared_ptr<ModbusTcpServer>> start_modbus_gateway_from_settings(
    std::shared_ptr<database::SwappableDbPool> pool, std::shared_ptr<tags::TagCache> cache) {
  if (!pool || !cache) co_return nullptr;
  try {
    std::optional<std::string> config;
    {
      auto guard = co_await database::get_pool(*pool);
      config = co_await util::rt::run_blocking([&]() -> std::optional<std::string> {
        auto v = guard.pool().query_value("SELECT value FROM configs WHERE key = ?1", std::string("modbusSlaveConfig"));
        // A failed query and a missing row both count as no configuration, which leaves the
        // gateway off without a log line.
        if (!v || !*v) return std::nullopt;
        return database::value_text(**v);
      });
    }
    const auto port = config ? gateway_port_from_config(*config) : std::nullopt;
    if (!port) co_return nullptr;
    // Awaited inside the try, so an exception thrown during the start is logged here and becomes a
    // null result.
    co_return co_await start_modbus_gateway(*port, *pool, std::move(cache));
  } catch (const std::exception& e) {
    util::log::error(kGatewayLogTarget, "Modbus TCP slave start failed: {}", e.what());
  }
  co_return nullptr;
}

}  // namespace ombrel::bridge
