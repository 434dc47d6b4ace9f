#pragma once
// The Modbus TCP port for tags: every tag gets a register address (its own
// `modbus_server_address`, or the lowest free one), and other systems read
// the tags' live values there. The table is built once when the port opens.
//
// Served data (read only): holding and input registers (function codes 3
// and 4) at PDU address = table address carry round(value / scale) as a
// 16-bit register (two's complement below zero, clamped to -32768..65535);
// coils and discrete inputs (1 and 2) carry value != 0. Addresses without a
// tag, and tags without a live value, read 0. Writes are refused with the
// illegal-function exception. Units 0, 1 and 255 are served; other units get
// the gateway exception.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/modbus_tcp_server.h"
#include "bridge/tag_port_space.h"
#include "database/swappable_pool.h"

namespace ombrel::bridge {

inline constexpr std::string_view kGatewayLogTarget = "ombrel_lib::server::gateway";

// The port of a `modbusSlaveConfig` value when it turns the port on
// ("enabled" the JSON boolean true; "port" a non-negative integer, else 502).
std::optional<std::uint16_t> gateway_port_from_config(std::string_view value_text);

// Reads the tags, binds host:port in one attempt and starts serving. A bind
// failure is logged and gives null; a failing tags query gives an empty table.
boost::asio::awaitable<std::shared_ptr<ModbusTcpServer>> start_modbus_gateway(
    std::uint16_t port, database::SwappableDbPool pool, std::shared_ptr<tags::TagCache> cache,
    std::string host = "0.0.0.0");

// The start-up step: reads `modbusSlaveConfig` and opens the port when it is
// on (null when it stays closed). The API server runs it once per start; a
// failure is logged and ends only this step.
boost::asio::awaitable<std::shared_ptr<ModbusTcpServer>> start_modbus_gateway_from_settings(std::shared_ptr<database::SwappableDbPool> pool,
                                                                std::shared_ptr<tags::TagCache> cache);

}  // namespace ombrel::bridge
