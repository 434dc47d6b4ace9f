#pragma once
// The Modbus maintenance commands of the desktop program's pages: connect,
// disconnect, read, write and forced poll are forwarded to the core API's
// /api/modbus/ routes; the serial connection test opens the line itself; the
// status answers the remembered connection of the maintenance screen.
//
// The coroutines take the shared state by reference: the caller keeps it
// alive until they have finished. Blocking work (HTTP, the serial line) runs
// on the blocking pool.
#include "modbus/engine_state.h"
#include "records/command_results.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrel::desktop::commands {

// The core API these commands forward to: the port the communication server
// serves on as this process finds it (runtime contract, ports file, 5001).
// Reads files: call it off the I/O threads.
std::uint16_t maintenance_api_port();
// A core API port chosen by the caller; none: maintenance_api_port(), looked
// up when the request is sent.
using ApiPort = std::optional<std::uint16_t>;

// One POST to the core API: the reply parsed as JSON whatever its status, or
// the HTTP client's error text, or "Invalid response" for a reply that is not
// JSON. No time limit: the route decides how long its work takes.
struct ForwardedReply {
  std::optional<nlohmann::json> reply;
  std::string error;  // when reply is absent
};
boost::asio::awaitable<ForwardedReply> forward_to_core(ApiPort api_port, std::string path,
                                                       std::optional<nlohmann::json> body);

// success from the reply's boolean "success" (else false), message from its
// text "message"; a failed forward gives its error as the message.
records::ModbusCommandResult result_of(const ForwardedReply& forwarded);

boost::asio::awaitable<records::ModbusCommandResult> modbus_rtu_connect(
    modbus::ModbusState& state, nlohmann::json config, ApiPort api_port = {});
boost::asio::awaitable<records::ModbusCommandResult> modbus_rtu_disconnect(
    modbus::ModbusState& state, ApiPort api_port = {});
boost::asio::awaitable<records::ModbusCommandResult> modbus_rtu_read(
    nlohmann::json request, ApiPort api_port = {});
boost::asio::awaitable<records::ModbusCommandResult> modbus_rtu_write(
    nlohmann::json request, ApiPort api_port = {});
// Type "rtu" opens the serial line here (and closes it at once); every other
// type is the server's test.
boost::asio::awaitable<records::ModbusCommandResult> modbus_rtu_test_connection(
    nlohmann::json config, ApiPort api_port = {});
// Succeeds unless the server answers "success": false.
boost::asio::awaitable<records::ModbusCommandResult> force_tags_update(
    ApiPort api_port = {});
// {"configs": [...], "connected": bool}
nlohmann::json modbus_rtu_status(modbus::ModbusState& state);

}  // namespace ombrel::desktop::commands
