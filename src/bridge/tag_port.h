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

#include "bridge/modbus_frame.h"
#include "bridge/modbus_tcp_server.h"
#include "database/swappable_pool.h"
#include "tags/tag_cache.h"

namespace ombrel::bridge {

inline constexpr std::string_view kGatewayLogTarget = "ombrel_lib::server::gateway";

// One row of the tags table as the address assignment reads it.
struct GatewayTagRow {
  std::string id;
  std::optional<double> scale;           // NULL or unreadable: 1.0
  std::optional<std::int64_t> address;   // explicit when 1..65535
};

struct GatewayTag {
  std::string id;
  double scale = 1.0;
};

using GatewayTagMap = std::map<std::uint16_t, GatewayTag>;

// Rows keep their explicit addresses; the others take the lowest free
// addresses in row order. A later row with the same explicit address wins.
GatewayTagMap assign_gateway_addresses(const std::vector<GatewayTagRow>& rows);

// The register that carries a value of a tag with this scale.
std::uint16_t gateway_register(double value, double scale);

// The port of a `modbusSlaveConfig` value when it turns the port on
// ("enabled" the JSON boolean true; "port" a non-negative integer, else 502).
std::optional<std::uint16_t> gateway_port_from_config(std::string_view value_text);

class TagPortSpace final : public RegisterSpace {
 public:
  TagPortSpace(std::shared_ptr<TagCache> cache, std::shared_ptr<const GatewayTagMap> table)
      : cache_(std::move(cache)), table_(std::move(table)) {}
  bool accepts_unit(std::uint8_t unit) const override;
  ModbusException read(std::uint8_t fc, std::uint16_t address, std::span<std::uint16_t> out) override;
  ModbusException write(std::uint8_t fc, std::uint16_t address, std::span<const std::uint16_t> values) override;

 private:
  std::shared_ptr<TagCache> cache_;
  std::shared_ptr<const GatewayTagMap> table_;
};

// Reads the tags, binds host:port in one attempt and starts serving. A bind
// failure is logged and gives null; a failing tags query gives an empty table.
boost::asio::awaitable<std::shared_ptr<ModbusTcpServer>> start_modbus_gateway(
    std::uint16_t port, database::SwappableDbPool pool, std::shared_ptr<TagCache> cache,
    std::string host = "0.0.0.0");

// The start-up step: reads `modbusSlaveConfig` and opens the port when it is
// on (null when it stays closed). The API server runs it once per start; a
// failure is logged and ends only this step.
boost::asio::awaitable<std::shared_ptr<ModbusTcpServer>> start_modbus_gateway_from_settings(std::shared_ptr<database::SwappableDbPool> pool,
                                                                std::shared_ptr<TagCache> cache);

}  // namespace ombrel::bridge
