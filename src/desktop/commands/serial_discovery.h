#pragma once
// Tag discovery for the maintenance pages. A Modbus TCP device is probed by
// the core API's discovery route; a serial device is probed here: the
// process's native engine is paused, the line claimed, one block read and
// turned into candidate tags, the line released and the engine started again.
#include "modbus/engine_state.h"
#include "desktop/commands/maintenance_commands.h"
#include "records/command_results.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>

#include <nlohmann/json.hpp>

namespace ombrel::desktop::commands {

// Always a result record: success with the discovered tags under "data", or
// failure with a message. When the engine of `app` was running it is
// started again (a new generation) on every way out, failures included.
// `app` must outlive the call.
boost::asio::awaitable<records::ModbusCommandResult> modbus_rtu_discover_tags(
    nlohmann::json params, const modbus::ModbusAppHandle& app, ApiPort api_port = {});

}  // namespace ombrel::desktop::commands
