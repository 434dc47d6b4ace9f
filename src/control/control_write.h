#pragma once
// The control write: one value to one tag, from operators, remote browsers
// and the engines (schedules, logic, peak control, MQTT). It decides from the
// tag row and the stored communication settings whether the value goes to a
// REST endpoint, a BACnet device, a Modbus register or coil, or only to the
// database, and answers a typed result; the routes turn it into JSON.
#include "http/types.h"
#include "modbus/port_resolution.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::database {
class Pool;
}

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

// Who caused a write: it decides the gate the write passes (the LAN web
// server's control switch) and how the control log names it.
struct WriteOrigin {
  // "web" or "mobile" for the LAN servers, "local" for the PC's own callers,
  // else the engine: "schedule", "logic", "peak", "mqtt".
  std::string source = "local";
  // The route the write came through, or the engine's own channel (an MQTT topic).
  std::string route;
  // The LAN account, or the user the desktop page names; empty: "local".
  std::string account;
  http::ServerType server = http::ServerType::core;
  std::string action = "CONTROL";
  // The control log's message for a write that went through (peak control's
  // event text); a failure is logged with its own error.
  std::string note;
};

// An engine's write: no server gate, the engine's name in the control log.
WriteOrigin engine_origin(std::string engine, std::string route = {});

// How the requested value becomes the device's: through the tag's write
// expression or scale (operators, logic, peak, MQTT), or as it stands
// (schedules).
enum class ValueForm { configured, as_given };

struct WriteRequest {
  std::string id;
  double value = 0;
  std::string tag_group;  // for the log line
  ValueForm form = ValueForm::configured;
  WriteOrigin origin;
};

enum class Driver { modbus, bacnet, rest, virtual_tag };

struct WriteResult {
  enum class Status { written, refused, not_found, failed };
  Status status = Status::failed;
  std::string message;  // empty when written
  std::optional<Driver> driver;            // once the tag was found
  std::optional<ModbusWritePlan> modbus;   // the frame that went to a Modbus device
  bool ok() const { return status == Status::written; }
};

// The one control write: the tag row and the communication settings pick a
// driver (REST endpoint, BACnet device, Modbus register or coil, or the
// database only), the value goes out, the outcome is recorded as a
// communication event and as one control-log row naming the origin.
boost::asio::awaitable<WriteResult> write_tag(WriteRequest request, http::DbPoolHandle db, http::TagCacheHandle cache);

// What the set-up step hands the engines: write_tag bound to the process's
// pool and cache.
using ControlWriter = std::function<boost::asio::awaitable<WriteResult>(WriteRequest)>;
ControlWriter make_control_writer(http::DbPoolHandle db, http::TagCacheHandle cache);

// One control-log row for a write: the origin's account (or "local"), its
// action, route and source, the target and value, and how it ended. Blocking.
void record_write_audit(const database::Pool& pool, const WriteOrigin& origin, std::string_view id, double value,
                        const WriteResult& result);

}  // namespace ombrel::control
