#pragma once
// The control write: one value to one tag, from operators, remote browsers,
// the logic engine and peak control. It decides from the tag row and the
// stored communication settings whether the value goes to a REST endpoint, a
// BACnet device, a Modbus register or coil, or only to the database, and
// always answers {"status": "success"} or {"status": "error", "message"}.
#include "http/types.h"
#include "modbus/port_resolution.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::control {


// The register words of a value as the poll decodes them back (two's
// complement for negative integers; 32-bit types as two words in the byte
// order). Refused: not a number, a fraction for an integer type, a value
// outside the type's range, an unknown type. Nothing is clamped or cut.
std::expected<std::vector<std::uint16_t>, std::string> encode_register_value(double value, std::string_view data_type,
                                                                            std::string_view byte_order);

// The tag row the control write reads.
struct ControlTagRow {
  std::optional<std::string> address;
  std::optional<std::string> comm_port;
  std::string type = "AO";
  std::optional<std::string> write_expr;
  std::optional<double> scale;
  std::optional<std::string> priority;
  std::string data_type = "Int16";
};

// One Modbus write as it goes to the device.
struct ModbusWritePlan {
  std::string port;
  std::uint8_t slave_id = 1;
  std::uint8_t function_code = 0;  // 5, 6 or 16
  std::uint16_t offset = 0;
  int register_number = 0;           // the address as the tag gives it (40001), for log lines
  double coil_value = 0;             // function code 5
  std::vector<std::uint16_t> words;  // function codes 6 (one word) and 16
};

// The Modbus write of a tag: the point the poll reads it from, turned into
// the matching write. None when neither the address nor the id names a
// register (the value then lives in the database only); an error when the
// point cannot be written (input, out of range) or the value cannot be
// encoded.
std::expected<std::optional<ModbusWritePlan>, std::string> plan_modbus_write(const modbus::CommPortMap& table,
                                                                            const ControlTagRow& row,
                                                                            std::string_view tag_id,
                                                                            double write_value);

// The value that goes to the device: the write expression's result, else the
// value divided by a scale that is positive and not 1.
double control_write_value(double requested, const ControlTagRow& row);

// Bound of every device or HTTP exchange of one control write.
inline constexpr std::chrono::seconds kControlExchangeBound{5};

boost::asio::awaitable<nlohmann::json> logic_control(std::string tag_group, std::string id, double value,
                                                     http::DbPoolHandle db, http::TagCacheHandle cache,
                                                     http::ServerType server);

}  // namespace ombrel::control
